/*
 * Builds PCX files, host bitmap headers and pixel patterns in memory, as input and as expected
 * output. A whole file comes from chaining the pieces: pixels are run-length coded, a header is
 * made from the last column and row, and both are joined with the marker and palette. Nothing here
 * checks its arguments, so a caller can also build odd or broken files, but must pass palettes and
 * pixel buffers of full size where they are indexed.
 */
#include "pcx_fixtures.h"

#include <stddef.h>

#include "bitmap_layout.h"
#include "bytes.h"
#include "pcx_layout.h"
#include "plugins/plugin_loader.h"

Bytes PcxHeader(uint16_t xmax, uint16_t ymax, uint8_t planes, uint16_t bytesPerLine) {
  Bytes header(pcx::kHeaderSize, 0);
  header[pcx::Manufacturer] = pcx::kManufacturerZsoft;
  header[pcx::Version] = pcx::kVersionWithPalette;
  header[pcx::Encoding] = pcx::kEncodingRunLength;
  header[pcx::BitsPerPixel] = pcx::kBitsPerPixel;
  Put16le(&header[pcx::Xmax], xmax);
  Put16le(&header[pcx::Ymax], ymax);
  // The resolution fields hold the picture's width and height in pixels.
  Put16le(&header[pcx::HDpi], xmax + 1u);
  Put16le(&header[pcx::VDpi], ymax + 1u);
  header[pcx::NPlanes] = planes;
  Put16le(&header[pcx::BytesPerLine], bytesPerLine);
  Put16le(&header[pcx::PaletteInfo], pcx::kPaletteInfoColour);
  return header;
}

Bytes PcxFile(const Bytes& header, const Bytes& imageData, const Bytes& palette) {
  Bytes file = header;
  file.insert(file.end(), imageData.begin(), imageData.end());
  file.push_back(pcx::kPaletteMarker);
  file.insert(file.end(), palette.begin(), palette.end());
  return file;
}

Bytes TestPalette() {
  Bytes palette;
  for (uint32_t i = 0; i < 256; ++i) {
    palette.push_back(static_cast<uint8_t>(i));
    palette.push_back(static_cast<uint8_t>(255 - i));
    // Wraps above 255: entry 40 is (40, 215, 24), as 280 - 256 = 24.
    palette.push_back(static_cast<uint8_t>(i * 7));
  }
  return palette;
}

// A line of 70 equal pixels 0x11 becomes 0xFF 0x11 0xC7 0x11, runs of 63 and 7. `x` starts anew on
// each line, so no run crosses into the next.
Bytes RunLengthCode(const Bytes& pixels, uint32_t width, uint32_t height) {
  Bytes units;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* line = pixels.data() + size_t{y} * width;
    for (uint32_t x = 0; x < width;) {
      uint32_t run = 1;
      while (x + run < width && run < pcx::kLongestRun && line[x + run] == line[x]) ++run;
      // A single pixel that looks like a count byte needs a count of one before it, or a reader
      // would take it for a count: 0xC5 is written as 0xC1 0xC5.
      if (run > 1 || pcx::IsCountByte(line[x])) units.push_back(static_cast<uint8_t>(pcx::kCountFlag | run));
      units.push_back(line[x]);
      x += run;
    }
  }
  return units;
}

// The result ends where the rows begin; fields not set here stay zero.
Bytes HostBitmapHeader(uint32_t width, uint32_t height, const Bytes& palette) {
  Bytes bitmap(bmp::kRowsOffset, 0);
  uint8_t* header = &bitmap[0];
  Put32le(header + bmp::biSize, bmp::kHeaderSize);
  Put32le(header + bmp::biWidth, width);
  Put32le(header + bmp::biHeight, height);
  Put16le(header + bmp::biPlanes, bmp::kPlanes);
  Put16le(header + bmp::biBitCount, bmp::kBitCount);
  for (size_t i = 0; i < bmp::kPaletteEntries; ++i) {
    uint8_t* quad = header + bmp::kPaletteOffset + i * bmp::kQuadSize;
    quad[bmp::rgbRed] = palette[3 * i];
    quad[bmp::rgbGreen] = palette[3 * i + 1];
    quad[bmp::rgbBlue] = palette[3 * i + 2];
    quad[bmp::rgbReserved] = static_cast<uint8_t>(0x99 + i);
  }
  return bitmap;
}

// Width must be 1 to 65535 and height 1 to 65536 for the 16-bit fields to hold them; a width of 0
// would wrap to an xmax of 65535.
Bytes ExpectedPcx(const Bytes& pixels, uint32_t width, uint32_t height, const Bytes& palette) {
  Bytes header =
      PcxHeader(static_cast<uint16_t>(width - 1), static_cast<uint16_t>(height - 1), 1, static_cast<uint16_t>(width));
  return PcxFile(header, RunLengthCode(pixels, width, height), palette);
}

Bytes RandomPixels(size_t count, int runChance, std::mt19937* random) {
  Bytes pixels(count);
  for (size_t i = 0; i < count; ++i) {
    // The first pixel has none to repeat and draws no chance; later ones draw one number for the
    // choice and a second if they are new. The same seed thus gives the same pixels only with the
    // same runChance.
    bool repeat = i > 0 && static_cast<int>((*random)() % 100) < runChance;
    pixels[i] = repeat ? pixels[i - 1] : static_cast<uint8_t>((*random)());
  }
  return pixels;
}

// Has no runs as long as `even` and `odd` differ, so values that look like count bytes double in
// size when coded.
Bytes Alternating(size_t count, uint8_t even, uint8_t odd) {
  Bytes pixels(count);
  for (size_t i = 0; i < count; ++i) pixels[i] = i % 2 ? odd : even;
  return pixels;
}
