// Writes the fuzzers' seed files into a folder: `make_seeds decode DIR` gives PCX
// files, good and broken; `make_seeds encode DIR` gives host pictures as
// fuzz_encode reads them (header, palette, rows with fill bytes).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "bitmap_layout.h"
#include "bytes.h"
#include "pcx_fixtures.h"
#include "pcx_layout.h"

namespace {

struct Seed {
  std::string name;
  Bytes contents;
};

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Cut(Bytes file, size_t length) {
  file.resize(length);
  return file;
}

Bytes RandomFile(uint32_t width, uint32_t height, int runChance, std::mt19937* random) {
  return ExpectedPcx(RandomPixels(size_t{width} * height, runChance, random), width, height, TestPalette());
}

std::vector<Seed> DecoderSeeds() {
  std::mt19937 random(1);
  const Bytes w3h2 = PcxHeader(2, 1, 1, 4);  // one padding byte per scan line
  const Bytes good = PcxFile(w3h2, {0x11, 0x22, 0x33, 0x44, 0xC2, 0x55, 0x66, 0x77}, TestPalette());
  const size_t marker = pcx::kHeaderSize + 8;
  std::vector<Seed> seeds = {
      {"padding", good},
      {"count-0-and-run-across-lines",
       PcxFile(w3h2, {0xC0, 0x99, 0x11, 0x22, 0xC3, 0x33, 0x55, 0x66, 0x77}, TestPalette())},
      {"one-unit-for-three-lines", PcxFile(PcxHeader(4, 2, 1, 5), {0xCF, 0xC7}, TestPalette())},
      {"last-run-cut", PcxFile(w3h2, {1, 2, 3, 4, 5, 6, 7, 0xC5, 0x42}, TestPalette())},
      {"three-planes", PcxFile(PcxHeader(2, 1, 3, 4), Bytes(24, 0x31), TestPalette())},
      {"wide-padding", PcxFile(PcxHeader(2, 1, 1, 7), {0xC7, 1, 0xC7, 2}, TestPalette())},
      {"width-0", PcxFile(PcxHeader(65535, 1, 1, 4), {1, 2, 3, 4, 5, 6, 7, 8}, TestPalette())},
      {"height-0", PcxFile(PcxHeader(2, 65535, 1, 4), {}, TestPalette())},
      {"1x1", RandomFile(1, 1, 0, &random)},
      {"5x3", RandomFile(5, 3, 30, &random)},
      {"64x2-runs", RandomFile(64, 2, 99, &random)},
      {"70x9", RandomFile(70, 9, 70, &random)},
      {"301x40", RandomFile(301, 40, 50, &random)},
      {"260x200-beyond-64k", RandomFile(260, 200, 0, &random)},
      // Pictures that the vector loops take in blocks of 64 bytes, up to and past a
      // piece of 16 KiB: lone pixels of 0xC0 and above, long runs, and data that
      // ends a little past a piece.
      {"300x60-noise", RandomFile(300, 60, 0, &random)},
      {"256x70-runs", RandomFile(256, 70, 97, &random)},
      {"16500x1-past-a-piece", RandomFile(16500, 1, 40, &random)},
      // Lines long enough to be decoded straight into their rows.
      {"2100x3-runs", RandomFile(2100, 3, 90, &random)},
      {"2049x2-noise", RandomFile(2049, 2, 0, &random)},
      {"bytes-after-palette", Cat(good, {0xC5, 0x0C, 0x00})},
      {"marker-13", Cat(Cut(good, marker), Cat({13}, Bytes(good.begin() + marker + 1, good.end())))},
      {"byte-before-marker", Cat(Cut(good, marker), Cat({0}, Bytes(good.begin() + marker, good.end())))},
      {"huge-claim", PcxFile(PcxHeader(65534, 65534, 1, 65535), Bytes(64, 0xC0), TestPalette())},
      {"planes-255", PcxFile(PcxHeader(65534, 256, 255, 65535), {0xFF, 0xFF}, TestPalette())},
  };
  for (size_t length :
       {size_t{11}, size_t{12}, size_t{67}, size_t{128}, size_t{133}, marker, marker + 1, good.size() - 1}) {
    seeds.push_back({"cut-" + std::to_string(length), Cut(good, length)});
  }
  return seeds;
}

struct HostFields {
  int32_t width, height;
  uint16_t planes, bitCount;
};

// A host bitmap: header, a palette with rgbReserved set, then bottom-up rows whose
// fill bytes hold 0xEE. `pixels` is top-down, width x height of them.
Bytes HostBitmap(const HostFields& fields, const Bytes& pixels) {
  Bytes bitmap(bmp::kRowsOffset, 0);
  Put32le(&bitmap[bmp::biSize], bmp::kHeaderSize);
  Put32le(&bitmap[bmp::biWidth], static_cast<uint32_t>(fields.width));
  Put32le(&bitmap[bmp::biHeight], static_cast<uint32_t>(fields.height));
  Put16le(&bitmap[bmp::biPlanes], fields.planes);
  Put16le(&bitmap[bmp::biBitCount], fields.bitCount);
  for (uint32_t i = 0; i < bmp::kPaletteEntries; ++i) {
    uint8_t* quad = &bitmap[bmp::kPaletteOffset + i * bmp::kQuadSize];
    quad[bmp::rgbRed] = static_cast<uint8_t>(i);
    quad[bmp::rgbGreen] = static_cast<uint8_t>(255 - i);
    quad[bmp::rgbBlue] = static_cast<uint8_t>(i * 7);
    quad[bmp::rgbReserved] = 0x99;
  }
  if (fields.width < 1 || fields.height < 0) return bitmap;
  uint32_t width = static_cast<uint32_t>(fields.width), height = static_cast<uint32_t>(fields.height);
  size_t stride = bmp::RowStride(width);
  Bytes rows(stride * height, 0xEE);
  for (uint32_t y = 0; y < height; ++y) {
    memcpy(&rows[(height - 1 - y) * stride], &pixels[size_t{y} * width], width);
  }
  return Cat(bitmap, rows);
}

Bytes RandomHostBitmap(int32_t width, int32_t height, int runChance, std::mt19937* random) {
  size_t count = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
  return HostBitmap({width, height, 1, 8}, RandomPixels(count, runChance, random));
}

std::vector<Seed> EncoderSeeds() {
  std::mt19937 random(2);
  return {
      {"5x3", HostBitmap({5, 3, 1, 8}, {0x20, 0x21, 0x22, 0x23, 0x24, 0x10, 0x11, 0x12, 0x13, 0x14, 0, 1, 2, 3, 4})},
      {"1x1", RandomHostBitmap(1, 1, 0, &random)},
      {"4x2-no-fill", RandomHostBitmap(4, 2, 50, &random)},
      {"7x2", RandomHostBitmap(7, 2, 50, &random)},
      {"70x1-one-value", HostBitmap({70, 1, 1, 8}, Bytes(70, 0x22))},
      {"64x3-high-values", HostBitmap({64, 3, 1, 8}, Bytes(192, 0xC7))},
      {"1x300", RandomHostBitmap(1, 300, 80, &random)},
      {"101x78", RandomHostBitmap(101, 78, 60, &random)},
      {"height-0", RandomHostBitmap(5, 0, 0, &random)},
      {"planes-0301", HostBitmap({3, 2, 0x0301, 8}, {1, 2, 3, 4, 5, 6})},
      {"planes-2", HostBitmap({3, 2, 2, 8}, {1, 2, 3, 4, 5, 6})},
      {"width-65536", RandomHostBitmap(65536, 0, 0, &random)},
      // Lone pixels of 0xC0 and above: two bytes each in the file.
      {"lone-high-values", HostBitmap({90, 88, 1, 8}, Alternating(90 * 88, 0xC1, 0xC2))},
      // The vector loop's edges: a line's copied tail of 47, steps of 16 lone
      // pixels, runs that reach past a step's 16 pixels, and runs across its
      // look-ahead coded 16 units of 63 at a time.
      {"47x9-runs", RandomHostBitmap(47, 9, 70, &random)},
      {"150x20-runs", RandomHostBitmap(150, 20, 92, &random)},
      {"48x6-lone-high-values", HostBitmap({48, 6, 1, 8}, Alternating(48 * 6, 0xC3, 0xC4))},
      {"2017x2-one-value", HostBitmap({2017, 2, 1, 8}, Bytes(2 * 2017, 0x41))},
      {"bit-count-4", HostBitmap({3, 2, 1, 4}, {1, 2, 3, 4, 5, 6})},
      {"width-0", HostBitmap({0, 2, 1, 8}, {})},
      {"height-negative", HostBitmap({3, -2, 1, 8}, {})},
  };
}

bool WriteSeed(const std::string& folder, const Seed& seed) {
  std::string path = folder + "/" + seed.name;
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  size_t written = seed.contents.empty() ? 0 : fwrite(seed.contents.data(), 1, seed.contents.size(), file);
  return fclose(file) == 0 && written == seed.contents.size();
}

}  // namespace

int main(int argc, char** argv) {
  bool decode = argc == 3 && strcmp(argv[1], "decode") == 0;
  if (!decode && !(argc == 3 && strcmp(argv[1], "encode") == 0)) {
    fprintf(stderr, "usage: make_seeds decode|encode FOLDER\n");
    return 2;
  }
  for (const Seed& seed : decode ? DecoderSeeds() : EncoderSeeds()) {
    if (!WriteSeed(argv[2], seed)) {
      fprintf(stderr, "make_seeds: cannot write %s in %s\n", seed.name.c_str(), argv[2]);
      return 1;
    }
  }
  return 0;
}
