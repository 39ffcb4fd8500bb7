// PCX files and pictures built byte by byte, and the host's release of a decoded picture: for
// tests and benchmarks alike, so no test framework here.
#pragma once

#include <stdint.h>

#include <random>
#include <vector>

#include "plugin.h"
#include "plugins/plugin_loader.h"  // ReleaseDecoded

typedef std::vector<uint8_t> Bytes;

// A PCX header with the given fields; all others as an encoder writes them.
Bytes PcxHeader(uint16_t xmax, uint16_t ymax, uint8_t planes, uint16_t bytesPerLine);

// Header + image data + marker + 768 palette bytes (red, green, blue per entry).
Bytes PcxFile(const Bytes& header, const Bytes& imageData, const Bytes& palette);

// A palette of 256 entries where entry i is (i, 255 - i, i * 7).
Bytes TestPalette();

// Codes `pixels` (height scan lines of `width` bytes) as run-length units, one scan
// line at a time, runs cut at 63: how any PCX writer does it.
Bytes RunLengthCode(const Bytes& pixels, uint32_t width, uint32_t height);

// A host's bitmap header with its palette right after it (1064 bytes), from a
// palette of 768 bytes (red, green, blue per entry); rgbReserved holds junk.
Bytes HostBitmapHeader(uint32_t width, uint32_t height, const Bytes& palette);

// The file that an encode of these top-down pixels must give, as any PCX writer
// makes it: one plane, BytesPerLine equal to the width.
Bytes ExpectedPcx(const Bytes& pixels, uint32_t width, uint32_t height, const Bytes& palette);

// `count` pixels of which about `runChance` percent repeat the one before.
Bytes RandomPixels(size_t count, int runChance, std::mt19937* random);

// `count` pixels, each unlike its neighbours, alternating between `even` and `odd`.
Bytes Alternating(size_t count, uint8_t even, uint8_t odd);
