// The 8-bit device-independent bitmap that passes between host and plug-in:
// a 40-byte BITMAPINFOHEADER, 256 RGBQUAD entries right after it, and bottom-up
// rows of one byte per pixel, each padded with fill bytes to a multiple of four.
#pragma once

#include <stdint.h>

namespace bmp {

// BITMAPINFOHEADER field offsets (all little-endian).
enum HeaderField : uint32_t {
  biSize = 0,
  biWidth = 4,
  biHeight = 8,
  biPlanes = 12,
  biBitCount = 14,
  biCompression = 16,
  biSizeImage = 20,
  biXPelsPerMeter = 24,
  biYPelsPerMeter = 28,
  biClrUsed = 32,
  biClrImportant = 36,
};
constexpr uint32_t kHeaderSize = 40;
static_assert(biClrImportant + 4 == kHeaderSize, "BITMAPINFOHEADER is 40 bytes");
static_assert(biPlanes + 2 == biBitCount && biBitCount + 2 == biCompression, "16-bit fields");

// RGBQUAD byte order.
enum QuadField : uint32_t { rgbBlue = 0, rgbGreen = 1, rgbRed = 2, rgbReserved = 3 };
constexpr uint32_t kQuadSize = 4;
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kPaletteSize = kPaletteEntries * kQuadSize;

// The palette begins right after the header, whatever biSize and biClrUsed say,
// and the decoder's rows right after the palette.
constexpr uint32_t kPaletteOffset = kHeaderSize;
constexpr uint32_t kRowsOffset = kPaletteOffset + kPaletteSize;
static_assert(kRowsOffset == 1064, "header and palette take 1064 bytes");

constexpr uint16_t kPlanes = 1;
constexpr uint16_t kBitCount = 8;
constexpr uint32_t kCompressionRgb = 0;  // BI_RGB

// A BMP file is a BITMAPFILEHEADER in front of such a header: "BM", the file's
// size, two reserved words, and the offset of the rows.
constexpr char kFileSignature[] = "BM";
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kFileSizeField = 2;
constexpr uint32_t kRowsOffsetField = 10;

// Row stride: the width rounded up to a multiple of four.
constexpr uint64_t RowStride(uint64_t width) { return (width + 3) & ~uint64_t{3}; }

}  // namespace bmp
