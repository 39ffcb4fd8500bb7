// Which PCX files picload accepts: the rules of its header check and of its
// geometry, as pure functions of the file's bytes, so that picload and pcxconv's
// `info` judge every file alike. `info` gives each refusal its words.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "bitmap_layout.h"
#include "bytes.h"
#include "pcx_layout.h"

namespace pcx {

// In the order picload checks: the first that a file fails is its refusal.
enum class Refusal : uint8_t {
  None,
  HeaderCutShort,     // fewer than the bytes up to Ymax, or up to BytesPerLine
  NotPcx,             // Manufacturer
  OtherVersion,       // Version
  OtherEncoding,      // Encoding
  OtherBitDepth,      // BitsPerPixel
  NotAtOrigin,        // Xmin or Ymin
  OtherPlaneCount,    // NPlanes: the rows would be the first plane of another kind of picture
  ShortScanLines,     // NPlanes x BytesPerLine below the width: pixels without data
  FileTooShort,       // too short to code the picture the header claims, and its trailer
  ImageDataCutShort,  // the file ends inside the image data
  NoPaletteMarker,    // the byte after the image data is not the marker 12
  PaletteCutShort,    // the file ends inside the palette
};

// The sizes of one decode, all in 32 bits: of one plane, the decoded data is at
// most 65535 x 65535 bytes, and the bitmap no larger.
constexpr uint64_t kLargestSide = 0xFFFF;
static_assert(kLargestSide * kLargestSide <= UINT32_MAX, "the decoded data of one plane fits in 32 bits");
static_assert(bmp::kRowsOffset + bmp::RowStride(kLargestSide) * kLargestSide <= UINT32_MAX, "so does the result block");

struct Geometry {
  uint32_t width;           // W = (Xmax + 1) mod 65536
  uint32_t height;          // H = (Ymax + 1) mod 65536
  uint32_t scanLineLength;  // L = NPlanes * BytesPerLine
  uint32_t decodedSize;     // T = L * H
  uint32_t stride;          // S: W rounded up to a multiple of four
  uint32_t rowsSize;        // D = S * H
};

// The first kCheckedHeaderSize bytes, Manufacturer to Ymax.
inline Refusal CheckHeaderStart(const uint8_t* fields) {
  if (fields[Manufacturer] != kManufacturerZsoft) return Refusal::NotPcx;
  if (fields[Version] != kVersionWithPalette) return Refusal::OtherVersion;
  if (fields[Encoding] != kEncodingRunLength) return Refusal::OtherEncoding;
  if (fields[BitsPerPixel] != kBitsPerPixel) return Refusal::OtherBitDepth;
  if (Get16le(fields + Xmin) != 0 || Get16le(fields + Ymin) != 0) return Refusal::NotAtOrigin;
  return Refusal::None;
}

// Both sums wrap in 16 bits: Xmax 65535 is a picture of width 0.
inline uint32_t WidthOf(const uint8_t* fields) { return static_cast<uint16_t>(Get16le(fields + Xmax) + 1); }
inline uint32_t HeightOf(const uint8_t* fields) { return static_cast<uint16_t>(Get16le(fields + Ymax) + 1); }

// A lower bound on the file that codes `decoded` bytes: the header, the fewest
// bytes of units, and the trailer.
inline uint64_t ShortestFile(uint64_t decoded) { return kHeaderSize + ShortestImageData(decoded) + kTrailerSize; }

// NPlanes and BytesPerLine of a picture of `width` x `height`, in a file of
// `fileSize` bytes. A file too short for the picture it claims would fail at the
// marker or in the palette anyway; refusing it here keeps a header that claims a
// huge picture from taking memory.
inline Refusal CheckGeometry(uint32_t width, uint32_t height, uint8_t planes, uint16_t bytesPerLine, uint64_t fileSize,
                             Geometry* geometry) {
  uint64_t scanLine = uint64_t{planes} * bytesPerLine;
  uint64_t decoded = scanLine * height;
  uint64_t stride = bmp::RowStride(width);
  uint64_t rows = stride * height;
  if (planes != 1) return Refusal::OtherPlaneCount;
  if (width > 0 && scanLine < width) return Refusal::ShortScanLines;
  if (fileSize < ShortestFile(decoded)) return Refusal::FileTooShort;
  *geometry = Geometry{width,
                       height,
                       static_cast<uint32_t>(scanLine),
                       static_cast<uint32_t>(decoded),
                       static_cast<uint32_t>(stride),
                       static_cast<uint32_t>(rows)};
  return Refusal::None;
}

// Follows the run-length units from offset 128 until `decoded` bytes are coded or
// the file ends; returns how many were coded (at most `decoded`), and leaves *end
// after the last unit taken.
uint64_t WalkImageData(const uint8_t* file, size_t size, uint64_t decoded, uint64_t* end);

// The offset right after the run-length units from offset 128 that code `decoded`
// bytes, or 0 when the file ends first: where picload takes the palette marker.
uint64_t EndOfImageData(const uint8_t* file, size_t size, uint64_t decoded);

// What picload makes of a whole file in memory, by the checks above and a plain
// walk of its units: the first refusal, or None with the geometry and, in
// *trailerAt, the offset of the palette marker.
Refusal JudgeFile(const uint8_t* file, size_t size, Geometry* geometry, uint64_t* trailerAt);

}  // namespace pcx
