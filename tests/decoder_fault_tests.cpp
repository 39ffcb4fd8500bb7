// picload linked with the fault-injecting platform layer: every fallible call of
// a decode is made to fail in turn, and nothing may be left behind.
#include <string.h>

#include <gtest/gtest.h>

#include "bitmap_layout.h"
#include "fault_platform.h"
#include "platform.h"
#include "plugin.h"
#include "test_support.h"

namespace {

void ReleaseTable(PluginWord table) { GlobalFree(reinterpret_cast<HGLOBAL>(table)); }

// The handle of the picture's block is read out of the header table, so it must be freed before
// that table is. The entry of the bits table is not freed: a decode leaves three blocks in all,
// the two tables and one block that holds header, palette and rows together.
void ReleaseWithGlobalFree(const PluginImage& image) {
  GlobalFree(reinterpret_cast<HGLOBAL>(*reinterpret_cast<PluginWord*>(image.headerTable)));
  ReleaseTable(image.headerTable);
  ReleaseTable(image.bitsTable);
}

struct FaultCase {
  const char* what;
  Bytes file;
  size_t rowsSize;  // S * H
};

class DecoderFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The baseline for the failing runs below: file handles and private heaps are gone after a
// successful decode, and what remains is exactly what the host has to free, each block of the
// exact size.
TEST_P(DecoderFaultTest, SucceedsWithExactBlocksAndNothingLeftOpen) {
  TempFile file(GetParam().file);
  ResetFaults();
  GuardedImage guarded = FilledGuardedImage(0x100);
  ASSERT_EQ(DPDecode(file.path(), &guarded.image), 1);
  EXPECT_EQ(OpenHandles(), 0);
  EXPECT_EQ(LiveHeaps(), 0);
  EXPECT_EQ(LiveGlobalBlocks(), 3u);
  const PluginImage& image = guarded.image;
  EXPECT_EQ(GlobalBlockSize(reinterpret_cast<void*>(image.headerTable)), sizeof(PluginWord));
  EXPECT_EQ(GlobalBlockSize(reinterpret_cast<void*>(image.bitsTable)), sizeof(PluginWord));
  EXPECT_EQ(GlobalBlockSize(HandedOver(image).block), bmp::kRowsOffset + GetParam().rowsSize);
  ReleaseWithGlobalFree(image);
  EXPECT_EQ(LiveGlobalBlocks(), 0u);
}

// A first decode without faults counts the fallible calls; the loop then decodes the same file
// once per call with that one failing. This relies on a decode making the same calls in the same
// order each time.
TEST_P(DecoderFaultTest, EveryFailingCallRejectsAndReleasesEverything) {
  TempFile file(GetParam().file);
  ResetFaults();
  GuardedImage probe = FilledGuardedImage(0);
  ASSERT_EQ(DPDecode(file.path(), &probe.image), 1);
  unsigned calls = FallibleCalls();
  ReleaseWithGlobalFree(probe.image);

  for (unsigned fail = 0; fail < calls; ++fail) {
    ResetFaults();
    ArmFault(fail);
    GuardedImage guarded = FilledGuardedImage(0x200);
    // Copied after filling and before the decode, so that any byte written to the record or to its
    // guards shows up in the comparisons below.
    const GuardedImage before = guarded;
    EXPECT_EQ(DPDecode(file.path(), &guarded.image), 0) << "call " << fail;
    FailedCall failed = LastFailedCall();
    SCOPED_TRACE("call " + std::to_string(fail) + ": " + failed.function);
    EXPECT_EQ(OpenHandles(), 0);
    EXPECT_EQ(LiveHeaps(), 0);
    // The picture's block is recognised by its size, as the tables are also GlobalAlloc calls. It
    // is the one failure after which the record is expected to have changed; after any other it
    // must be untouched and no block may be left.
    bool resultBlock = failed.function == "GlobalAlloc" && failed.size == bmp::kRowsOffset + GetParam().rowsSize;
    if (resultBlock) {
      // The two tables stay with the host, empty, reachable through the record.
      const PluginImage& image = guarded.image;
      EXPECT_EQ(image.imageCount, 1u);
      EXPECT_EQ(LiveGlobalBlocks(), 2u);
      EXPECT_EQ(*reinterpret_cast<PluginWord*>(image.headerTable), 0u);
      EXPECT_EQ(*reinterpret_cast<PluginWord*>(image.bitsTable), 0u);
      EXPECT_EQ(image.param1, before.image.param1);
      EXPECT_EQ(guarded.before, before.before);
      EXPECT_EQ(guarded.after[0], before.after[0]);
      ReleaseTable(image.headerTable);
      ReleaseTable(image.bitsTable);
    } else {
      EXPECT_EQ(memcmp(&guarded, &before, sizeof guarded), 0) << "record changed";
      EXPECT_EQ(LiveGlobalBlocks(), 0u);
    }
  }
}

// A picture larger than one read, so that refills fail too.
Bytes LargeFile() {
  const uint32_t width = 301, height = 400;
  Bytes pixels(size_t{width} * height);
  // The byte is bits 13 to 20 of the product, so it is the same whether size_t has 32 or 64 bits;
  // i = 1 gives 187. Neighbours seldom match, which keeps the coded file long.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  return PcxFile(PcxHeader(width - 1, height - 1, 1, width), RunLengthCode(pixels, width, height), TestPalette());
}

// In "small", xmax 2 and ymax 1 make 3 x 2 pixels in lines of 4 bytes; 0xC2 0x55 stands for two
// bytes, so the data fills both lines, and the rows take 4 * 2 = 8 bytes. An xmax or ymax of 65535
// plus one is 0 in 16 bits, hence no rows, yet the decode must succeed. In "large", 301 pixels are
// padded to 304 a row.
const FaultCase kFaultCases[] = {
    {"small", PcxFile(PcxHeader(2, 1, 1, 4), {0x11, 0x22, 0x33, 0x44, 0xC2, 0x55, 0x66, 0x77}, TestPalette()), 8},
    {"width0", PcxFile(PcxHeader(65535, 1, 1, 4), {1, 2, 3, 4, 5, 6, 7, 8}, TestPalette()), 0},
    {"height0", PcxFile(PcxHeader(2, 65535, 1, 4), {}, TestPalette()), 0},
    {"large", LargeFile(), 304 * 400},
};

INSTANTIATE_TEST_SUITE_P(Files, DecoderFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
