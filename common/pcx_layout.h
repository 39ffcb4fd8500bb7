// The one kind of PCX file both plug-ins handle.
//
//   offset  size  field          written            required when read
//   0       1     Manufacturer   10                 10
//   1       1     Version        5                  5
//   2       1     Encoding       1 (run length)     1
//   3       1     BitsPerPixel   8                  8
//   4       2     Xmin           0                  0
//   6       2     Ymin           0                  0
//   8       2     Xmax           width - 1          width  = (Xmax + 1) mod 65536
//   10      2     Ymax           height - 1         height = (Ymax + 1) mod 65536
//   12      2     HDpi           width              -
//   14      2     VDpi           height             -
//   16      48    Colormap       zeros              -
//   64      1     Reserved       0                  -
//   65      1     NPlanes        low byte of biPlanes   any
//   66      2     BytesPerLine   width              any
//   68      2     PaletteInfo    1                  -
//   70      2     HscreenSize    0                  -
//   72      2     VscreenSize    0                  -
//   74      54    Filler         zeros              -
//
// Two-byte fields are little-endian. The image data starts at offset 128: H scan
// lines of L = NPlanes * BytesPerLine bytes, top line first, coded as one stream of
// run-length units:
//   0x00..0xBF          one pixel of that value
//   0xC0 | n, value     n pixels (n = 0..63) of value; any value byte is literal
// A reader takes the stream as L * H bytes: units may cross scan-line ends and a
// count of 0 produces nothing. A writer codes each scan line by itself with runs of
// at most 63. Right after the last unit needed comes the palette trailer: the
// marker 12, then 256 entries of red, green, blue.
#pragma once

#include <stdint.h>

namespace pcx {

// Header field offsets, named as in the published header.
enum HeaderField : uint32_t {
  Manufacturer = 0,
  Version = 1,
  Encoding = 2,
  BitsPerPixel = 3,
  Xmin = 4,
  Ymin = 6,
  Xmax = 8,
  Ymax = 10,
  HDpi = 12,
  VDpi = 14,
  Colormap = 16,
  Reserved = 64,
  NPlanes = 65,
  BytesPerLine = 66,
  PaletteInfo = 68,
  HscreenSize = 70,
  VscreenSize = 72,
  Filler = 74,
};

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kColormapSize = 48;
constexpr uint32_t kFillerSize = 54;
static_assert(Colormap + kColormapSize == Reserved, "Colormap ends at Reserved");
static_assert(Filler + kFillerSize == kHeaderSize, "Filler pads the header to 128 bytes");
static_assert(Xmax + 2 == Ymax && Ymax + 2 == HDpi && HDpi + 2 == VDpi && VDpi + 2 == Colormap,
              "the 16-bit geometry words follow each other");
static_assert(Reserved + 1 == NPlanes && NPlanes + 1 == BytesPerLine && BytesPerLine + 2 == PaletteInfo &&
                  PaletteInfo + 2 == HscreenSize && HscreenSize + 2 == VscreenSize && VscreenSize + 2 == Filler,
              "the plane fields follow Reserved without gaps");

// The first bytes a reader checks: Manufacturer up to Ymax.
constexpr uint32_t kCheckedHeaderSize = Ymax + 2;
// NPlanes and BytesPerLine, read together when decoding.
constexpr uint32_t kPlaneFieldsSize = BytesPerLine + 2 - NPlanes;

constexpr uint8_t kManufacturerZsoft = 10;
constexpr uint8_t kVersionWithPalette = 5;
constexpr uint8_t kEncodingRunLength = 1;
constexpr uint8_t kBitsPerPixel = 8;
constexpr uint16_t kPaletteInfoColour = 1;

// Run-length units.
constexpr uint8_t kCountFlag = 0xC0;  // both top bits set: a count byte
constexpr uint8_t kCountMask = 0x3F;
constexpr uint8_t kLongestRun = 63;

// Palette trailer.
constexpr uint8_t kPaletteMarker = 12;
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kPaletteSize = kPaletteEntries * 3;  // red, green, blue
constexpr uint32_t kTrailerSize = 1 + kPaletteSize;

inline bool IsCountByte(uint8_t byte) { return (byte & kCountFlag) == kCountFlag; }

// A lower bound on the image data that codes `decoded` bytes: no unit yields more
// than kLongestRun bytes from its two bytes in the file.
inline uint64_t ShortestImageData(uint64_t decoded) { return (2 * decoded + kLongestRun - 1) / kLongestRun; }

}  // namespace pcx
