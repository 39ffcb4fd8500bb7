#include "pcx_rules.h"

namespace pcx {

uint64_t EndOfImageData(const uint8_t* file, size_t size, uint64_t decoded) {
  uint64_t produced = 0;
  uint64_t at = kHeaderSize;
  while (produced < decoded) {
    if (at >= size) return 0;
    uint8_t byte = file[at++];
    uint64_t count = 1;
    if (IsCountByte(byte)) {
      if (at >= size) return 0;
      count = byte & kCountMask;
      ++at;
    }
    produced += count;
  }
  return at;
}

Refusal JudgeFile(const uint8_t* file, size_t size, Geometry* geometry, uint64_t* trailerAt) {
  if (size < kCheckedHeaderSize) return Refusal::HeaderCutShort;
  Refusal refusal = CheckHeaderStart(file);
  if (refusal != Refusal::None) return refusal;
  if (size < NPlanes + kPlaneFieldsSize) return Refusal::HeaderCutShort;
  refusal = CheckGeometry(WidthOf(file), HeightOf(file), file[NPlanes], Get16le(file + BytesPerLine), size, geometry);
  if (refusal != Refusal::None) return refusal;
  uint64_t end = EndOfImageData(file, size, geometry->decodedSize);
  if (end == 0) return Refusal::ImageDataCutShort;
  if (end == size || file[end] != kPaletteMarker) return Refusal::NoPaletteMarker;
  if (size - end < kTrailerSize) return Refusal::PaletteCutShort;
  *trailerAt = end;
  return Refusal::None;
}

}  // namespace pcx
