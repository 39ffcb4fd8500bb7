// The plug-ins' exports on the benchmark pictures, as a host calls them, and one
// memcpy of the bitmap's size: the most a decode or an encode could reach here.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pictures.h"
#include "plugin_loader.h"

namespace {

constexpr int64_t kPixels = int64_t{kBenchWidth} * kBenchHeight;

void BM_Decode(benchmark::State& state, DPDecodeFunction decode, std::string path) {
  for (auto _ : state) {
    PluginImage image = {};
    if (decode(path.c_str(), &image) != 1) {
      state.SkipWithError("not decoded");
      break;
    }
    ReleaseDecoded(image);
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  LoadedPlugin decoder;
  std::string error;
  if (!LoadPlugin(ExecutableDirectory() + PluginFileName("picload"), &decoder, &error) || !decoder.decode) {
    fprintf(stderr, "plugin_benchmarks: %s\n", error.empty() ? "picload has no decoder" : error.c_str());
    return 1;
  }
  std::string folder = MakePictureFolder();
  if (folder.empty() || !WritePictureFiles(folder)) {
    fprintf(stderr, "plugin_benchmarks: cannot write the pictures\n");
    UnloadPlugin(&decoder);
    return 1;
  }

  benchmark::RegisterBenchmark("memcpy", BM_Memcpy)->UseRealTime();
  std::vector<std::string> paths;
  for (const PictureKindName& k : kPictureKinds) {
    paths.push_back(PictureFilePath(folder, k));
    benchmark::RegisterBenchmark((std::string("decode/") + k.name).c_str(), BM_Decode, decoder.decode, paths.back())
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (const std::string& path : paths) remove(path.c_str());
  rmdir(folder.c_str());
  UnloadPlugin(&decoder);
  return 0;
}
