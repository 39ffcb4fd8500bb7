// PNG files: read through libspng, written by a writer of our own on several
// threads (pictures/png_writer.h).
#include <spng.h>
#include <string.h>

#include <memory>

#include "bytes.h"
#include "pictures/format.h"
#include "pictures/png_writer.h"

namespace {

constexpr const char* kExtensions[] = {".png", nullptr};

bool HasSignature(ByteView file) { return StartsWith(file, kPngSignature, kPngSignatureBytes); }

// What the chunks up to IEND say.
struct PngChunks {
  bool ended = false;       // IEND is there
  uint64_t imageBytes = 0;  // in every IDAT
  uint32_t frames = 1;      // an animated PNG's, its IDATs' picture among them
};

PngChunks WalkChunks(ByteView file) {
  PngChunks chunks;
  bool animated = false, imageSeen = false, imageFramed = false;
  uint32_t frameControls = 0;  // fcTL: one before each frame's data
  uint64_t at = kPngSignatureBytes;
  while (at + kPngChunkFrameBytes <= file.size) {
    uint64_t length = Get32be(file.data + at);
    const uint8_t* type = file.data + at + 4;
    if (memcmp(type, "IEND", 4) == 0) {
      chunks.ended = true;
      break;
    }
    if (memcmp(type, "IDAT", 4) == 0) chunks.imageBytes += length, imageSeen = true;
    if (memcmp(type, "acTL", 4) == 0) animated = true;
    if (memcmp(type, "fcTL", 4) == 0) {
      ++frameControls;
      imageFramed = imageFramed || !imageSeen;
    }
    at += kPngChunkFrameBytes + length;
  }
  // The IDATs without an fcTL before them are a picture that the animation leaves out.
  if (animated) chunks.frames = frameControls + (imageFramed ? 0 : 1);
  return chunks;
}

bool IsCutShort(ByteView file) { return !WalkChunks(file).ended; }

// Every code but SPNG_EMEM means a file libspng refuses.
bool Fail(int code, Failure* failure) {
  *failure = {code == SPNG_EMEM ? FailureKind::OutOfMemory : FailureKind::Damaged,
              "libspng error " + std::to_string(code)};
  return false;
}

bool ReadIndexed(spng_ctx* ctx, const spng_ihdr& ihdr, Picture* picture, Failure* failure) {
  spng_plte plte;
  size_t size = 0;
  int code = spng_get_plte(ctx, &plte);
  if (!code) code = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
  std::vector<uint8_t> packed(size);
  if (!code) code = spng_decode_image(ctx, packed.data(), packed.size(), SPNG_FMT_PNG, 0);
  if (code) return Fail(code, failure);
  picture->palette.assign(size_t{3} * kPaletteColours, 0);
  for (size_t i = 0; i < plte.n_entries; ++i) {
    picture->palette[3 * i] = plte.entries[i].red;
    picture->palette[3 * i + 1] = plte.entries[i].green;
    picture->palette[3 * i + 2] = plte.entries[i].blue;
  }
  size_t rowBytes = size / ihdr.height;
  picture->pixels.resize(size_t{ihdr.width} * ihdr.height);
  for (uint32_t y = 0; y < ihdr.height; ++y) {
    UnpackIndices(&packed[y * rowBytes], ihdr.width, ihdr.bit_depth, &picture->pixels[size_t{y} * ihdr.width]);
  }
  return true;
}

// 16-bit samples come as such and are rounded here: libspng's own 8-bit form
// drops their low byte.
bool ReadColour(spng_ctx* ctx, const spng_ihdr& ihdr, Picture* picture, Failure* failure) {
  int format = ihdr.bit_depth == 16 ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  size_t size = 0;
  int code = spng_decoded_image_size(ctx, format, &size);
  if (code) return Fail(code, failure);
  if (format == SPNG_FMT_RGBA8) {
    picture->pixels.resize(size);
    code = spng_decode_image(ctx, picture->pixels.data(), size, format, 0);
    return !code || Fail(code, failure);
  }
  std::vector<uint16_t> wide(size / sizeof(uint16_t));
  code = spng_decode_image(ctx, wide.data(), size, format, 0);
  if (code) return Fail(code, failure);
  picture->pixels.resize(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) picture->pixels[i] = RoundSample16(wide[i]);
  return true;
}

// The bits of a pixel as the IDATs hold it, before filtering.
uint64_t BitsPerPixel(const spng_ihdr& ihdr) {
  uint32_t samples = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR         ? 3
                     : ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? 2
                     : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                                                          : 1;
  return uint64_t{samples} * ihdr.bit_depth;
}

bool Read(ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_ihdr ihdr;
  int code = ctx ? spng_set_png_buffer(ctx.get(), file.data, file.size) : SPNG_EMEM;
  if (!code) code = spng_get_ihdr(ctx.get(), &ihdr);
  if (code) return Fail(code, failure);
  picture->width = ihdr.width;
  picture->height = ihdr.height;
  if (!FitsPcx(ihdr.width, ihdr.height)) {
    *failure = {FailureKind::TooLarge, ""};
    return false;
  }
  if (sizeOnly) return true;
  PngChunks chunks = WalkChunks(file);
  if (!CanHold(chunks.imageBytes, kDeflateMostBytesPerByte,
               uint64_t{ihdr.width} * ihdr.height * BitsPerPixel(ihdr) / 8)) {
    *failure = {FailureKind::CutShort, ""};
    return false;
  }
  picture->kind = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED ? PixelKind::Indexed : PixelKind::Rgba;
  picture->frames = chunks.frames;
  bool ok = picture->kind == PixelKind::Indexed ? ReadIndexed(ctx.get(), ihdr, picture, failure)
                                                : ReadColour(ctx.get(), ihdr, picture, failure);
  // The chunks after the image, up to IEND: libspng checks the last IDAT's CRC
  // only there.
  if (ok) code = spng_decode_chunks(ctx.get());
  return ok && (!code || Fail(code, failure));
}

// An 8-bit palette PNG with all 256 entries, its rows compressed on `threads`
// threads (pictures/png_writer.h).
bool Write(const Picture& picture, unsigned threads, std::vector<uint8_t>* file, Failure* failure) {
  std::string error;
  if (WritePalettePng(picture.pixels.data(), picture.width, picture.width, picture.height, picture.palette.data(),
                      threads, file, &error)) {
    return true;
  }
  *failure = {FailureKind::Refused, error};
  return false;
}

}  // namespace

extern const Format kPngFormat = {"PNG", kExtensions, HasSignature, IsCutShort, Read, Write};
