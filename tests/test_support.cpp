#include "test_support.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include <gtest/gtest.h>

#include "bitmap_layout.h"
#include "bytes.h"
#include "pcx_layout.h"

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

std::string PluginPath(const char* name) { return ExecutableDirectory() + PluginFileName(name); }

LoadedPlugin LoadOrFail(const char* name) {
  LoadedPlugin plugin;
  std::string error;
  EXPECT_TRUE(LoadPlugin(PluginPath(name), &plugin, &error)) << error;
  return plugin;
}

namespace {

std::string UniqueName() {
  static std::atomic<unsigned> counter{0};
  return "pcxtest_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".pcx";
}

}  // namespace

TempFile::TempFile() : path_(UniqueName()) {}

TempFile::TempFile(const Bytes& contents) : path_(UniqueName()) { WriteWholeFile(path(), contents); }

TempFile::~TempFile() { remove(path_.c_str()); }

Bytes ReadWholeFile(const char* path) {
  Bytes contents;
  FILE* file = fopen(path, "rb");
  if (!file) return contents;
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) contents.insert(contents.end(), chunk, chunk + got);
  fclose(file);
  return contents;
}

void WriteWholeFile(const char* path, const Bytes& contents) {
  FILE* file = fopen(path, "wb");
  ASSERT_NE(file, nullptr) << path;
  if (!contents.empty()) ASSERT_EQ(fwrite(contents.data(), 1, contents.size(), file), contents.size());
  fclose(file);
}

Bytes PcxHeader(uint16_t xmax, uint16_t ymax, uint8_t planes, uint16_t bytesPerLine) {
  Bytes header(pcx::kHeaderSize, 0);
  header[pcx::Manufacturer] = pcx::kManufacturerZsoft;
  header[pcx::Version] = pcx::kVersionWithPalette;
  header[pcx::Encoding] = pcx::kEncodingRunLength;
  header[pcx::BitsPerPixel] = pcx::kBitsPerPixel;
  Put16le(&header[pcx::Xmax], xmax);
  Put16le(&header[pcx::Ymax], ymax);
  Put16le(&header[pcx::HDpi], xmax + 1u);
  Put16le(&header[pcx::VDpi], ymax + 1u);
  header[pcx::NPlanes] = planes;
  Put16le(&header[pcx::BytesPerLine], bytesPerLine);
  Put16le(&header[pcx::PaletteInfo], pcx::kPaletteInfoColour);
  return header;
}

Bytes PcxFile(const Bytes& header, const Bytes& imageData, const Bytes& palette) {
  Bytes file = header;
  file.insert(file.end(), imageData.begin(), imageData.end());
  file.push_back(pcx::kPaletteMarker);
  file.insert(file.end(), palette.begin(), palette.end());
  return file;
}

Bytes TestPalette() {
  Bytes palette;
  for (uint32_t i = 0; i < 256; ++i) {
    palette.push_back(static_cast<uint8_t>(i));
    palette.push_back(static_cast<uint8_t>(255 - i));
    palette.push_back(static_cast<uint8_t>(i * 7));
  }
  return palette;
}

Bytes RunLengthCode(const Bytes& pixels, uint32_t width, uint32_t height) {
  Bytes units;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* line = &pixels[size_t{y} * width];
    for (uint32_t x = 0; x < width;) {
      uint32_t run = 1;
      while (x + run < width && run < pcx::kLongestRun && line[x + run] == line[x]) ++run;
      if (run > 1 || pcx::IsCountByte(line[x])) units.push_back(static_cast<uint8_t>(pcx::kCountFlag | run));
      units.push_back(line[x]);
      x += run;
    }
  }
  return units;
}

GuardedImage FilledGuardedImage(PluginWord fill) {
  GuardedImage guarded;
  PluginWord* words = reinterpret_cast<PluginWord*>(&guarded);
  for (size_t i = 0; i < sizeof guarded / sizeof(PluginWord); ++i) words[i] = fill + i;
  return guarded;
}

Handed HandedOver(const PluginImage& image) {
  const PluginWord* headers = reinterpret_cast<const PluginWord*>(image.headerTable);
  const PluginWord* bits = reinterpret_cast<const PluginWord*>(image.bitsTable);
  return Handed{reinterpret_cast<const uint8_t*>(headers[0]), reinterpret_cast<const uint8_t*>(bits[0])};
}

void ReleaseDecoded(const PluginImage& image) {
  const PluginWord* headers = reinterpret_cast<const PluginWord*>(image.headerTable);
  ReleaseHostBlock(reinterpret_cast<void*>(headers[0]));
  ReleaseHostBlock(reinterpret_cast<void*>(image.headerTable));
  ReleaseHostBlock(reinterpret_cast<void*>(image.bitsTable));
}

Bytes DecodedRows(const PluginImage& image) {
  Handed handed = HandedOver(image);
  uint32_t width = Get32le(handed.block + bmp::biWidth);
  uint32_t height = Get32le(handed.block + bmp::biHeight);
  return Bytes(handed.rows, handed.rows + bmp::RowStride(width) * height);
}
