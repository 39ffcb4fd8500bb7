// PCX files: the kind the plug-ins read and write. A conversion reads them
// through picload; here is what the tool itself tells of one: its signature and
// its picture's size, from the header alone.
#include "bytes.h"
#include "pcx_layout.h"
#include "pictures/format.h"

namespace {

constexpr const char* kExtensions[] = {".pcx", nullptr};

// Manufacturer 10, then a version, an encoding and a bit depth that PCX files have.
bool HasSignature(ByteView file) {
  if (file.size < pcx::kHeaderSize || file.data[pcx::Manufacturer] != pcx::kManufacturerZsoft) return false;
  uint8_t version = file.data[pcx::Version], bits = file.data[pcx::BitsPerPixel];
  return version <= pcx::kVersionWithPalette && version != 1 && file.data[pcx::Encoding] <= pcx::kEncodingRunLength &&
         (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

// The picture spans Xmin to Xmax and Ymin to Ymax, both ends included.
bool Read(ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  const uint8_t* h = file.data;
  picture->width = static_cast<uint16_t>(Get16le(h + pcx::Xmax) - Get16le(h + pcx::Xmin) + 1);
  picture->height = static_cast<uint16_t>(Get16le(h + pcx::Ymax) - Get16le(h + pcx::Ymin) + 1);
  if (!FitsPcx(picture->width, picture->height)) {
    *failure = {FailureKind::TooLarge, ""};
    return false;
  }
  if (sizeOnly) return true;
  // The pixels come through picload (plugins/plugin_calls.h).
  *failure = {FailureKind::NotRead, ""};
  return false;
}

}  // namespace

extern const Format kPcxFormat = {"PCX", kExtensions, HasSignature, nullptr, Read, nullptr};
