#include "header_check.h"

#include <string.h>

#include "bytes.h"
#include "pcx_layout.h"
#include "plugin.h"

namespace {

bool IsSupportedKind(const uint8_t* fields) {
  return fields[pcx::Manufacturer] == pcx::kManufacturerZsoft && fields[pcx::Version] == pcx::kVersionWithPalette &&
         fields[pcx::Encoding] == pcx::kEncodingRunLength && fields[pcx::BitsPerPixel] == pcx::kBitsPerPixel &&
         Get16le(fields + pcx::Xmin) == 0 && Get16le(fields + pcx::Ymin) == 0;
}

}  // namespace

HANDLE OpenPcxForReading(const char* path) {
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_ARCHIVE, nullptr);
}

int32_t CheckPcxHeader(uint8_t header[bmp::kHeaderSize], const char* path) {
  HANDLE file = OpenPcxForReading(path);
  if (file == INVALID_HANDLE_VALUE) return kDPFailure;
  // One read for all the fields checked: a file shorter than that is rejected,
  // just as it would be at the first field it lacks.
  uint8_t fields[pcx::kCheckedHeaderSize];
  DWORD got = 0;
  bool whole = ReadFile(file, fields, sizeof fields, &got, nullptr) && got == sizeof fields;
  CloseHandle(file);
  if (!whole || !IsSupportedKind(fields)) return kDPFailure;

  // Both sums wrap in 16 bits: Xmax 65535 is a picture of width 0.
  uint16_t width = static_cast<uint16_t>(Get16le(fields + pcx::Xmax) + 1);
  uint16_t height = static_cast<uint16_t>(Get16le(fields + pcx::Ymax) + 1);
  uint8_t built[bmp::kHeaderSize] = {};
  Put32le(built + bmp::biSize, bmp::kHeaderSize);
  Put32le(built + bmp::biWidth, width);
  Put32le(built + bmp::biHeight, height);  // positive: rows bottom-up
  Put16le(built + bmp::biPlanes, bmp::kPlanes);
  Put16le(built + bmp::biBitCount, bmp::kBitCount);
  Put32le(built + bmp::biCompression, bmp::kCompressionRgb);
  memcpy(header, built, sizeof built);
  return kDPSuccess;
}
