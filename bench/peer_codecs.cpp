// The PCX codecs a C or C++ program would pick instead of ours, behind a few C
// functions that compare.py calls through ctypes, in the process where it times
// Pillow and our plug-ins: FreeImage 3.18 and SDL2_image 2.6 (decoders only; they
// cannot write PCX) and GraphicsMagick 1.3 (both ways).
//
// A decode is what such a program does for a picture: open the file, decode it,
// free the picture. An encode writes a picture held in memory to a new file.
// Each decoder also yields the picture's colours, top row first, three bytes a
// pixel, so that compare.py can check them against ours before timing anything.
#include <stdint.h>
#include <string.h>

#include <FreeImage.h>
#include <SDL2/SDL_image.h>
#include <magick/api.h>

#define PEER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Reads a file with GraphicsMagick; null when it cannot.
Image* ReadWithMagick(const char* path) {
  ImageInfo* info = CloneImageInfo(nullptr);
  ExceptionInfo exception;
  GetExceptionInfo(&exception);
  // The format is named, so that nothing is spent on guessing it.
  FormatString(info->filename, "PCX:%.1000s", path);
  Image* image = ReadImage(info, &exception);
  DestroyExceptionInfo(&exception);
  DestroyImageInfo(info);
  return image;
}

// The colours of a picture of indices into `rgb`, three bytes a pixel, top row
// first: rowAt(y) gives the indices of row y from the top, colourOf(entry, rgb)
// writes an entry's red, green and blue.
template <typename RowAt, typename ColourOf>
void PutColours(uint32_t width, uint32_t height, RowAt rowAt, ColourOf colourOf, uint8_t* rgb) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = rowAt(y);
    for (uint32_t x = 0; x < width; ++x, rgb += 3) colourOf(row[x], rgb);
  }
}

}  // namespace

// Once, before any other call.
PEER_EXPORT void PeersStart() {
  FreeImage_Initialise(FALSE);
  InitializeMagick(nullptr);
}

PEER_EXPORT int FreeImageDecode(const char* path) {
  FIBITMAP* picture = FreeImage_Load(FIF_PCX, path, 0);
  if (!picture) return 0;
  FreeImage_Unload(picture);
  return 1;
}

// FreeImage's rows are bottom-up, each line padded to its pitch.
PEER_EXPORT int FreeImageColours(const char* path, uint8_t* rgb, uint32_t width, uint32_t height) {
  FIBITMAP* picture = FreeImage_Load(FIF_PCX, path, 0);
  if (!picture) return 0;
  const RGBQUAD* palette = FreeImage_GetPalette(picture);
  const bool same = FreeImage_GetBPP(picture) == 8 && palette && FreeImage_GetWidth(picture) == width &&
                    FreeImage_GetHeight(picture) == height;
  if (same) {
    PutColours(
        width, height, [&](uint32_t y) { return FreeImage_GetScanLine(picture, static_cast<int>(height - 1 - y)); },
        [&](uint8_t index, uint8_t* out) {
          out[0] = palette[index].rgbRed;
          out[1] = palette[index].rgbGreen;
          out[2] = palette[index].rgbBlue;
        },
        rgb);
  }
  FreeImage_Unload(picture);
  return same ? 1 : 0;
}

PEER_EXPORT int SdlImageDecode(const char* path) {
  SDL_Surface* picture = IMG_Load(path);
  if (!picture) return 0;
  SDL_FreeSurface(picture);
  return 1;
}

PEER_EXPORT int SdlImageColours(const char* path, uint8_t* rgb, uint32_t width, uint32_t height) {
  SDL_Surface* picture = IMG_Load(path);
  if (!picture) return 0;
  const SDL_Palette* palette = picture->format->palette;
  const bool same = picture->format->BytesPerPixel == 1 && palette && static_cast<uint32_t>(picture->w) == width &&
                    static_cast<uint32_t>(picture->h) == height;
  if (same) {
    PutColours(
        width, height,
        [&](uint32_t y) { return static_cast<const uint8_t*>(picture->pixels) + size_t{y} * picture->pitch; },
        [&](uint8_t index, uint8_t* out) {
          out[0] = palette->colors[index].r;
          out[1] = palette->colors[index].g;
          out[2] = palette->colors[index].b;
        },
        rgb);
  }
  SDL_FreeSurface(picture);
  return same ? 1 : 0;
}

PEER_EXPORT int MagickDecode(const char* path) {
  Image* image = ReadWithMagick(path);
  if (!image) return 0;
  DestroyImage(image);
  return 1;
}

PEER_EXPORT int MagickColours(const char* path, uint8_t* rgb, uint32_t width, uint32_t height) {
  Image* image = ReadWithMagick(path);
  if (!image) return 0;
  ExceptionInfo exception;
  GetExceptionInfo(&exception);
  bool same = image->columns == width && image->rows == height;
  for (uint32_t y = 0; same && y < height; ++y) {
    const PixelPacket* row = AcquireImagePixels(image, 0, y, width, 1, &exception);
    same = row != nullptr;
    for (uint32_t x = 0; same && x < width; ++x, rgb += 3) {
      rgb[0] = ScaleQuantumToChar(row[x].red);
      rgb[1] = ScaleQuantumToChar(row[x].green);
      rgb[2] = ScaleQuantumToChar(row[x].blue);
    }
  }
  DestroyExceptionInfo(&exception);
  DestroyImage(image);
  return same ? 1 : 0;
}

// A picture of 256 colours as GraphicsMagick holds one: colour map and indices.
// `pixels` are the indices, top row first; `palette` red, green, blue per entry.
// Null when it cannot be made.
PEER_EXPORT Image* MagickPicture(const uint8_t* pixels, uint32_t width, uint32_t height, const uint8_t* palette) {
  ImageInfo* info = CloneImageInfo(nullptr);
  Image* image = AllocateImage(info);
  DestroyImageInfo(info);
  if (!image) return nullptr;
  image->columns = width;
  image->rows = height;
  bool made = AllocateImageColormap(image, 256) != MagickFail;
  for (uint32_t i = 0; made && i < 256; ++i) {
    image->colormap[i].red = ScaleCharToQuantum(palette[size_t{3} * i]);
    image->colormap[i].green = ScaleCharToQuantum(palette[3 * i + 1]);
    image->colormap[i].blue = ScaleCharToQuantum(palette[3 * i + 2]);
  }
  for (uint32_t y = 0; made && y < height; ++y) {
    PixelPacket* row = SetImagePixels(image, 0, y, width, 1);
    IndexPacket* indices = row ? AccessMutableIndexes(image) : nullptr;
    made = indices != nullptr;
    for (uint32_t x = 0; made && x < width; ++x) {
      indices[x] = pixels[size_t{y} * width + x];
      row[x] = image->colormap[indices[x]];
    }
    made = made && SyncImagePixels(image) != MagickFail;
  }
  if (made) return image;
  DestroyImage(image);
  return nullptr;
}

PEER_EXPORT int MagickEncode(Image* image, const char* path) {
  ImageInfo* info = CloneImageInfo(nullptr);
  FormatString(image->filename, "PCX:%.1000s", path);
  strcpy(info->filename, image->filename);
  const int written = WriteImage(info, image) != MagickFail ? 1 : 0;
  DestroyImageInfo(info);
  return written;
}

PEER_EXPORT void MagickRelease(Image* image) { DestroyImage(image); }
