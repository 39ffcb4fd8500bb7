#include "header_check.h"

#include <string.h>

#include "bytes.h"
#include "pcx_layout.h"
#include "pcx_rules.h"
#include "plugin.h"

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
  if (!whole || pcx::CheckHeaderStart(fields) != pcx::Refusal::None) return kDPFailure;

  uint32_t width = pcx::WidthOf(fields);
  uint32_t height = pcx::HeightOf(fields);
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
