// Writes the fuzzers' seed files into a folder: `make_seeds decode DIR` gives PCX
// files, good and broken.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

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
      {"count-0-and-run-across-lines", PcxFile(w3h2, {0xC0, 0x99, 0x11, 0x22, 0xC3, 0x33, 0x55, 0x66, 0x77}, TestPalette())},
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
      {"bytes-after-palette", Cat(good, {0xC5, 0x0C, 0x00})},
      {"marker-13", Cat(Cut(good, marker), Cat({13}, Bytes(good.begin() + marker + 1, good.end())))},
      {"byte-before-marker", Cat(Cut(good, marker), Cat({0}, Bytes(good.begin() + marker, good.end())))},
      {"huge-claim", PcxFile(PcxHeader(65534, 65534, 1, 65535), Bytes(64, 0xC0), TestPalette())},
      {"planes-255", PcxFile(PcxHeader(65534, 256, 255, 65535), {0xFF, 0xFF}, TestPalette())},
  };
  for (size_t length : {size_t{11}, size_t{12}, size_t{67}, size_t{128}, size_t{133}, marker, marker + 1,
                        good.size() - 1}) {
    seeds.push_back({"cut-" + std::to_string(length), Cut(good, length)});
  }
  return seeds;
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
  if (argc != 3 || strcmp(argv[1], "decode") != 0) {
    fprintf(stderr, "usage: make_seeds decode FOLDER\n");
    return 2;
  }
  for (const Seed& seed : DecoderSeeds()) {
    if (!WriteSeed(argv[2], seed)) {
      fprintf(stderr, "make_seeds: cannot write %s in %s\n", seed.name.c_str(), argv[2]);
      return 1;
    }
  }
  return 0;
}
