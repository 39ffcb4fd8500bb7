// GIF files, read through giflib: the first image, with its own size, its indices and
// its colour table (its local one, or else the file's global one).
#include <gif_lib.h>
#include <string.h>

#include <memory>

#include "pictures/format.h"

namespace {

constexpr const char* kExtensions[] = {".gif", nullptr};

bool HasSignature(ByteView file) { return StartsWith(file, "GIF87a", 6) || StartsWith(file, "GIF89a", 6); }

// Skips GIF sub-blocks (a size byte, then that many bytes) up to and including
// the empty one; false when the file ends first.
bool SkipGifSubBlocks(ByteView file, uint64_t* at) {
  while (*at < file.size) {
    uint8_t size = file.data[*at];
    *at += 1 + uint64_t{size};
    if (size == 0) return true;
  }
  return false;
}

// Up to the end of the first image's data: header, colour tables, extensions.
bool IsCutShort(ByteView file) {
  constexpr uint64_t kScreenEnd = 13;  // "GIF89a", logical screen descriptor
  constexpr uint64_t kImageDescriptorSize = 10;
  constexpr uint8_t kExtension = 0x21, kImage = 0x2C;
  if (file.size < kScreenEnd) return true;
  auto colourTableSize = [](uint8_t flags) { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0u; };
  uint64_t at = kScreenEnd + colourTableSize(file.data[10]);
  while (at < file.size) {
    uint8_t block = file.data[at];
    if (block == kExtension) {
      at += 2;
      if (!SkipGifSubBlocks(file, &at)) return true;
    } else if (block == kImage) {
      if (at + kImageDescriptorSize > file.size) return true;
      at += kImageDescriptorSize + colourTableSize(file.data[at + 9]) + 1;  // and the LZW code size
      return !SkipGifSubBlocks(file, &at) || at > file.size;
    } else {
      return false;  // the trailer or a damaged block: for the reader to say
    }
  }
  return true;
}

struct GifSource {
  ByteView file;
  size_t at;
};

int ReadGifBytes(GifFileType* gif, GifByteType* out, int wanted) {
  GifSource* source = static_cast<GifSource*>(gif->UserData);
  size_t count = source->file.size - source->at;
  if (count > static_cast<size_t>(wanted)) count = static_cast<size_t>(wanted);
  memcpy(out, source->file.data + source->at, count);
  source->at += count;
  return static_cast<int>(count);
}

bool Fail(int code, Failure* failure) {
  *failure = {code == D_GIF_ERR_NOT_ENOUGH_MEM ? FailureKind::OutOfMemory : FailureKind::Damaged,
              "giflib error " + std::to_string(code)};
  return false;
}

// Reads up to the first image's descriptor, passing over the extensions before it.
bool FindFirstImage(GifFileType* gif) {
  GifRecordType record;
  do {
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
    if (record == EXTENSION_RECORD_TYPE) {
      int label;
      GifByteType* block;
      if (DGifGetExtension(gif, &label, &block) == GIF_ERROR) return false;
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
      }
    } else if (record == TERMINATE_RECORD_TYPE) {
      gif->Error = D_GIF_ERR_NO_IMAG_DSCR;
      return false;
    }
  } while (record != IMAGE_DESC_RECORD_TYPE);
  return DGifGetImageDesc(gif) != GIF_ERROR;
}

// The rows in the order an interlaced image stores them: every 8th from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1.
bool ReadRows(GifFileType* gif, Picture* picture) {
  constexpr uint32_t kStarts[] = {0, 4, 2, 1}, kSteps[] = {8, 8, 4, 2};
  uint32_t passes = gif->Image.Interlace ? 4 : 1;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    uint32_t step = gif->Image.Interlace ? kSteps[pass] : 1;
    for (uint32_t y = gif->Image.Interlace ? kStarts[pass] : 0; y < picture->height; y += step) {
      uint8_t* row = &picture->pixels[size_t{y} * picture->width];
      if (DGifGetLine(gif, row, static_cast<int>(picture->width)) == GIF_ERROR) return false;
    }
  }
  return true;
}

bool ReadGif(GifFileType* gif, bool sizeOnly, Picture* picture, Failure* failure) {
  if (!FindFirstImage(gif)) return Fail(gif->Error, failure);
  picture->width = static_cast<uint32_t>(gif->Image.Width);
  picture->height = static_cast<uint32_t>(gif->Image.Height);
  if (!FitsPcx(picture->width, picture->height)) {
    *failure = {FailureKind::TooLarge, ""};
    return false;
  }
  const ColorMapObject* colours = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (!colours) return Fail(D_GIF_ERR_NO_COLOR_MAP, failure);
  if (sizeOnly) return true;
  picture->kind = PixelKind::Indexed;
  picture->palette.assign(size_t{3} * kPaletteColours, 0);
  for (int i = 0; i < colours->ColorCount && i < static_cast<int>(kPaletteColours); ++i) {
    picture->palette[3 * i] = colours->Colors[i].Red;
    picture->palette[3 * i + 1] = colours->Colors[i].Green;
    picture->palette[3 * i + 2] = colours->Colors[i].Blue;
  }
  picture->pixels.resize(size_t{picture->width} * picture->height);
  return ReadRows(gif, picture) || Fail(gif->Error, failure);
}

bool Read(ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  GifSource source{file, 0};
  int code = 0;
  auto close = [](GifFileType* gif) { DGifCloseFile(gif, nullptr); };
  std::unique_ptr<GifFileType, decltype(close)> gif(DGifOpen(&source, ReadGifBytes, &code), close);
  return gif ? ReadGif(gif.get(), sizeOnly, picture, failure) : Fail(code, failure);
}

}  // namespace

extern const Format kGifFormat = {"GIF", kExtensions, HasSignature, IsCutShort, Read, nullptr};
