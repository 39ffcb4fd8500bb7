// GIF files through giflib: the first image, with its own size, its indices and
// its colour table (its local one, or else the file's global one).
#include <gif_lib.h>
#include <string.h>

#include <memory>

#include "pictures/picture_readers_libs.h"

namespace {

// Decodes the first image of a GIF held in memory into an indexed picture. DecodeGif opens giflib
// on a GifSource, whose offset moves forward as the library asks ReadGifBytes for more. ReadGif
// then finds the image, checks its size and colour table, and fills the palette before the rows,
// stopping short of both when only the size is wanted. Failures pass through a giflib error code
// into ReadFailure, apart from an oversized image, which is reported directly.
struct GifSource {
  Bytes file;
  size_t at;
};

int ReadGifBytes(GifFileType* gif, GifByteType* out, int wanted) {
  GifSource* source = static_cast<GifSource*>(gif->UserData);
  size_t count = source->file.size - source->at;
  // Near the end of the file giflib gets fewer bytes than it wanted, then 0. The clamp also keeps
  // `at` from passing the size, so the subtraction above cannot wrap.
  if (count > static_cast<size_t>(wanted)) count = static_cast<size_t>(wanted);
  memcpy(out, source->file.data + source->at, count);
  source->at += count;
  return static_cast<int>(count);
}

bool Fail(int code, ReadFailure* failure) {
  failure->fault = code == D_GIF_ERR_NOT_ENOUGH_MEM ? ReadFault::NoMemory : ReadFault::Damaged;
  failure->code = "giflib error " + std::to_string(code);
  // The constant false lets callers record the failure and return it in one expression.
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
      // A null block marks the extension's end. Its sub-blocks must be used up, or the next record
      // type would be read from the middle of them.
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
      }
    } else if (record == TERMINATE_RECORD_TYPE) {
      // Reaching the trailer is no error to giflib, so the code is set here for ReadGif to pass
      // on.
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
    // For 10 interlaced rows the passes fill 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9:
    // each row once.
    for (uint32_t y = gif->Image.Interlace ? kStarts[pass] : 0; y < picture->height; y += step) {
      uint8_t* row = &picture->pixels[size_t{y} * picture->width];
      if (DGifGetLine(gif, row, static_cast<int>(picture->width)) == GIF_ERROR) return false;
    }
  }
  return true;
}

bool ReadGif(GifFileType* gif, bool sizeOnly, Picture* picture, ReadFailure* failure) {
  if (!FindFirstImage(gif)) return Fail(gif->Error, failure);
  picture->width = static_cast<uint32_t>(gif->Image.Width);
  picture->height = static_cast<uint32_t>(gif->Image.Height);
  if (!FitsPcx(picture->width, picture->height)) {
    failure->fault = ReadFault::TooLarge;
    return false;
  }
  const ColorMapObject* colours = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  if (!colours) return Fail(D_GIF_ERR_NO_COLOR_MAP, failure);
  // Comes after the checks, so asking for the size alone still fails on an image too large or
  // without colours.
  if (sizeOnly) return true;
  picture->kind = PixelKind::Indexed;
  // Entries beyond the file's own colours stay black, so an index past a short table still finds
  // one.
  picture->palette.assign(3 * kPaletteColours, 0);
  for (int i = 0; i < colours->ColorCount && i < static_cast<int>(kPaletteColours); ++i) {
    picture->palette[3 * i] = colours->Colors[i].Red;
    picture->palette[3 * i + 1] = colours->Colors[i].Green;
    picture->palette[3 * i + 2] = colours->Colors[i].Blue;
  }
  picture->pixels.resize(size_t{picture->width} * picture->height);
  return ReadRows(gif, picture) || Fail(gif->Error, failure);
}

}  // namespace

bool DecodeGif(Bytes file, bool sizeOnly, Picture* picture, ReadFailure* failure) {
  GifSource source{file, 0};
  int code = 0;
  auto close = [](GifFileType* gif) { DGifCloseFile(gif, nullptr); };
  // Opening already reads the header through `source`, which is declared first so that it outlives
  // the handle. On failure the pointer is null, the deleter does not run and `code` holds the
  // reason.
  std::unique_ptr<GifFileType, decltype(close)> gif(DGifOpen(&source, ReadGifBytes, &code), close);
  return gif ? ReadGif(gif.get(), sizeOnly, picture, failure) : Fail(code, failure);
}
