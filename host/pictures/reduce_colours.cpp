#include "pictures/reduce_colours.h"

#include <unordered_map>

namespace {

uint32_t RgbKey(const uint8_t* pixel) { return uint32_t{pixel[0]} << 16 | uint32_t{pixel[1]} << 8 | pixel[2]; }

// Gives each colour an index in order of first use; false when there are more
// than 256 of them.
bool TakeExactPalette(const Picture& picture, std::vector<uint8_t>* palette, std::vector<uint8_t>* indices) {
  std::unordered_map<uint32_t, uint8_t> index;
  palette->assign(3 * kPaletteColours, 0);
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

}  // namespace

bool ReduceToPalette(Picture* picture, bool dither, Failure* failure) {
  if (picture->kind == PixelKind::Indexed) return true;
  // PCX has no alpha: the quantizers choose among opaque colours.
  for (size_t i = 0; i < picture->pixels.size(); i += kRgbaBytes) picture->pixels[i + 3] = 255;
  std::vector<uint8_t> palette;
  std::vector<uint8_t> indices;
  bool ok =
      TakeExactPalette(*picture, &palette, &indices) || QuantizeColours(picture, dither, &palette, &indices, failure);
  if (ok) {
    picture->kind = PixelKind::Indexed;
    picture->palette = std::move(palette);
    picture->pixels = std::move(indices);
  }
  return ok;
}
