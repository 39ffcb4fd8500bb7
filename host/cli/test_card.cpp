#include "cli/test_card.h"

#include <math.h>

namespace {

// The palette: a grey ramp, a hue circle, eight bar colours and a warm ramp. The
// bars and the warm ramp lie at 192 and above, indices that a PCX file can only
// hold in two-byte units.
constexpr uint8_t kGreyFirst = 0, kGreyCount = 128;
constexpr uint8_t kHueFirst = 128, kHueCount = 64;
constexpr uint8_t kBarFirst = 192, kBarCount = 8;
constexpr uint8_t kWarmFirst = 200, kWarmCount = 56;
constexpr uint8_t kBlack = kBarFirst + 7, kWhite = kBarFirst;

void SetColour(Picture* card, uint32_t index, double red, double green, double blue) {
  card->palette[size_t{3} * index] = static_cast<uint8_t>(lround(red * 255));
  card->palette[size_t{3} * index + 1] = static_cast<uint8_t>(lround(green * 255));
  card->palette[size_t{3} * index + 2] = static_cast<uint8_t>(lround(blue * 255));
}

void FillPalette(Picture* card) {
  for (int i = 0; i < kGreyCount; ++i) {
    double v = i / double(kGreyCount - 1);
    SetColour(card, kGreyFirst + i, v, v, v);
  }
  for (int i = 0; i < kHueCount; ++i) {
    double h = 6.0 * i / kHueCount;
    auto channel = [h](double offset) {
      double d = fabs(fmod(h + offset, 6.0) - 3.0);
      return d < 1 ? 0.0 : d > 2 ? 1.0 : d - 1;
    };
    SetColour(card, kHueFirst + i, channel(0), channel(4), channel(2));
  }
  // White, yellow, cyan, green, magenta, red, blue, black: the classic bars.
  const int bars[kBarCount][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                  {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
  for (int i = 0; i < kBarCount; ++i) SetColour(card, kBarFirst + i, bars[i][0], bars[i][1], bars[i][2]);
  for (int i = 0; i < kWarmCount; ++i) {
    double v = i / double(kWarmCount - 1);
    SetColour(card, kWarmFirst + i, 0.3 + 0.7 * v, 0.15 + 0.6 * v, 0.1 + 0.4 * v);
  }
}

// The bottom part: a one-pixel checkerboard, gratings of widening lines, and
// concentric rings that grow finer towards the edge.
uint8_t Detail(uint32_t x, uint32_t y, uint32_t width, uint32_t top, uint32_t height) {
  uint32_t third = width / 3;
  if (x < third) return (x + y) % 2 ? kWhite : kBlack;
  if (x < 2 * third) {
    uint32_t lineWidth = 1 + 4 * (y - top) / (height - top);
    return (x / lineWidth) % 2 ? kWhite : kBlack;
  }
  double cx = x - 2.5 * third, cy = y - (top + height) / 2.0;
  double phase = (cx * cx + cy * cy) / (2.0 * third);
  return static_cast<uint8_t>(kGreyFirst + lround((0.5 + 0.5 * cos(phase)) * (kGreyCount - 1)));
}

}  // namespace

Picture DrawTestCard(uint32_t width, uint32_t height) {
  Picture card;
  card.width = width;
  card.height = height;
  card.kind = PixelKind::Indexed;
  card.palette.assign(size_t{3} * kPaletteColours, 0);
  card.pixels.assign(size_t{width} * height, 0);
  FillPalette(&card);
  uint32_t barsEnd = height / 3, band = height / 12;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t index;
      if (y < barsEnd) {
        index = static_cast<uint8_t>(kBarFirst + x * kBarCount / width);
      } else if (y < barsEnd + band) {
        index = static_cast<uint8_t>(kGreyFirst + x * kGreyCount / width);
      } else if (y < barsEnd + 2 * band) {
        index = static_cast<uint8_t>(kHueFirst + x * kHueCount / width);
      } else if (y < barsEnd + 3 * band) {
        index = static_cast<uint8_t>(kWarmFirst + x * kWarmCount / width);
      } else {
        index = Detail(x, y, width, barsEnd + 3 * band, height);
      }
      card.pixels[size_t{y} * width + x] = index;
    }
  }
  return card;
}
