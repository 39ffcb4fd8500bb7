// Fixtures and host-side helpers shared by the tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "plugin.h"
#include "plugin_loader.h"

typedef std::vector<uint8_t> Bytes;

// The path of a built plug-in ("picload", "picsave"), next to the test program.
std::string PluginPath(const char* name);

// Loads a plug-in for a whole test program; fails the test when it cannot.
LoadedPlugin LoadOrFail(const char* name);

// A file that exists for the lifetime of the object, with a name of its own.
class TempFile {
 public:
  explicit TempFile(const Bytes& contents);
  TempFile();  // a name only, no file
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

Bytes ReadWholeFile(const char* path);
void WriteWholeFile(const char* path, const Bytes& contents);

// A PCX header with the given fields; all others as an encoder writes them.
Bytes PcxHeader(uint16_t xmax, uint16_t ymax, uint8_t planes, uint16_t bytesPerLine);

// Header + image data + marker + 768 palette bytes (red, green, blue per entry).
Bytes PcxFile(const Bytes& header, const Bytes& imageData, const Bytes& palette);

// A palette of 256 entries where entry i is (i, 255 - i, i * 7).
Bytes TestPalette();

// Codes `pixels` (height scan lines of `width` bytes) as run-length units, one scan
// line at a time, runs cut at 63: how any PCX writer does it.
Bytes RunLengthCode(const Bytes& pixels, uint32_t width, uint32_t height);

// The host's record with words before and after it, to see that none is touched.
struct GuardedImage {
  PluginWord before;
  PluginImage image;
  PluginWord after[2];
};
GuardedImage FilledGuardedImage(PluginWord fill);

// What a successful decode handed over, read back through the record.
struct Handed {
  const uint8_t* block;  // header, palette, rows
  const uint8_t* rows;
};
Handed HandedOver(const PluginImage& image);

// Releases the two tables and the result block of a successful decode.
void ReleaseDecoded(const PluginImage& image);

// The rows of a decoded picture as the host sees them: H rows of S bytes.
Bytes DecodedRows(const PluginImage& image);

#if !defined(_WIN32)
// The most memory the process has ever had mapped, in bytes (Wine keeps no such
// figure for Windows programs).
uint64_t PeakMappedMemory();
#endif
