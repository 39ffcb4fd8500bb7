#include "picture_probe.h"

#include <stdlib.h>

#include <vector>

#include "bytes.h"
#include "file_io.h"
#include "png_file.h"

namespace {

// PNG: the signature, then the IHDR chunk's length and type, then its width and
// height as 32-bit big-endian numbers.
constexpr size_t kPngWidthAt = 16;
constexpr size_t kPngHeightAt = 20;
// BMP: the 14-byte file header, then the info header's size and, in the 12-byte
// form of OS/2, 16-bit sides, otherwise 32-bit ones (the height negative for rows
// stored top-down).
constexpr size_t kBmpInfoAt = 14;
constexpr uint32_t kBmpCoreHeaderSize = 12;
constexpr size_t kProbeSize = 26;

uint32_t Get32be(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

}  // namespace

bool ProbePictureSize(const std::string& path, uint32_t* width, uint32_t* height, std::string* error) {
  std::vector<uint8_t> start;
  if (!ReadFileStart(path, kProbeSize, &start, error)) return false;
  if (start.size() < kProbeSize) {
    *error = "too short for a picture";
    return false;
  }
  const uint8_t* p = start.data();
  if (HasPngSignature(start)) {
    *width = Get32be(p + kPngWidthAt);
    *height = Get32be(p + kPngHeightAt);
  } else if (p[0] == 'B' && p[1] == 'M') {
    bool core = Get32le(p + kBmpInfoAt) == kBmpCoreHeaderSize;
    *width = core ? Get16le(p + kBmpInfoAt + 4) : Get32le(p + kBmpInfoAt + 4);
    int64_t rows = core ? Get16le(p + kBmpInfoAt + 6) : static_cast<int32_t>(Get32le(p + kBmpInfoAt + 8));
    *height = static_cast<uint32_t>(llabs(rows));
  } else {
    *error = "not a PNG or BMP file";
    return false;
  }
  return true;
}
