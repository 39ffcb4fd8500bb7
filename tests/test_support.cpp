#include "test_support.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include <gtest/gtest.h>

#include "bitmap_layout.h"
#include "bytes.h"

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
  ASSERT_EQ(fwrite(contents.data(), 1, contents.size(), file), contents.size());
  fclose(file);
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

Bytes DecodedRows(const PluginImage& image) {
  Handed handed = HandedOver(image);
  uint32_t width = Get32le(handed.block + bmp::biWidth);
  uint32_t height = Get32le(handed.block + bmp::biHeight);
  return Bytes(handed.rows, handed.rows + bmp::RowStride(width) * height);
}
