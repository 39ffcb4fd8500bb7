// The tool's own reading of a PCX file, to tell a user what is in it and, when
// picload refuses it, why: the plug-in itself only answers 0.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "files/failure.h"
#include "files/path.h"

struct PcxFacts {
  std::vector<uint8_t> header;  // the first 128 bytes, fewer when the file is shorter
  uint64_t fileSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t scanLineLength = 0;  // NPlanes * BytesPerLine
  bool dataFollowed = false;    // whether the header allowed following the image data
  uint64_t imageDataSize = 0;   // bytes of run-length units up to the palette trailer
  std::string problem;          // why picload would refuse the file; empty when none is seen
  bool cutShort = false;        // the problem is that the file ends early, not that it is of another kind
};

// False when the file cannot be read at all.
bool InspectPcx(const Path& path, PcxFacts* facts, Failure* failure);

// The header fields by name and the sizes, one item per line, for `pcxconv info`;
// only the size for a file that is no PCX file.
std::string PcxFactsText(const PcxFacts& facts);
