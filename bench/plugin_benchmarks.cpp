// The plug-ins' exports on the benchmark pictures, as a host calls them, and one
// memcpy of the bitmap's size: the most a decode or an encode could reach here.
// An encode takes the picture as a decode handed it over, once back to back
// (encode/...) and once after other work (encode_after_other_work/...), which has
// pushed the bitmap out of the caches as a host's work or the peers' calls in
// compare.py do. Then each unit loop
// that this processor runs, called directly (loop/decode/... and loop/encode/...):
// the decoder's over the image data held whole in its read buffer, 16 KiB of
// output at a time, and the row encoder's over the rows into a buffer that holds
// all of their units; no file, no result block.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "buffered_file.h"
#include "cpu_features.h"
#include "pcx_layout.h"
#include "pictures.h"
#include "row_encoder.h"
#include "unit_loops.h"

namespace {

constexpr int64_t kPixels = int64_t{kBenchWidth} * kBenchHeight;

// Set when a call fails, so that a run with a failed call fails too.
bool failed = false;

void Fail(benchmark::State& state, const char* why) {
  state.SkipWithError(why);
  failed = true;
}

void BM_Decode(benchmark::State& state, DPDecodeFunction decode, const std::string& path) {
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

// The other work between encodes: 64 MiB read and written through the caches, four
// times the bitmap, as the peers' calls between ours in compare.py. memset would not
// do: glibc writes a block this large with rep stosb, which left the bitmap in the
// caches.
constexpr size_t kOtherWorkBytes = 64 << 20;

// Each encode makes a new file: replacing one costs the file system more (ext4, for
// one, then writes the new data out at once), whichever program writes it. With
// `afterOtherWork`, other work runs before each encode, untimed.
void BM_Encode(benchmark::State& state, DPEncodeFunction encode, PluginImage image, const std::string& path,
               bool afterOtherWork) {
  std::vector<uint64_t> other(afterOtherWork ? kOtherWorkBytes / sizeof(uint64_t) : 0);
  for (auto _ : state) {
    state.PauseTiming();
    remove(path.c_str());
    for (uint64_t& word : other) ++word;
    benchmark::DoNotOptimize(other.data());
    benchmark::ClobberMemory();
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

struct DecodeLoop {
  const char* name;
  CpuFeatures cpu;
};

// The image data of `file`, in a read buffer with the slack the loops read.
Bytes ImageData(const Bytes& file) {
  Bytes data(file.begin() + pcx::kHeaderSize, file.end() - pcx::kTrailerSize);
  data.resize(data.size() + kInputSlack);
  return data;
}

void BM_DecodeLoop(benchmark::State& state, CpuFeatures cpu, const Bytes* data) {
  constexpr uint32_t kPiece = 16 * 1024;
  const uint32_t size = static_cast<uint32_t>(data->size() - kInputSlack);
  Bytes buffer(*data), out(kPiece + kOutputSlack);
  uint64_t decoded = 0;
  for (auto _ : state) {
    BufferedReader reader;
    StartReader(&reader, nullptr, buffer.data(), static_cast<uint32_t>(buffer.size()));
    reader.end = size;
    // Pieces as the decoder takes them, up to the last few units, which the
    // loops leave for the reader's byte by byte path.
    for (uint32_t carried = 0;;) {
      const uint32_t produced = DecodeBufferedUnits(cpu, &reader, out.data(), carried, kPiece, kPiece + kOutputSlack);
      decoded += produced < kPiece ? produced : kPiece;
      if (produced < kPiece) break;
      carried = produced - kPiece;
      memmove(out.data(), out.data() + kPiece, carried);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(decoded));
}

struct EncodeLoop {
  const char* name;
  UnitLoop loop;
};

void BM_EncodeLoop(benchmark::State& state, UnitLoop loop, const Bytes* pixels) {
  Bytes buffer(2 * pixels->size());
  for (auto _ : state) {
    BufferedWriter writer;
    StartWriter(&writer, nullptr, buffer.data(), static_cast<uint32_t>(buffer.size()));
    for (uint32_t y = 0; y < kBenchHeight; ++y) {
      EncodeRow(pixels->data() + size_t{y} * kBenchWidth, static_cast<int32_t>(kBenchWidth), loop, &writer);
    }
    benchmark::DoNotOptimize(buffer.data());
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

  // The loops of this processor, the plain ones first.
  const CpuFeatures has = DetectCpuFeatures();
  std::vector<DecodeLoop> decodeLoops = {{"plain", {false, false, false}}};
  std::vector<EncodeLoop> encodeLoops = {{"plain", UnitLoop::kPlain}};
  if (has.sse2) decodeLoops.push_back({"sse2", {true, false, false}});
  if (has.ssse3) {
    decodeLoops.push_back({"ssse3", {true, true, false}});
    encodeLoops.push_back({"ssse3", UnitLoop::kVector});
  }
  if (has.avx2) {
    decodeLoops.push_back({"avx2", {true, true, true}});
    encodeLoops.push_back({"avx2", UnitLoop::kVectorAvx2});
  }
  std::vector<Bytes> imageData, pixels;
  for (size_t i = 0; ready && i < paths.size(); ++i) {
    Picture picture = MakePicture(kPictureKinds[i].kind, kBenchWidth, kBenchHeight);
    imageData.push_back(ImageData(PictureFile(picture)));
    pixels.push_back(std::move(picture.pixels));
  }

  if (ready) {
    benchmark::RegisterBenchmark("memcpy", BM_Memcpy)->UseRealTime();
    for (size_t i = 0; i < paths.size(); ++i) {
      std::string name = kPictureKinds[i].name;
      benchmark::RegisterBenchmark(("decode/" + name).c_str(), BM_Decode, decoder.decode, paths[i])->UseRealTime();
      benchmark::RegisterBenchmark(("encode/" + name).c_str(), BM_Encode, encoder.encode, decoded[i], written, false)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("encode_after_other_work/" + name).c_str(), BM_Encode, encoder.encode, decoded[i],
                                   written, true)
          ->UseRealTime();
    }
    for (size_t i = 0; i < paths.size(); ++i) {
      std::string name = kPictureKinds[i].name;
      for (const DecodeLoop& loop : decodeLoops) {
        benchmark::RegisterBenchmark(("loop/decode/" + std::string(loop.name) + "/" + name).c_str(), BM_DecodeLoop,
                                     loop.cpu, &imageData[i])
            ->UseRealTime();
      }
      for (const EncodeLoop& loop : encodeLoops) {
        benchmark::RegisterBenchmark(("loop/encode/" + std::string(loop.name) + "/" + name).c_str(), BM_EncodeLoop,
                                     loop.loop, &pixels[i])
            ->UseRealTime();
      }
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
