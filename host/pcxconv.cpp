// pcxconv: a command-line host for the PCX plug-ins.
// For now it shows a decode: it writes a small PCX picture of its own, decodes it
// through picload and prints what the plug-in handed over.
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "bitmap_layout.h"
#include "bytes.h"
#include "pcx_layout.h"
#include "plugin_loader.h"

namespace {

// A 32 x 16 picture of diagonal bands, one run-length unit per pixel.
std::vector<uint8_t> DemoPcx(uint16_t width, uint16_t height) {
  std::vector<uint8_t> file(pcx::kHeaderSize, 0);
  file[pcx::Manufacturer] = pcx::kManufacturerZsoft;
  file[pcx::Version] = pcx::kVersionWithPalette;
  file[pcx::Encoding] = pcx::kEncodingRunLength;
  file[pcx::BitsPerPixel] = pcx::kBitsPerPixel;
  Put16le(&file[pcx::Xmax], width - 1u);
  Put16le(&file[pcx::Ymax], height - 1u);
  file[pcx::NPlanes] = 1;
  Put16le(&file[pcx::BytesPerLine], width);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      file.push_back(pcx::kCountFlag | 1);
      file.push_back(static_cast<uint8_t>((x + y) * 8));
    }
  }
  file.push_back(pcx::kPaletteMarker);
  for (uint32_t i = 0; i < pcx::kPaletteEntries; ++i) {
    file.push_back(static_cast<uint8_t>(i));
    file.push_back(static_cast<uint8_t>(255 - i));
    file.push_back(128);
  }
  return file;
}

}  // namespace

int main() {
  const char* path = "pcxconv-demo.pcx";
  std::vector<uint8_t> pcxFile = DemoPcx(32, 16);
  FILE* out = fopen(path, "wb");
  if (!out || fwrite(pcxFile.data(), 1, pcxFile.size(), out) != pcxFile.size()) {
    fprintf(stderr, "pcxconv: cannot write %s\n", path);
    return 1;
  }
  fclose(out);

  LoadedPlugin decoder;
  std::string error;
  if (!LoadPlugin(ExecutableDirectory() + PluginFileName("picload"), &decoder, &error) || !decoder.decode) {
    fprintf(stderr, "pcxconv: %s\n", error.empty() ? "picload has no decoder" : error.c_str());
    return 1;
  }
  PluginImage image = {};
  int32_t result = decoder.decode(path, &image);
  printf("decoded %s (%zu bytes): result %d\n", path, pcxFile.size(), result);
  if (result == 1) {
    const uint8_t* block = reinterpret_cast<const uint8_t*>(*reinterpret_cast<PluginWord*>(image.headerTable));
    const uint8_t* rows = reinterpret_cast<const uint8_t*>(*reinterpret_cast<PluginWord*>(image.bitsTable));
    printf("record: param1 %lu, param2 %lu, param3 %lu, imageCount %lu\n", (unsigned long)image.param1,
           (unsigned long)image.param2, (unsigned long)image.param3, (unsigned long)image.imageCount);
    printf("bitmap: %u x %u, %u bit, rows at header + %ld\n", Get32le(block + bmp::biWidth),
           Get32le(block + bmp::biHeight), Get16le(block + bmp::biBitCount), (long)(rows - block));
    ReleaseHostBlock(const_cast<uint8_t*>(block));
    ReleaseHostBlock(reinterpret_cast<void*>(image.headerTable));
    ReleaseHostBlock(reinterpret_cast<void*>(image.bitsTable));
  }
  UnloadPlugin(&decoder);
  remove(path);
  return result == 1 ? 0 : 1;
}
