// Many calls at once, as a host with several threads makes them: every call must
// give exactly what the same call gives alone.
#include <string.h>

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

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    picload_ = LoadOrFail("picload");
    std::mt19937 random(11);
    for (int i = 0; i < kThreads; ++i) {
      // Each file differs in size, runs and stride.
      uint32_t width = 1 + 37 * static_cast<uint32_t>(i), height = 1 + 13 * static_cast<uint32_t>(i);
      Bytes pixels = RandomPixels(size_t{width} * height, 6 * i, &random);
      files_.push_back(std::make_unique<TempFile>(ExpectedPcx(pixels, width, height, TestPalette())));

      // What a lone decode gives, checked against the picture itself.
      PluginImage image = {};
      ASSERT_EQ(picload_.decode(files_.back()->path(), &image), 1);
      decoded_.push_back(ResultBlock(image));
      ReleaseDecoded(image);
      ASSERT_EQ(Bytes(decoded_.back().begin() + bmp::kRowsOffset, decoded_.back().end()),
                BottomUpRows(pixels, width, height));
    }
  }
  void TearDown() override { UnloadPlugin(&picload_); }

  LoadedPlugin picload_;
  std::vector<std::unique_ptr<TempFile>> files_;
  std::vector<Bytes> decoded_;
};

TEST_F(ConcurrencyTest, SixteenThreadsDecodeAtOnce) {
  std::vector<std::string> faults(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &faults] {
      // Each round moves every thread to the next file, so a file is sometimes
      // read by two threads at once and most of the time by one.
      for (int round = 0; round < kRounds && faults[t].empty(); ++round) {
        size_t i = static_cast<size_t>(t + round) % files_.size();
        faults[t] = DecodeAndCompare(picload_, files_[i]->path(), decoded_[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], "") << "thread " << t;
}

}  // namespace
