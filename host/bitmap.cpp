/*
 * Turns a Picture into a packed bitmap (header, palette, bottom-up rows) or a BMP file, and back.
 * PackedBitmapOf lays the picture out and BmpFileOf puts the 14-byte file header in front of that
 * layout. The two ways back differ in what they expect: PictureOfBitmap checks nothing and relies
 * on its caller for a complete bitmap, while ReadBmp checks sizes and offsets before it follows
 * them and accepts other depths and row orders. Nothing is kept between calls.
 */
#include "bitmap.h"

#include <string.h>

#include "bitmap_layout.h"
#include "bytes.h"

namespace {

// BITMAPFILEHEADER: "BM", file size, two reserved words, offset of the rows.
constexpr uint32_t kFileHeaderSize = 14;
// Byte offsets counted from the start of the file, not from the info header as the bmp:: offsets
// are.
constexpr uint32_t kFileSizeField = 2;
constexpr uint32_t kRowsOffsetField = 10;
const char kBmpSignature[] = "BM";

// Colours that the palette in the file holds. A count of 0 stands for a full palette, and one too
// large is cut to it: at 4 bits, 0 and 200 both give 16, while 5 stays 5. Deeper pixels give 0.
// The result is at most 256, which keeps ReadBmp's palette loop in bounds.
uint32_t PaletteEntries(const uint8_t* info, uint32_t bitCount) {
  uint32_t used = Get32le(info + bmp::biClrUsed);
  uint32_t most = bitCount <= 8 ? 1u << bitCount : 0;
  return used == 0 || used > most ? most : used;
}

}  // namespace

std::vector<uint8_t> PackedBitmapOf(const Picture& picture) {
  uint64_t stride = bmp::RowStride(picture.width);
  // The zero fill matters: header fields not set below, the fourth byte of a palette entry and the
  // padding at the end of a row keep it.
  std::vector<uint8_t> packed(bmp::kRowsOffset + stride * picture.height, 0);
  uint8_t* header = packed.data();
  Put32le(header + bmp::biSize, bmp::kHeaderSize);
  Put32le(header + bmp::biWidth, picture.width);
  Put32le(header + bmp::biHeight, picture.height);
  Put16le(header + bmp::biPlanes, bmp::kPlanes);
  Put16le(header + bmp::biBitCount, bmp::kBitCount);
  Put32le(header + bmp::biCompression, bmp::kCompressionRgb);
  for (uint32_t i = 0; i < bmp::kPaletteEntries; ++i) {
    uint8_t* quad = header + bmp::kPaletteOffset + i * bmp::kQuadSize;
    quad[bmp::rgbRed] = picture.palette[3 * i];
    quad[bmp::rgbGreen] = picture.palette[3 * i + 1];
    quad[bmp::rgbBlue] = picture.palette[3 * i + 2];
  }
  // The top row goes last: with a height of 3, row 0 lands in slot 2. One byte is copied per
  // pixel, so the picture must be an indexed one.
  for (uint32_t y = 0; y < picture.height; ++y) {
    memcpy(header + bmp::kRowsOffset + (picture.height - 1 - y) * stride, &picture.pixels[size_t{y} * picture.width],
           picture.width);
  }
  return packed;
}

// The rows come by a pointer of their own, so they need not follow the palette in memory. Width
// and height are taken as unsigned: a top-down bitmap, with its negative height, must not be
// passed. The kind is not set here and stays as a new Picture has it.
Picture PictureOfBitmap(const uint8_t* header, const uint8_t* rows) {
  Picture picture;
  picture.width = Get32le(header + bmp::biWidth);
  picture.height = Get32le(header + bmp::biHeight);
  picture.palette.resize(3 * kPaletteColours);
  for (uint32_t i = 0; i < bmp::kPaletteEntries; ++i) {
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

// Expects the layout of PackedBitmapOf, as the offset of the rows is written as a fixed sum and
// not worked out from the header.
std::vector<uint8_t> BmpFileOf(const std::vector<uint8_t>& packedBitmap) {
  std::vector<uint8_t> file(kFileHeaderSize + packedBitmap.size(), 0);
  memcpy(file.data(), kBmpSignature, 2);
  Put32le(&file[kFileSizeField], static_cast<uint32_t>(file.size()));
  Put32le(&file[kRowsOffsetField], kFileHeaderSize + bmp::kRowsOffset);
  memcpy(&file[kFileHeaderSize], packedBitmap.data(), packedBitmap.size());
  return file;
}

bool ReadBmp(const std::vector<uint8_t>& file, Picture* picture, std::string* error) {
  // The length is tested first, so that the signature and the header fields below are read from
  // bytes that exist.
  if (file.size() < kFileHeaderSize + bmp::kHeaderSize || memcmp(file.data(), kBmpSignature, 2) != 0) {
    *error = "not a BMP file";
    return false;
  }
  const uint8_t* info = file.data() + kFileHeaderSize;
  uint32_t infoSize = Get32le(info + bmp::biSize);
  int32_t width = static_cast<int32_t>(Get32le(info + bmp::biWidth));
  int32_t signedHeight = static_cast<int32_t>(Get32le(info + bmp::biHeight));
  uint32_t bitCount = Get16le(info + bmp::biBitCount);
  uint32_t compression = Get32le(info + bmp::biCompression);
  bool bitsKnown = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
  // A longer info header is accepted: its extra fields are ignored, and the palette is looked for
  // behind them.
  if (infoSize < bmp::kHeaderSize || !bitsKnown || compression != bmp::kCompressionRgb) {
    *error = "unsupported BMP (" + std::to_string(bitCount) + " bits per pixel, compression " +
             std::to_string(compression) + "): only uncompressed 1, 4, 8, 24 and 32 bits are read";
    return false;
  }
  // Rows run bottom-up unless the height is negative.
  bool topDown = signedHeight < 0;
  // Widened before it is negated, since the lowest 32-bit value has no positive counterpart in 32
  // bits: -2147483648 becomes 2147483648, and the limit below refuses it.
  uint64_t height = topDown ? uint64_t{0} - static_cast<int64_t>(signedHeight) : static_cast<uint64_t>(signedHeight);
  if (width <= 0 || height == 0 || uint64_t(width) > kLargestSide || height > kLargestSide ||
      uint64_t(width) * height > kLargestPixelCount) {
    *error = "unsupported BMP size " + std::to_string(width) + " x " + std::to_string(signedHeight);
    return false;
  }
  // Rows are padded to whole groups of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
  // 32 = 4 groups, so 16 bytes for 15 in use.
  uint64_t stride = (uint64_t(width) * bitCount + 31) / 32 * 4;
  uint64_t rowsAt = Get32le(&file[kRowsOffsetField]);
  uint32_t entries = PaletteEntries(info, bitCount);
  uint64_t paletteAt = kFileHeaderSize + uint64_t{infoSize};
  // Summed in 64 bits, so that large offsets from the file cannot wrap round to small ones. The
  // last row must be there with its padding.
  if (paletteAt + uint64_t{entries} * bmp::kQuadSize > file.size() || rowsAt + stride * height > file.size()) {
    *error = "the BMP file is cut short";
    return false;
  }

  // Filled apart from *picture, which a refused file therefore leaves untouched.
  Picture read;
  read.width = static_cast<uint32_t>(width);
  read.height = static_cast<uint32_t>(height);
  read.kind = bitCount <= 8 ? PixelKind::Indexed : PixelKind::Rgba;
  read.pixels.resize(size_t{read.width} * read.height * BytesPerPixel(read.kind));
  if (read.kind == PixelKind::Indexed) {
    // Full size whatever the file holds: an index beyond the stored entries finds black instead of
    // running past the end.
    read.palette.assign(3 * kPaletteColours, 0);
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* quad = &file[paletteAt + i * bmp::kQuadSize];
      read.palette[3 * i] = quad[bmp::rgbRed];
      read.palette[3 * i + 1] = quad[bmp::rgbGreen];
      read.palette[3 * i + 2] = quad[bmp::rgbBlue];
    }
  }
  // Used for 24 and 32 bits, where it is 3 or 4.
  uint32_t sourceBytes = bitCount / 8;
  for (uint32_t y = 0; y < read.height; ++y) {
    const uint8_t* row = &file[rowsAt + (topDown ? y : read.height - 1 - y) * stride];
    uint8_t* out = &read.pixels[size_t{y} * read.width * BytesPerPixel(read.kind)];
    for (uint32_t x = 0; x < read.width; ++x) {
      if (read.kind == PixelKind::Indexed) {
        // At 1 and 4 bits several pixels share a byte, so the index is fetched by pixel number and
        // not by byte offset.
        out[x] = PackedIndex(row, x, bitCount);
      } else {
        // Blue, green, red; the fourth byte of 32-bit pixels carries no alpha in BI_RGB.
        const uint8_t* source = row + x * sourceBytes;
        uint8_t* pixel = out + x * kRgbaBytes;
        pixel[0] = source[2];
        pixel[1] = source[1];
        pixel[2] = source[0];
        pixel[3] = 255;
      }
    }
  }
  *picture = std::move(read);
  return true;
}
