// write_palette_png RAW WIDTH HEIGHT THREADS OUT: writes the palette (768 bytes of
// red, green, blue) and the indices (top-down rows) that follow it in RAW as the
// PNG file OUT, for png_writer_interop.py.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "pictures/png_writer.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: write_palette_png RAW WIDTH HEIGHT THREADS OUT\n");
    return 2;
  }
  const uint32_t width = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
  const uint32_t height = static_cast<uint32_t>(strtoul(argv[3], nullptr, 10));
  const unsigned threads = static_cast<unsigned>(strtoul(argv[4], nullptr, 10));
  std::vector<uint8_t> raw(size_t{3} * 256 + size_t{width} * height), file;
  FILE* in = fopen(argv[1], "rb");
  const bool read = in && fread(raw.data(), 1, raw.size(), in) == raw.size() && fgetc(in) == EOF;
  if (in) fclose(in);
  std::string error;
  if (!read)
    error = std::string("cannot read ") + argv[1] + " as a palette and " + argv[2] + " x " + argv[3] + " indices";
  if (read && WritePalettePng(raw.data() + size_t{3} * 256, width, width, height, raw.data(), threads, &file, &error)) {
    FILE* out = fopen(argv[5], "wb");
    bool written = out && fwrite(file.data(), 1, file.size(), out) == file.size();
    if (out && fclose(out) != 0) written = false;
    if (written) return 0;
    error = std::string("cannot write ") + argv[5];
  }
  fprintf(stderr, "write_palette_png: %s\n", error.c_str());
  return 1;
}
