// BMP files, read by a reader of our own and written from the plug-ins' bitmap.
// No library kept up in Debian both reads every kind of BMP
// and hands out a palette picture's indices (GraphicsMagick's reader widens 5-bit
// samples by a shift, so white comes out as 247), so this reader is our own: the
// 12-byte OS/2 header and the 40- to 124-byte Windows ones; 1, 4 and 8 bits with a
// palette, RLE4 and RLE8; 16 and 32 bits plain or with bit fields; 24 bits;
// bottom-up or top-down.
#include <string.h>

#include "bitmap_layout.h"
#include "bytes.h"
#include "pictures/bitmap.h"
#include "pictures/format.h"

namespace {

constexpr const char* kExtensions[] = {".bmp", nullptr};
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kMasksField = 40;  // in headers of 52 bytes and more, and after a 40-byte one
enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

// What the headers say, in one form for every header size.
struct BmpLayout {
  uint32_t width;
  uint32_t height;
  bool topDown;
  uint32_t bits;
  uint32_t compression;
  uint32_t masks[4];  // red, green, blue, alpha
  uint64_t paletteAt;
  uint32_t paletteEntries;
  uint32_t entrySize;  // 3 after the OS/2 header, else 4
  uint64_t rowsAt;
};

bool HasSignature(ByteView file) { return StartsWith(file, bmp::kFileSignature, 2); }

bool Fail(FailureKind kind, Failure* failure) {
  *failure = {kind, ""};
  return false;
}

// The bytes of a stored row of `width` pixels of `bits`: padded to 32 bits.
uint64_t StoredRowBytes(uint64_t width, uint64_t bits) { return (width * bits + 31) / 32 * 4; }

// The headers, and the pixel data where the header gives its size.
bool IsCutShort(ByteView file) {
  if (file.size < bmp::kFileHeaderSize + 4) return true;
  const uint8_t* info = file.data + bmp::kFileHeaderSize;
  uint64_t infoSize = Get32le(info);
  bool core = infoSize == kCoreHeaderSize;
  if (file.size < bmp::kFileHeaderSize + (core ? kCoreHeaderSize : bmp::kHeaderSize)) return true;
  uint64_t rowsAt = Get32le(file.data + bmp::kRowsOffsetField);
  uint64_t width = core ? Get16le(info + 4) : Get32le(info + 4);
  int64_t height = core ? Get16le(info + 6) : static_cast<int32_t>(Get32le(info + 8));
  uint64_t bits = core ? Get16le(info + 10) : Get16le(info + 14);
  uint32_t compression = core ? kRgb : Get32le(info + 16);
  uint64_t dataSize = 0;
  if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
    dataSize = StoredRowBytes(width, bits) * static_cast<uint64_t>(height < 0 ? -height : height);
  } else if (compression == kRle8 || compression == kRle4) {
    dataSize = Get32le(info + 20);  // biSizeImage, 0 when not given
  }
  return rowsAt + dataSize > file.size;
}

// The size is read before the file is checked for being cut short, and the
// probe reads nothing else: the headers may be incomplete.
bool ReadLayout(ByteView file, BmpLayout* layout, Picture* picture, Failure* failure) {
  if (file.size < bmp::kFileHeaderSize + 4) return Fail(FailureKind::Damaged, failure);
  const uint8_t* info = file.data + bmp::kFileHeaderSize;
  uint32_t infoSize = Get32le(info + bmp::biSize);
  bool core = infoSize == kCoreHeaderSize;
  bool known =
      core || infoSize == bmp::kHeaderSize || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
  if (!known) return Fail(FailureKind::NotRead, failure);
  if (bmp::kFileHeaderSize + infoSize > file.size) return Fail(FailureKind::Damaged, failure);
  int64_t width = core ? Get16le(info + 4) : static_cast<int32_t>(Get32le(info + bmp::biWidth));
  int64_t height = core ? Get16le(info + 6) : static_cast<int32_t>(Get32le(info + bmp::biHeight));
  layout->bits = core ? Get16le(info + 10) : Get16le(info + bmp::biBitCount);
  layout->compression = core ? kRgb : Get32le(info + bmp::biCompression);
  layout->topDown = height < 0;
  if (width <= 0 || height == 0) return Fail(FailureKind::Damaged, failure);
  uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  picture->width = width > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(width);
  picture->height = rows > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rows);
  if (!FitsPcx(picture->width, picture->height)) return Fail(FailureKind::TooLarge, failure);
  layout->width = picture->width;
  layout->height = picture->height;

  uint32_t bits = layout->bits, compression = layout->compression;
  bool palette = (bits == 1 || bits == 4 || bits == 8) && compression == kRgb;
  bool runs = (bits == 8 && compression == kRle8) || (bits == 4 && compression == kRle4);
  bool fields = (bits == 16 || bits == 32) &&
                (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields);
  if (!palette && !runs && !fields && !(bits == 24 && compression == kRgb)) {
    return Fail(FailureKind::NotRead, failure);
  }
  // Masks follow a 40-byte header; larger headers hold them.
  uint64_t masksAt = bmp::kFileHeaderSize + kMasksField;
  uint32_t maskCount = compression == kBitFields ? 3 : compression == kAlphaBitFields ? 4 : 0;
  uint64_t afterHeader = bmp::kFileHeaderSize + infoSize + (infoSize == bmp::kHeaderSize ? maskCount * 4 : 0);
  if (afterHeader > file.size) return Fail(FailureKind::Damaged, failure);
  memset(layout->masks, 0, sizeof layout->masks);
  if (maskCount) {
    for (size_t i = 0; i < maskCount && (infoSize == bmp::kHeaderSize || kMasksField + 4 * i + 4 <= infoSize); ++i) {
      layout->masks[i] = Get32le(file.data + masksAt + 4 * i);
    }
  } else if (bits == 16) {
    layout->masks[0] = 0x7C00, layout->masks[1] = 0x03E0, layout->masks[2] = 0x001F;
  } else if (bits >= 24) {
    layout->masks[0] = 0xFF0000, layout->masks[1] = 0x00FF00, layout->masks[2] = 0x0000FF;
  }
  layout->entrySize = core ? 3 : 4;
  layout->paletteAt = afterHeader;
  uint32_t used = core ? 0 : Get32le(info + bmp::biClrUsed);
  uint32_t most = bits <= 8 ? 1u << bits : 0;
  layout->paletteEntries = used == 0 || used > most ? most : used;
  layout->rowsAt = Get32le(file.data + bmp::kRowsOffsetField);
  if (layout->paletteAt + uint64_t{layout->paletteEntries} * layout->entrySize > file.size ||
      layout->rowsAt > file.size) {
    return Fail(FailureKind::Damaged, failure);
  }
  return true;
}

// The picture's row for the file's row `y`, counted from the first stored.
uint8_t* RowOf(const BmpLayout& layout, uint32_t y, Picture* picture) {
  uint32_t top = layout.topDown ? y : layout.height - 1 - y;
  return &picture->pixels[size_t{top} * layout.width * BytesPerPixel(picture->kind)];
}

// Run-length coded rows: a count byte and a value, a run of count pixels; or 0
// and an escape: 0 ends the row, 1 ends the picture, 2 moves right and up by the
// next two bytes, 3 and more are that many pixels as they stand, padded to a
// 16-bit boundary. A pixel of RLE4 is a nibble, runs alternating between the two
// of their value. Pixels that no unit gives keep index 0. False for a file that
// ends before its end mark and its last row: cut short. With no `picture`, only
// that is told.
bool DecodeRuns(ByteView file, const BmpLayout& layout, Picture* picture) {
  bool nibbles = layout.bits == 4;
  uint64_t at = layout.rowsAt;
  uint32_t x = 0, y = 0;
  auto put = [&](uint8_t index) {
    if (picture && x < layout.width && y < layout.height) RowOf(layout, y, picture)[x] = index;
    ++x;
  };
  while (at + 2 <= file.size && y < layout.height) {
    uint8_t count = file.data[at], value = file.data[at + 1];
    at += 2;
    if (count > 0) {
      for (uint32_t i = 0; i < count; ++i) put(nibbles ? (i % 2 ? value & 0x0F : value >> 4) : value);
    } else if (value == 0) {
      x = 0, ++y;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (at + 2 > file.size) return false;
      x += file.data[at], y += file.data[at + 1];
      at += 2;
    } else {
      uint64_t bytes = nibbles ? (value + 1) / 2 : value;
      if (at + bytes > file.size) return false;
      for (uint32_t i = 0; i < value; ++i) {
        uint8_t byte = file.data[at + (nibbles ? i / 2 : i)];
        put(nibbles ? (i % 2 ? byte & 0x0F : byte >> 4) : byte);
      }
      at += (bytes + 1) & ~uint64_t{1};
    }
  }
  return y >= layout.height || (y + 1 == layout.height && x >= layout.width);
}

// A channel of a pixel: the bits under its mask, found once for all pixels.
struct Channel {
  uint32_t mask;
  uint32_t shift;  // of the mask's lowest bit
  uint32_t width;  // how many bits it has
};

Channel ChannelOf(uint32_t mask) {
  if (mask == 0) return {0, 0, 0};
  return {mask, static_cast<uint32_t>(__builtin_ctz(mask)), static_cast<uint32_t>(__builtin_popcount(mask))};
}

// A sample of `channel` widened to 8 bits: fewer bits repeated until they fill
// eight (5 bits abcde give abcdeabc), so that all ones is 255, as Windows and
// ImageMagick widen them; more bits keep their top eight.
uint8_t MaskedSample(uint32_t pixel, const Channel& channel) {
  if (channel.width == 0) return 0;
  uint32_t value = (pixel & channel.mask) >> channel.shift;
  if (channel.width >= 8) return static_cast<uint8_t>(value >> (channel.width - 8));
  uint32_t repeated = 0, filled = 0;
  for (; filled < 8; filled += channel.width) repeated = repeated << channel.width | value;
  return static_cast<uint8_t>(repeated >> (filled - 8));
}

void DecodeRows(ByteView file, const BmpLayout& layout, Picture* picture) {
  uint64_t stride = StoredRowBytes(layout.width, layout.bits);
  uint32_t bytesPerPixel = layout.bits / 8;
  Channel channels[4];
  for (int c = 0; c < 4; ++c) channels[c] = ChannelOf(layout.masks[c]);
  for (uint32_t y = 0; y < layout.height; ++y) {
    const uint8_t* row = file.data + layout.rowsAt + y * stride;
    uint8_t* out = RowOf(layout, y, picture);
    if (picture->kind == PixelKind::Indexed) {
      UnpackIndices(row, layout.width, layout.bits, out);
      continue;
    }
    for (uint32_t x = 0; x < layout.width; ++x) {
      const uint8_t* source = row + size_t{x} * bytesPerPixel;
      uint32_t pixel = bytesPerPixel == 2   ? Get16le(source)
                       : bytesPerPixel == 3 ? uint32_t{source[0]} | source[1] << 8 | source[2] << 16
                                            : Get32le(source);
      uint8_t* rgba = out + size_t{x} * kRgbaBytes;
      for (int c = 0; c < 3; ++c) rgba[c] = MaskedSample(pixel, channels[c]);
      rgba[3] = layout.masks[3] ? MaskedSample(pixel, channels[3]) : 255;
    }
  }
}

bool Read(ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  BmpLayout layout;
  if (!ReadLayout(file, &layout, picture, failure)) return false;
  if (sizeOnly) return true;
  bool runs = layout.compression == kRle8 || layout.compression == kRle4;
  uint64_t stride = StoredRowBytes(layout.width, layout.bits);
  if (!runs && layout.rowsAt + stride * layout.height > file.size) return Fail(FailureKind::Damaged, failure);
  // Before the pixels' memory is taken: an end mark codes any number of rows in
  // two bytes, but a file whose runs stop short of it holds no more than they give.
  if (runs && !DecodeRuns(file, layout, nullptr)) return Fail(FailureKind::CutShort, failure);
  picture->kind = layout.bits <= 8 ? PixelKind::Indexed : PixelKind::Rgba;
  if (picture->kind == PixelKind::Indexed) {
    picture->palette.assign(size_t{3} * kPaletteColours, 0);
    for (size_t i = 0; i < layout.paletteEntries; ++i) {
      const uint8_t* entry = file.data + layout.paletteAt + uint64_t{i} * layout.entrySize;
      picture->palette[3 * i] = entry[bmp::rgbRed];
      picture->palette[3 * i + 1] = entry[bmp::rgbGreen];
      picture->palette[3 * i + 2] = entry[bmp::rgbBlue];
    }
  }
  picture->pixels.assign(size_t{layout.width} * layout.height * BytesPerPixel(picture->kind), 0);
  if (runs) {
    DecodeRuns(file, layout, picture);  // whole, as told above
  } else {
    DecodeRows(file, layout, picture);
  }
  return true;
}

// A BMP file: a BITMAPFILEHEADER in front of the plug-ins' bitmap.
bool Write(const Picture& picture, unsigned, std::vector<uint8_t>* file, Failure*) {
  file->assign(bmp::kFileHeaderSize, 0);
  AppendPackedBitmap(picture, file);
  memcpy(file->data(), bmp::kFileSignature, 2);
  Put32le(&(*file)[bmp::kFileSizeField], static_cast<uint32_t>(file->size()));
  Put32le(&(*file)[bmp::kRowsOffsetField], bmp::kFileHeaderSize + bmp::kRowsOffset);
  return true;
}

}  // namespace

extern const Format kBmpFormat = {"BMP", kExtensions, HasSignature, IsCutShort, Read, Write};
