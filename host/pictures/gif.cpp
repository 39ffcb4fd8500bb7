// GIF files, read through giflib: the logical screen with the first image on it,
// its indices and its colour table (its local one, or else the file's global one).
#include <gif_lib.h>
#include <string.h>

#include <algorithm>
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

// What the blocks say, walked as far as the file goes or to the trailer.
struct GifBlocks {
  bool cutShort = true;     // the file ends before the first image's data do
  uint64_t imageBytes = 0;  // of the first image's coded data
  uint32_t images = 0;
};

GifBlocks WalkBlocks(ByteView file) {
  constexpr uint64_t kScreenEnd = 13;  // "GIF89a", logical screen descriptor
  constexpr uint64_t kImageDescriptorSize = 10;
  constexpr uint8_t kExtension = 0x21, kImage = 0x2C;
  GifBlocks blocks;
  if (file.size < kScreenEnd) return blocks;
  auto colourTableSize = [](uint8_t flags) { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0u; };
  uint64_t at = kScreenEnd + colourTableSize(file.data[10]);
  while (at < file.size) {
    uint8_t block = file.data[at];
    if (block == kExtension) {
      at += 2;
      if (!SkipGifSubBlocks(file, &at)) break;
    } else if (block == kImage) {
      if (at + kImageDescriptorSize > file.size) break;
      at += kImageDescriptorSize + colourTableSize(file.data[at + 9]) + 1;  // and the LZW code size
      uint64_t dataAt = at;
      bool whole = SkipGifSubBlocks(file, &at) && at <= file.size;
      if (++blocks.images == 1) blocks.cutShort = !whole, blocks.imageBytes = at - dataAt;
      if (!whole) break;
    } else {
      if (blocks.images == 0) blocks.cutShort = false;  // the trailer or a damaged block: for the reader to say
      break;
    }
  }
  return blocks;
}

bool IsCutShort(ByteView file) { return WalkBlocks(file).cutShort; }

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

// The image's rows into `rows`, in the order an interlaced image stores them:
// every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
bool ReadRows(GifFileType* gif, uint8_t* rows) {
  constexpr uint32_t kStarts[] = {0, 4, 2, 1}, kSteps[] = {8, 8, 4, 2};
  uint32_t width = static_cast<uint32_t>(gif->Image.Width), height = static_cast<uint32_t>(gif->Image.Height);
  uint32_t passes = gif->Image.Interlace ? 4 : 1;
  for (uint32_t pass = 0; pass < passes; ++pass) {
    uint32_t step = gif->Image.Interlace ? kSteps[pass] : 1;
    for (uint32_t y = gif->Image.Interlace ? kStarts[pass] : 0; y < height; y += step) {
      if (DGifGetLine(gif, rows + size_t{y} * width, static_cast<int>(width)) == GIF_ERROR) return false;
    }
  }
  return true;
}

// The index that the screen around the image takes: the background colour's,
// which the screen names in its global colour table. An image with a table of its
// own gets that colour added after its colours where it lacks it and has room,
// else the nearest of them. Without a global table there is no background colour,
// and index 0 is taken.
uint8_t BackgroundIndex(const GifFileType* gif, const ColorMapObject* colours, Picture* picture) {
  const ColorMapObject* screen = gif->SColorMap;
  if (!screen || gif->SBackGroundColor >= screen->ColorCount) return 0;
  if (colours == screen) return static_cast<uint8_t>(gif->SBackGroundColor);
  GifColorType background = screen->Colors[gif->SBackGroundColor];
  int nearest = 0;
  uint32_t nearestDistance = UINT32_MAX;
  for (int i = 0; i < colours->ColorCount; ++i) {
    int r = colours->Colors[i].Red - background.Red, g = colours->Colors[i].Green - background.Green,
        b = colours->Colors[i].Blue - background.Blue;
    uint32_t distance = static_cast<uint32_t>(r * r + g * g + b * b);
    if (distance < nearestDistance) nearest = i, nearestDistance = distance;
  }
  if (nearestDistance == 0 || colours->ColorCount >= static_cast<int>(kPaletteColours)) {
    return static_cast<uint8_t>(nearest);
  }
  uint8_t added = static_cast<uint8_t>(colours->ColorCount);
  picture->palette[size_t{3} * added] = background.Red;
  picture->palette[size_t{3} * added + 1] = background.Green;
  picture->palette[size_t{3} * added + 2] = background.Blue;
  return added;
}

// The picture is the logical screen, with the first image placed on it; a screen
// smaller than the image grows to hold it, as Pillow's does.
bool ReadGif(GifFileType* gif, const GifBlocks& blocks, bool sizeOnly, Picture* picture, Failure* failure) {
  if (!FindFirstImage(gif)) return Fail(gif->Error, failure);
  const GifImageDesc& image = gif->Image;
  uint32_t left = static_cast<uint32_t>(image.Left), top = static_cast<uint32_t>(image.Top);
  uint32_t width = static_cast<uint32_t>(image.Width), height = static_cast<uint32_t>(image.Height);
  picture->width = std::max(static_cast<uint32_t>(gif->SWidth), left + width);
  picture->height = std::max(static_cast<uint32_t>(gif->SHeight), top + height);
  if (!FitsPcx(picture->width, picture->height)) {
    *failure = {FailureKind::TooLarge, ""};
    return false;
  }
  // giflib takes an image of no rows or columns.
  if (width == 0 || height == 0) {
    *failure = {FailureKind::Damaged, ""};
    return false;
  }
  const ColorMapObject* colours = image.ColorMap ? image.ColorMap : gif->SColorMap;
  if (!colours) return Fail(D_GIF_ERR_NO_COLOR_MAP, failure);
  if (sizeOnly) return true;
  if (!CanHold(blocks.imageBytes, kLzwMostBytesPerByte, uint64_t{width} * height)) {
    *failure = {FailureKind::CutShort, ""};
    return false;
  }
  picture->kind = PixelKind::Indexed;
  picture->frames = std::max(blocks.images, 1u);
  picture->palette.assign(size_t{3} * kPaletteColours, 0);
  for (int i = 0; i < colours->ColorCount && i < static_cast<int>(kPaletteColours); ++i) {
    picture->palette[size_t{3} * i] = colours->Colors[i].Red;
    picture->palette[size_t{3} * i + 1] = colours->Colors[i].Green;
    picture->palette[size_t{3} * i + 2] = colours->Colors[i].Blue;
  }
  std::vector<uint8_t> rows(size_t{width} * height);
  if (!ReadRows(gif, rows.data())) return Fail(gif->Error, failure);
  if (width == picture->width && height == picture->height) {
    picture->pixels = std::move(rows);
    return true;
  }
  picture->pixels.assign(size_t{picture->width} * picture->height, BackgroundIndex(gif, colours, picture));
  for (uint32_t y = 0; y < height; ++y) {
    memcpy(&picture->pixels[size_t{top + y} * picture->width + left], &rows[size_t{y} * width], width);
  }
  return true;
}

bool Read(ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  GifSource source{file, 0};
  int code = 0;
  auto close = [](GifFileType* gif) { DGifCloseFile(gif, nullptr); };
  std::unique_ptr<GifFileType, decltype(close)> gif(DGifOpen(&source, ReadGifBytes, &code), close);
  return gif ? ReadGif(gif.get(), WalkBlocks(file), sizeOnly, picture, failure) : Fail(code, failure);
}

}  // namespace

extern const Format kGifFormat = {"GIF", kExtensions, HasSignature, IsCutShort, Read, nullptr};
