// The plug-ins' exports on the benchmark pictures, as a host calls them, and one
// memcpy of the bitmap's size: the most a decode or an encode could reach here.
// An encode takes the picture as a decode handed it over.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pictures.h"

namespace {

constexpr int64_t kPixels = int64_t{kBenchWidth} * kBenchHeight;

// Set when a call fails, so that a run with a failed call fails too.
bool failed = false;

void Fail(benchmark::State& state, const char* why) {
  state.SkipWithError(why);
  failed = true;
}

void BM_Decode(benchmark::State& state, DPDecodeFunction decode, std::string path) {
  for (auto _ : state) {
    PluginImage image = {};
    if (decode(path.c_str(), &image) != 1) {
      Fail(state, "not decoded");
      break;
    }
    ReleaseDecoded(image);
  }
  state.SetBytesProcessed(state.iterations() * kPixels);
}

// Each encode makes a new file: replacing one costs the file system more (ext4, for
// one, then writes the new data out at once), whichever program writes it.
void BM_Encode(benchmark::State& state, DPEncodeFunction encode, PluginImage image, std::string path) {
  for (auto _ : state) {
    state.PauseTiming();
    remove(path.c_str());
    state.ResumeTiming();
    if (encode(path.c_str(), &image) != 1) {
      Fail(state, "not encoded");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kPixels);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kPixels, 0x5A), to(kPixels);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPixels);
}

// A new empty folder for the picture files, under the system's temporary folder;
// empty when it cannot be made.
std::string MakePictureFolder() {
  std::string folder = std::filesystem::temp_directory_path().string() + "/pcxbench-XXXXXX";
  return mkdtemp(&folder[0]) ? folder : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  LoadedPlugin decoder, encoder;
  std::string folder = LoadBesideProgram("plugin_benchmarks", "picload", &decoder) &&
                               LoadBesideProgram("plugin_benchmarks", "picsave", &encoder)
                           ? MakePictureFolder()
                           : "";
  bool ready = !folder.empty() && WritePictureFiles(folder);
  std::vector<std::string> paths;
  std::vector<PluginImage> decoded;
  for (size_t i = 0; ready && i < sizeof kPictureKinds / sizeof kPictureKinds[0]; ++i) {
    paths.push_back(PictureFilePath(folder, kPictureKinds[i]));
    decoded.emplace_back();
    ready = decoder.decode(paths.back().c_str(), &decoded.back()) == 1;
  }
  std::string written = folder + "/encoded.pcx";

  if (ready) {
    benchmark::RegisterBenchmark("memcpy", BM_Memcpy)->UseRealTime();
    for (size_t i = 0; i < paths.size(); ++i) {
      std::string name = kPictureKinds[i].name;
      benchmark::RegisterBenchmark(("decode/" + name).c_str(), BM_Decode, decoder.decode, paths[i])->UseRealTime();
      benchmark::RegisterBenchmark(("encode/" + name).c_str(), BM_Encode, encoder.encode, decoded[i], written)
          ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
  } else {
    fprintf(stderr, "plugin_benchmarks: cannot write and decode the pictures\n");
  }
  benchmark::Shutdown();

  for (const PluginImage& image : decoded) {
    if (image.headerTable) ReleaseDecoded(image);
  }
  for (const std::string& path : paths) remove(path.c_str());
  remove(written.c_str());
  if (!folder.empty()) rmdir(folder.c_str());
  UnloadPlugin(&encoder);
  UnloadPlugin(&decoder);
  return ready && !failed ? 0 : 1;
}
