#include "pictures/reduce_colours.h"

#include <libimagequant.h>

#include <new>
#include <unordered_map>

namespace {

// libimagequant's speed setting, from 1 (slowest) to 10. At 10 it reduces a photo
// of 1024 x 768 in a third to a sixth of the time of its default, 4, at 0.5 to
// 1.4 dB less PSNR; 3.6 dB and more above ImageMagick's -colors 256 in half its
// time as a whole process (bench/reduce_speeds, docs/performance.md).
constexpr int kReductionSpeed = 10;

uint32_t RgbKey(const uint8_t* pixel) { return uint32_t{pixel[0]} << 16 | uint32_t{pixel[1]} << 8 | pixel[2]; }

// Gives each colour an index in order of first use; false when there are more
// than 256 of them.
bool TakeExactPalette(const Picture& picture, std::vector<uint8_t>* palette, std::vector<uint8_t>* indices) {
  std::unordered_map<uint32_t, uint8_t> index;
  palette->assign(size_t{3} * kPaletteColours, 0);
  indices->resize(size_t{picture.width} * picture.height);
  for (size_t i = 0; i < indices->size(); ++i) {
    const uint8_t* pixel = &picture.pixels[i * kRgbaBytes];
    auto found = index.find(RgbKey(pixel));
    if (found == index.end()) {
      if (index.size() == kPaletteColours) return false;
      uint8_t next = static_cast<uint8_t>(index.size());
      found = index.emplace(RgbKey(pixel), next).first;
      for (int c = 0; c < 3; ++c) (*palette)[3 * next + c] = pixel[c];
    }
    (*indices)[i] = found->second;
  }
  return true;
}

// A palette of 256 chosen for the picture by libimagequant, and an index into it
// per pixel.
bool QuantizeColours(const Picture& picture, bool dither, int speed, std::vector<uint8_t>* palette,
                     std::vector<uint8_t>* indices, Failure* failure) {
  liq_attr* attr = liq_attr_create();
  liq_image* image = attr ? liq_image_create_rgba(attr, picture.pixels.data(), static_cast<int>(picture.width),
                                                  static_cast<int>(picture.height), 0)
                          : nullptr;
  liq_result* result = nullptr;
  liq_error code = image ? liq_set_max_colors(attr, kPaletteColours) : LIQ_OUT_OF_MEMORY;
  if (code == LIQ_OK) code = liq_set_speed(attr, speed);
  if (code == LIQ_OK) code = liq_image_quantize(image, attr, &result);
  if (code == LIQ_OK) code = liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
  if (code == LIQ_OK) code = liq_write_remapped_image(result, image, indices->data(), indices->size());
  if (code == LIQ_OK) {
    const liq_palette* colours = liq_get_palette(result);
    palette->assign(size_t{3} * kPaletteColours, 0);
    for (uint32_t i = 0; i < colours->count; ++i) {
      (*palette)[size_t{3} * i] = colours->entries[i].r;
      (*palette)[3 * i + 1] = colours->entries[i].g;
      (*palette)[3 * i + 2] = colours->entries[i].b;
    }
  } else {
    *failure = {FailureKind::NotRead, "cannot reduce the colours (libimagequant error " + std::to_string(code) + ")"};
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  if (attr) liq_attr_destroy(attr);
  if (code == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
  return code == LIQ_OK;
}

}  // namespace

bool ReduceToPalette(Picture* picture, bool dither, Failure* failure) {
  return ReduceToPaletteAtSpeed(picture, dither, kReductionSpeed, failure);
}

bool ReduceToPaletteAtSpeed(Picture* picture, bool dither, int speed, Failure* failure) {
  if (picture->kind == PixelKind::Indexed) return true;
  // PCX has no alpha: the quantizers choose among opaque colours.
  for (size_t i = 0; i < picture->pixels.size(); i += kRgbaBytes) picture->pixels[i + 3] = 255;
  std::vector<uint8_t> palette;
  std::vector<uint8_t> indices;
  bool ok = TakeExactPalette(*picture, &palette, &indices) ||
            QuantizeColours(*picture, dither, speed, &palette, &indices, failure);
  if (ok) {
    picture->kind = PixelKind::Indexed;
    picture->palette = std::move(palette);
    picture->pixels = std::move(indices);
  }
  return ok;
}
