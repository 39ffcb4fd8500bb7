// Many calls at once, as a host with several threads makes them: every call must
// give exactly what the same call gives alone.
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap_layout.h"
#include "bytes.h"
#include "test_support.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 40;

// What one decode hands over, as bytes: header, palette and rows.
Bytes ResultBlock(const PluginImage& image) {
  const uint8_t* block = HandedOver(image).block;
  uint64_t rowsSize = bmp::RowStride(Get32le(block + bmp::biWidth)) * Get32le(block + bmp::biHeight);
  return Bytes(block, block + bmp::kRowsOffset + rowsSize);
}

// Decodes `path` and compares the result with `want`; returns what went wrong, if anything.
std::string DecodeAndCompare(const LoadedPlugin& picload, const char* path, const Bytes& want) {
  PluginImage image = {};
  if (picload.decode(path, &image) != 1) return std::string("rejected ") + path;
  bool same = ResultBlock(image) == want;
  ReleaseDecoded(image);
  return same ? "" : std::string("wrong result for ") + path;
}

// Encodes `picture` to `path` and compares the file with `want`.
std::string EncodeAndCompare(const LoadedPlugin& picsave, HostPicture* picture, const std::string& path,
                             const Bytes& want) {
  if (picsave.encode(path.c_str(), picture->record()) != 1) return "encode failed for " + path;
  return ReadWholeFile(path.c_str()) == want ? "" : "wrong file " + path;
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picload_ = LoadOrFail("picload");
    picsave_ = LoadOrFail("picsave");
    std::mt19937 random(11);
    for (int i = 0; i < kThreads; ++i) {
      // Each picture differs in size, runs and stride. Its file is what an encode of
      // it must give and a decode must read back.
      uint32_t width = 1 + 37 * static_cast<uint32_t>(i), height = 1 + 13 * static_cast<uint32_t>(i);
      Bytes pixels = RandomPixels(size_t{width} * height, 6 * i, &random);
      contents_.push_back(ExpectedPcx(pixels, width, height, TestPalette()));
      files_.push_back(std::make_unique<TempFile>(contents_.back()));
      pictures_.push_back(std::make_unique<HostPicture>(pixels, width, height, TestPalette()));

      // What a lone decode gives, checked against the picture itself.
      PluginImage image = {};
      ASSERT_EQ(picload_.decode(files_.back()->path(), &image), 1);
      decoded_.push_back(ResultBlock(image));
      ReleaseDecoded(image);
      ASSERT_EQ(Bytes(decoded_.back().begin() + bmp::kRowsOffset, decoded_.back().end()),
                BottomUpRows(pixels, width, height));
    }
  }
  void TearDown() override {
    UnloadPlugin(&picload_);
    UnloadPlugin(&picsave_);
  }

  LoadedPlugin picload_;
  LoadedPlugin picsave_;
  std::vector<Bytes> contents_;
  std::vector<std::unique_ptr<TempFile>> files_;
  std::vector<Bytes> decoded_;
  std::vector<std::unique_ptr<HostPicture>> pictures_;
};

TEST_F(ConcurrencyTest, SixteenThreadsDecodeAndEncodeAtOnce) {
  TempDir folder;
  std::vector<std::string> faults(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &faults, &folder] {
      // Each thread writes a file of its own. Each round moves every thread to the
      // next picture, so a file or a host picture is sometimes read by two threads
      // at once and most of the time by one.
      const std::string target = folder.File("thread" + std::to_string(t) + ".pcx");
      for (int round = 0; round < kRounds && faults[t].empty(); ++round) {
        size_t i = static_cast<size_t>(t + round) % files_.size();
        faults[t] = DecodeAndCompare(picload_, files_[i]->path(), decoded_[i]);
        if (faults[t].empty()) faults[t] = EncodeAndCompare(picsave_, pictures_[i].get(), target, contents_[i]);
        if (faults[t].empty()) faults[t] = DecodeAndCompare(picload_, target.c_str(), decoded_[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], "") << "thread " << t;
  EXPECT_EQ(folder.Names().size(), size_t{kThreads}) << "temporary files left behind";
}

}  // namespace
