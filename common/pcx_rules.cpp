/*
 * Checks a PCX file in memory, header and geometry first, then walks its run-length units to find
 * where the palette trailer must start.
 */
#include "pcx_rules.h"

namespace pcx {

uint64_t WalkImageData(const uint8_t* file, size_t size, uint64_t decoded, uint64_t* end) {
  uint64_t produced = 0;
  uint64_t at = kHeaderSize;
  while (produced < decoded && at < size) {
    uint8_t byte = file[at++];
    uint64_t count = 1;
    if (IsCountByte(byte)) {
      if (at == size) break;
      count = byte & kCountMask;
      ++at;
    }
    produced += count;
  }
  *end = at;
  // The last run may overshoot: with 10 bytes wanted and 8 produced, a run of 5 gives 13, returned
  // as 10.
  return produced < decoded ? produced : decoded;
}

uint64_t EndOfImageData(const uint8_t* file, size_t size, uint64_t decoded) {
  uint64_t end = 0;
  // 0 cannot be a real end, because the walk starts at offset 128.
  return WalkImageData(file, size, decoded, &end) == decoded ? end : 0;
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
  // The subtraction cannot wrap: CheckGeometry refused sizes below 897 (128 + 769), and the walk
  // never passes size.
  if (size - end < kTrailerSize) return Refusal::PaletteCutShort;
  *trailerAt = end;
  return Refusal::None;
}

}  // namespace pcx
