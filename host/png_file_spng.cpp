// PNG files through libspng.
#include "png_file.h"

#include <spng.h>
#include <stdlib.h>

#include <new>

namespace {

std::string PngErrorText(int code) { return std::string("PNG: ") + spng_strerror(code); }

bool ReadIndexed(spng_ctx* ctx, const spng_ihdr& ihdr, Picture* picture, std::string* error) {
  spng_plte plte;
  size_t size = 0;
  int code = spng_get_plte(ctx, &plte);
  if (!code) code = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
  std::vector<uint8_t> packed(size);
  if (!code) code = spng_decode_image(ctx, packed.data(), packed.size(), SPNG_FMT_PNG, 0);
  if (code) {
    *error = PngErrorText(code);
    return false;
  }
  picture->palette.assign(3 * kPaletteColours, 0);
  for (uint32_t i = 0; i < plte.n_entries; ++i) {
    picture->palette[3 * i] = plte.entries[i].red;
    picture->palette[3 * i + 1] = plte.entries[i].green;
    picture->palette[3 * i + 2] = plte.entries[i].blue;
  }
  size_t rowBytes = size / ihdr.height;
  picture->pixels.resize(size_t{ihdr.width} * ihdr.height);
  for (uint32_t y = 0; y < ihdr.height; ++y) {
    for (uint32_t x = 0; x < ihdr.width; ++x) {
      picture->pixels[size_t{y} * ihdr.width + x] = PackedIndex(&packed[y * rowBytes], x, ihdr.bit_depth);
    }
  }
  return true;
}

bool ReadColour(spng_ctx* ctx, Picture* picture, std::string* error) {
  size_t size = 0;
  int code = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  picture->pixels.resize(size);
  if (!code) code = spng_decode_image(ctx, picture->pixels.data(), size, SPNG_FMT_RGBA8, 0);
  if (code) {
    *error = PngErrorText(code);
    return false;
  }
  return true;
}

}  // namespace

bool ReadPng(const std::vector<uint8_t>& file, Picture* picture, std::string* error) {
  if (!HasPngSignature(file)) {
    *error = "not a PNG file";
    return false;
  }
  spng_ctx* ctx = spng_ctx_new(0);
  spng_ihdr ihdr;
  int code = ctx ? spng_set_image_limits(ctx, kLargestSide, kLargestSide) : SPNG_EMEM;
  if (!code) code = spng_set_png_buffer(ctx, file.data(), file.size());
  if (!code) code = spng_get_ihdr(ctx, &ihdr);
  bool ok = !code;
  if (!ok) {
    *error = PngErrorText(code);
  } else if (uint64_t{ihdr.width} * ihdr.height > kLargestPixelCount) {
    *error = "PNG too large: " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height);
    ok = false;
  }
  if (ok) {
    Picture read;
    read.width = ihdr.width;
    read.height = ihdr.height;
    read.kind = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED ? PixelKind::Indexed : PixelKind::Rgba;
    ok = read.kind == PixelKind::Indexed ? ReadIndexed(ctx, ihdr, &read, error) : ReadColour(ctx, &read, error);
    if (ok) *picture = std::move(read);
  }
  spng_ctx_free(ctx);
  return ok;
}

bool EncodePng(const Picture& picture, std::vector<uint8_t>* file, std::string* error) {
  if (picture.width == 0 || picture.height == 0) {
    *error = "a PNG cannot hold a picture of " + std::to_string(picture.width) + " x " +
             std::to_string(picture.height) + " pixels";
    return false;
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_ihdr ihdr = {picture.width, picture.height, 8, SPNG_COLOR_TYPE_INDEXED, 0, 0, SPNG_INTERLACE_NONE};
  spng_plte plte = {};
  plte.n_entries = kPaletteColours;
  for (uint32_t i = 0; i < kPaletteColours; ++i) {
    plte.entries[i].red = picture.palette[3 * i];
    plte.entries[i].green = picture.palette[3 * i + 1];
    plte.entries[i].blue = picture.palette[3 * i + 2];
  }
  int code = ctx ? spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1) : SPNG_EMEM;
  if (!code) code = spng_set_ihdr(ctx, &ihdr);
  if (!code) code = spng_set_plte(ctx, &plte);
  if (!code)
    code = spng_encode_image(ctx, picture.pixels.data(), picture.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  void* buffer = code ? nullptr : spng_get_png_buffer(ctx, &size, &code);
  if (buffer) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    file->assign(bytes, bytes + size);
    free(buffer);
  } else {
    *error = PngErrorText(code);
  }
  spng_ctx_free(ctx);
  // zlib fails to start for want of memory (its other reason, a mismatched
  // version, cannot happen with the library it was built with).
  if (code == SPNG_EMEM || code == SPNG_EZLIB_INIT) throw std::bad_alloc();
  return buffer != nullptr;
}
