/*
 * Copies indexed pictures into the plug-ins' bitmap layout and back. The two directions mirror
 * each other: both swap the palette between RGB triples and the quads' order and turn the rows
 * upside down, so a change to one needs its counterpart in the other. Sizes are not checked here;
 * callers pass a full palette and one byte per pixel.
 */
#include "pictures/bitmap.h"

#include <string.h>

#include "bitmap_layout.h"
#include "bytes.h"

std::vector<uint8_t> PackedBitmapOf(const Picture& picture) {
  std::vector<uint8_t> packed;
  AppendPackedBitmap(picture, &packed);
  return packed;
}

void AppendPackedBitmap(const Picture& picture, std::vector<uint8_t>* out) {
  uint64_t stride = bmp::RowStride(picture.width);
  size_t at = out->size();
  // The zero fill covers what is not written below: row padding, the quads' fourth byte and the
  // remaining header fields. Resizing may move the storage, so the header pointer is taken only
  // afterwards.
  out->resize(at + bmp::kRowsOffset + stride * picture.height, 0);
  uint8_t* header = out->data() + at;
  Put32le(header + bmp::biSize, bmp::kHeaderSize);
  Put32le(header + bmp::biWidth, picture.width);
  Put32le(header + bmp::biHeight, picture.height);
  Put16le(header + bmp::biPlanes, bmp::kPlanes);
  Put16le(header + bmp::biBitCount, bmp::kBitCount);
  Put32le(header + bmp::biCompression, bmp::kCompressionRgb);
  for (size_t i = 0; i < bmp::kPaletteEntries; ++i) {
    uint8_t* quad = header + bmp::kPaletteOffset + i * bmp::kQuadSize;
    quad[bmp::rgbRed] = picture.palette[3 * i];
    quad[bmp::rgbGreen] = picture.palette[3 * i + 1];
    quad[bmp::rgbBlue] = picture.palette[3 * i + 2];
  }
  for (uint32_t y = 0; y < picture.height; ++y) {
    // With 3 rows, row 0 goes to 2 * stride and row 2 to 0.
    memcpy(header + bmp::kRowsOffset + (picture.height - 1 - y) * stride, &picture.pixels[size_t{y} * picture.width],
           picture.width);
  }
}

// The caller must have made sure that the palette and height * stride bytes of rows are readable.
Picture PictureOfBitmap(const uint8_t* header, const uint8_t* rows) {
  Picture picture;
  picture.width = Get32le(header + bmp::biWidth);
  picture.height = Get32le(header + bmp::biHeight);
  picture.palette.resize(size_t{3} * kPaletteColours);
  for (size_t i = 0; i < bmp::kPaletteEntries; ++i) {
    const uint8_t* quad = header + bmp::kPaletteOffset + i * bmp::kQuadSize;
    picture.palette[3 * i] = quad[bmp::rgbRed];
    picture.palette[3 * i + 1] = quad[bmp::rgbGreen];
    picture.palette[3 * i + 2] = quad[bmp::rgbBlue];
  }
  uint64_t stride = bmp::RowStride(picture.width);
  picture.pixels.resize(size_t{picture.width} * picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) {
    memcpy(&picture.pixels[size_t{y} * picture.width], rows + (picture.height - 1 - y) * stride, picture.width);
  }
  return picture;
}
