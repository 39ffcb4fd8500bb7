#include "pictures.h"

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Colour index: 3 bits of red, 3 of green, 2 of blue, as a plain 256-colour
// quantiser does it; the palette holds the middle of each cell.
uint8_t QuantisedIndex(int red, int green, int blue) {
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  return static_cast<uint8_t>((clamp(red) >> 5) << 5 | (clamp(green) >> 5) << 2 | clamp(blue) >> 6);
}

Bytes QuantiserPalette() {
  Bytes palette;
  for (uint32_t i = 0; i < 256; ++i) {
    palette.push_back(static_cast<uint8_t>((i >> 5) * 32 + 16));
    palette.push_back(static_cast<uint8_t>((i >> 2 & 7) * 32 + 16));
    palette.push_back(static_cast<uint8_t>((i & 3) * 64 + 32));
  }
  return palette;
}

// Gradients that change slowly across the picture, a soft round highlight, and
// sensor-like noise of a few levels.
void PaintPhoto(Picture* picture, std::mt19937* random) {
  const double w = picture->width, h = picture->height;
  for (uint32_t y = 0; y < picture->height; ++y) {
    for (uint32_t x = 0; x < picture->width; ++x) {
      double u = x / w, v = y / h;
      double dx = u - 0.62, dy = v - 0.38;
      double light = 90 * exp(-(dx * dx + dy * dy) * 9);
      int noise = static_cast<int>((*random)() % 25) - 12;
      int red = static_cast<int>(70 + 110 * u + light) + noise;
      int green = static_cast<int>(60 + 90 * sin(3.1 * v + 1.2 * u) + 60 + light) + noise;
      int blue = static_cast<int>(200 - 150 * v + 30 * sin(7 * u)) + noise;
      picture->pixels[size_t{y} * picture->width + x] = QuantisedIndex(red, green, blue);
    }
  }
}

// A background and rectangles of one colour each, drawn over each other.
void PaintFlat(Picture* picture, std::mt19937* random) {
  for (uint8_t& pixel : picture->pixels) pixel = 0x2A;
  for (int i = 0; i < 40; ++i) {
    uint32_t left = (*random)() % picture->width, top = (*random)() % picture->height;
    uint32_t right = left + (*random)() % (picture->width / 2), bottom = top + (*random)() % (picture->height / 2);
    uint8_t colour = static_cast<uint8_t>((*random)());
    for (uint32_t y = top; y < bottom && y < picture->height; ++y) {
      for (uint32_t x = left; x < right && x < picture->width; ++x)
        picture->pixels[size_t{y} * picture->width + x] = colour;
    }
  }
}

void PaintNoise(Picture* picture, std::mt19937* random) {
  for (uint8_t& pixel : picture->pixels) pixel = static_cast<uint8_t>((*random)());
}

constexpr double kTurn = 6.283185307179586;  // a full turn in radians

// sin(a x + b y + phase) for all x and y, kept as sin and cos along each axis.
struct Wave {
  std::vector<double> sinX, cosX, sinY, cosY;
};

Wave MakeWave(double a, double b, double phase, uint32_t width, uint32_t height) {
  Wave wave;
  for (uint32_t x = 0; x < width; ++x) {
    wave.sinX.push_back(sin(a * x + phase));
    wave.cosX.push_back(cos(a * x + phase));
  }
  for (uint32_t y = 0; y < height; ++y) {
    wave.sinY.push_back(sin(b * y));
    wave.cosY.push_back(cos(b * y));
  }
  return wave;
}

inline double WaveAt(const Wave& wave, uint32_t x, uint32_t y) {
  return wave.sinX[x] * wave.cosY[y] + wave.cosX[x] * wave.sinY[y];
}

// The palette entry nearest to each colour, found among the few entries that can
// be nearest anywhere in the colour's cube of 8 x 8 x 8 levels.
class NearestEntry {
 public:
  explicit NearestEntry(const Bytes& palette) : palette_(palette) {
    for (uint32_t cube = 0; cube < kCubes; ++cube) {
      const int low[3] = {int(cube >> 10) * kSide, int(cube >> 5 & 31) * kSide, int(cube & 31) * kSide};
      // Some entry is within `bound` of every point of the cube (the least distance
      // of an entry to the cube's farthest corner from it), so an entry farther than
      // that from the whole cube is nearest nowhere in it.
      int64_t nearest[256], bound = INT64_MAX;
      for (uint32_t i = 0; i < 256; ++i) {
        int64_t least = 0, most = 0;
        for (int c = 0; c < 3; ++c) {
          const int v = palette[3 * i + c], top = low[c] + kSide - 1;
          const int inside = v < low[c] ? low[c] - v : v > top ? v - top : 0;
          const int far = std::max(abs(v - low[c]), abs(v - top));
          least += int64_t{inside} * inside;
          most += int64_t{far} * far;
        }
        nearest[i] = least;
        bound = std::min(bound, most);
      }
      first_.push_back(static_cast<uint32_t>(entries_.size()));
      for (uint32_t i = 0; i < 256; ++i) {
        if (nearest[i] <= bound) entries_.push_back(static_cast<uint8_t>(i));
      }
    }
    first_.push_back(static_cast<uint32_t>(entries_.size()));
  }

  uint8_t operator()(const int* rgb) const {
    const uint32_t cube = uint32_t(rgb[0] / kSide) << 10 | uint32_t(rgb[1] / kSide) << 5 | uint32_t(rgb[2] / kSide);
    uint8_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (uint32_t k = first_[cube]; k < first_[cube + 1]; ++k) {
      const uint8_t i = entries_[k];
      int64_t distance = 0;
      for (int c = 0; c < 3; ++c) distance += int64_t{rgb[c] - palette_[3 * i + c]} * (rgb[c] - palette_[3 * i + c]);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = i;
      }
    }
    return best;
  }

 private:
  static constexpr int kSide = 8;
  static constexpr uint32_t kCubes = 32 * 32 * 32;
  const Bytes& palette_;
  std::vector<uint32_t> first_;  // entries_[first_[c], first_[c + 1]) serve cube c
  std::vector<uint8_t> entries_;
};

// A rendered picture: a slow gradient across it, and in each channel waves of five
// sizes (periods of about 15 to 350 pixels, in random directions) whose strength
// rises and falls across the picture, so that calm and busy stretches alternate.
// No noise. Quantised as a quantiser without dithering does it, each pixel to the
// nearest of 256 colours taken from the picture: runs of every length, most
// between 2 and 16, about 8 on average.
void PaintSmooth(Picture* picture, std::mt19937* random) {
  const uint32_t w = picture->width, h = picture->height;
  auto unit = [random] { return static_cast<double>((*random)() % 100000) / 100000.0; };
  constexpr int kSizes = 5;
  Wave waves[3][kSizes];
  double strengths[kSizes];  // in levels: larger waves are stronger
  for (Wave* channel : waves) {
    for (int size = 0; size < kSizes; ++size) {
      const double direction = kTurn * unit(), period = 18 * (1 << size) * (0.8 + 0.4 * unit());
      const double frequency = kTurn / period;
      channel[size] = MakeWave(frequency * cos(direction), frequency * sin(direction), kTurn * unit(), w, h);
      strengths[size] = 10 * sqrt(double(1 << size));
    }
  }
  const Wave calm = MakeWave(0.0021, 0.0013, 1.0, w, h), calmAcross = MakeWave(0.0009, -0.0017, 0.0, w, h);
  auto colour = [&](uint32_t x, uint32_t y, int* rgb) {
    const double strength = 0.5 + 0.5 * WaveAt(calm, x, y) * WaveAt(calmAcross, x, y);
    double level[3] = {60 + 140.0 * x / w, 200 - 130.0 * y / h, 80 + 60.0 * (x + y) / w};
    for (int c = 0; c < 3; ++c) {
      for (int size = 0; size < kSizes; ++size) level[c] += strength * strengths[size] * WaveAt(waves[c][size], x, y);
      rgb[c] = std::min(255, std::max(0, static_cast<int>(level[c])));
    }
  };
  picture->palette.clear();
  for (int i = 0; i < 256; ++i) {
    const uint32_t x = (*random)() % w, y = (*random)() % h;
    int rgb[3];
    colour(x, y, rgb);
    picture->palette.insert(picture->palette.end(), rgb, rgb + 3);
  }
  const NearestEntry nearest(picture->palette);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      int rgb[3];
      colour(x, y, rgb);
      picture->pixels[size_t{y} * w + x] = nearest(rgb);
    }
  }
}

}  // namespace

const PictureKindName* FindPictureKind(const char* name) {
  for (const PictureKindName& k : kPictureKinds) {
    if (strcmp(k.name, name) == 0) return &k;
  }
  return nullptr;
}

Picture MakePicture(PictureKind kind, uint32_t width, uint32_t height) {
  Picture picture{width, height, Bytes(size_t{width} * height), QuantiserPalette()};
  std::mt19937 random(1234);
  switch (kind) {
    case PictureKind::kPhoto:
      PaintPhoto(&picture, &random);
      break;
    case PictureKind::kFlat:
      PaintFlat(&picture, &random);
      break;
    case PictureKind::kNoise:
      PaintNoise(&picture, &random);
      break;
    case PictureKind::kSmooth:
      PaintSmooth(&picture, &random);
      break;
  }
  return picture;
}

void MakeHostBitmap(Picture* picture, HostBitmap* host) {
  host->header = HostBitmapHeader(picture->width, picture->height, picture->palette);
  host->rows = std::move(picture->pixels);
  for (uint32_t top = 0, bottom = picture->height; top + 1 < bottom; ++top, --bottom) {
    std::swap_ranges(host->rows.begin() + ptrdiff_t(size_t{top} * picture->width),
                     host->rows.begin() + ptrdiff_t(size_t{top + 1} * picture->width),
                     host->rows.begin() + ptrdiff_t(size_t{bottom - 1} * picture->width));
  }
  host->headerTable[0] = reinterpret_cast<PluginWord>(host->header.data());
  host->bitsTable[0] = reinterpret_cast<PluginWord>(host->rows.data());
  host->image = PluginImage{
      0, 0, 0, 0, 1, reinterpret_cast<PluginWord>(host->headerTable), reinterpret_cast<PluginWord>(host->bitsTable)};
}

Bytes PictureFile(const Picture& picture) {
  Bytes header = PcxHeader(static_cast<uint16_t>(picture.width - 1), static_cast<uint16_t>(picture.height - 1), 1,
                           static_cast<uint16_t>(picture.width));
  return PcxFile(header, RunLengthCode(picture.pixels, picture.width, picture.height), picture.palette);
}

std::string PictureFilePath(const std::string& folder, const PictureKindName& kind) {
  return folder + "/" + kind.name + ".pcx";
}

bool WritePictureFiles(const std::string& folder) {
  bool written = true;
  for (const PictureKindName& k : kPictureKinds) {
    Bytes file = PictureFile(MakePicture(k.kind, kBenchWidth, kBenchHeight));
    FILE* out = fopen(PictureFilePath(folder, k).c_str(), "wb");
    written = out && fwrite(file.data(), 1, file.size(), out) == file.size() && written;
    if (out && fclose(out) != 0) written = false;
  }
  return written;
}

bool LoadBesideProgram(const char* program, const char* name, LoadedPlugin* plugin) {
  std::string error;
  if (LoadPlugin(ExecutableFolder() / PluginFileName(name), plugin, &error)) return true;
  fprintf(stderr, "%s: %s\n", program, error.c_str());
  return false;
}
