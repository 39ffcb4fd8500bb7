// A picture as the tool holds it between reading and writing: top-down rows
// without fill bytes, either palette indices or red, green, blue, alpha.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pcx_rules.h"

enum class PixelKind { Indexed, Rgba };

constexpr uint32_t kPaletteColours = 256;
constexpr uint32_t kRgbaBytes = 4;

// The largest pictures the tool reads: sides a PCX header can give
// (pcx::kLargestSide) and a pixel count that keeps a conversion within a few
// gigabytes.
constexpr uint64_t kLargestPixelCount = uint64_t{1} << 28;

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelKind kind = PixelKind::Indexed;
  std::vector<uint8_t> palette;  // Indexed: kPaletteColours entries of red, green, blue, or none yet
  std::vector<uint8_t> pixels;   // width * height indices, or 4 bytes per pixel for Rgba
  uint32_t frames = 1;           // frames or pages in the file, of which only the first is read
};

inline uint32_t BytesPerPixel(PixelKind kind) { return kind == PixelKind::Rgba ? kRgbaBytes : 1; }

// Pixel x of a row of 1-, 2-, 4- or 8-bit indices, the leftmost in the high bits
// (how both BMP and PNG pack them).
inline uint8_t PackedIndex(const uint8_t* row, uint32_t x, uint32_t bitDepth) {
  uint32_t bit = x * bitDepth;
  uint32_t shift = 8 - bitDepth - bit % 8;
  return static_cast<uint8_t>((row[bit / 8] >> shift) & ((1u << bitDepth) - 1));
}

// The first `width` indices of such a row, one byte each, into `out`; rows of
// 8-bit indices are those bytes already.
inline void UnpackIndices(const uint8_t* row, uint32_t width, uint32_t bitDepth, uint8_t* out) {
  if (bitDepth == 8) {
    memcpy(out, row, width);
    return;
  }
  for (uint32_t x = 0; x < width; ++x) out[x] = PackedIndex(row, x, bitDepth);
}

// Whether a picture of this size can be converted; the readers ask before they
// take memory for the pixels, and fail as too large otherwise.
inline bool FitsPcx(uint32_t width, uint32_t height) {
  return width <= pcx::kLargestSide && height <= pcx::kLargestSide && uint64_t{width} * height <= kLargestPixelCount;
}

// A 16-bit sample rounded to 8 bits.
inline uint8_t RoundSample16(uint32_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }
