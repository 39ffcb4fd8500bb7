#include "pictures.h"

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>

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
  if (LoadPlugin(ExecutableDirectory() + PluginFileName(name), plugin, &error)) return true;
  fprintf(stderr, "%s: %s\n", program, error.c_str());
  return false;
}
