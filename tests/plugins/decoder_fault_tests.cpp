// picload linked with the fault-injecting platform layer: every fallible call of
// a decode is made to fail in turn, and nothing may be left behind.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap_layout.h"
#include "fault_platform.h"
#include "pcx_layout.h"
#include "platform.h"
#include "plugin.h"
#include "test_support.h"

namespace {

void ReleaseTable(PluginWord table) { GlobalFree(reinterpret_cast<HGLOBAL>(table)); }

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

size_t ResultBlockSize(const FaultCase& c) { return bmp::kRowsOffset + c.rowsSize; }

// Where the last decode first asked for the result block among its fallible
// calls: a decode asks for it up front, and once more at the end if that failed.
unsigned UpFrontBlockCall(size_t blockSize) {
  const std::vector<FailedCall>& log = FallibleCallLog();
  for (unsigned i = 0; i < log.size(); ++i) {
    if (log[i].function == "GlobalAlloc" && log[i].size == blockSize) return i;
  }
  ADD_FAILURE() << "no request for the result block";
  return 0;
}

// Decodes with the given calls failing; the decode must succeed.
Bytes DecodeRowsWithFaults(const char* path, const std::vector<unsigned>& faults, size_t blockSize) {
  ResetFaults();
  for (unsigned fault : faults) ArmFault(fault);
  GuardedImage guarded = FilledGuardedImage(0x100);
  if (DPDecode(path, &guarded.image) != 1) {
    ADD_FAILURE() << "not decoded";
    return {};
  }
  EXPECT_EQ(OpenHandles(), 0);
  EXPECT_EQ(LiveHeaps(), 0);
  EXPECT_EQ(LiveGlobalBlocks(), 3u);
  const PluginImage& image = guarded.image;
  EXPECT_EQ(GlobalBlockSize(reinterpret_cast<void*>(image.headerTable)), sizeof(PluginWord));
  EXPECT_EQ(GlobalBlockSize(reinterpret_cast<void*>(image.bitsTable)), sizeof(PluginWord));
  EXPECT_EQ(GlobalBlockSize(HandedOver(image).block), blockSize);
  Bytes rows = DecodedRows(image);
  ReleaseWithGlobalFree(image);
  EXPECT_EQ(LiveGlobalBlocks(), 0u);
  return rows;
}

// Decodes with the given calls failing; the decode must fail and leave nothing
// behind but, when the result block was refused at the end, the two empty tables
// in the record.
void ExpectRejectedWithFaults(const char* path, const std::vector<unsigned>& faults, size_t blockSize,
                              unsigned upFront) {
  ResetFaults();
  for (unsigned fault : faults) ArmFault(fault);
  GuardedImage guarded = FilledGuardedImage(0x200);
  const GuardedImage before = guarded;
  EXPECT_EQ(DPDecode(path, &guarded.image), 0);
  FailedCall failed = LastFailedCall();
  unsigned last = faults.empty() ? ~0u : faults.back();
  SCOPED_TRACE("call " + std::to_string(last) + ": " + failed.function);
  EXPECT_EQ(OpenHandles(), 0);
  EXPECT_EQ(LiveHeaps(), 0);
  bool resultBlock = last != upFront && failed.function == "GlobalAlloc" && failed.size == blockSize;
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

class DecoderFaultTest : public ::testing::TestWithParam<FaultCase> {};

// The picture goes straight into the result block; when that cannot be had up
// front, into scratch memory and then into the block asked for again.
TEST_P(DecoderFaultTest, BothPathsGiveTheSameBlocksAndLeaveNothingOpen) {
  TempFile file(GetParam().file);
  const size_t blockSize = ResultBlockSize(GetParam());
  Bytes direct = DecodeRowsWithFaults(file.path(), {}, blockSize);
  unsigned upFront = UpFrontBlockCall(blockSize);
  EXPECT_EQ(DecodeRowsWithFaults(file.path(), {upFront}, blockSize), direct);
  EXPECT_EQ(LastFailedCall().size, blockSize);
}

TEST_P(DecoderFaultTest, EveryFailingCallOfEitherPathRejectsAndReleasesEverything) {
  TempFile file(GetParam().file);
  const size_t blockSize = ResultBlockSize(GetParam());
  DecodeRowsWithFaults(file.path(), {}, blockSize);
  const unsigned directCalls = FallibleCalls();
  const unsigned upFront = UpFrontBlockCall(blockSize);
  DecodeRowsWithFaults(file.path(), {upFront}, blockSize);
  const unsigned scratchCalls = FallibleCalls();

  for (unsigned fail = 0; fail < directCalls; ++fail) {
    if (fail != upFront) ExpectRejectedWithFaults(file.path(), {fail}, blockSize, upFront);
  }
  for (unsigned fail = upFront + 1; fail < scratchCalls; ++fail) {
    ExpectRejectedWithFaults(file.path(), {upFront, fail}, blockSize, upFront);
  }
}

// A picture larger than one read, so that refills fail too.
Bytes LargeFile() {
  const uint32_t width = 301, height = 400;
  Bytes pixels(size_t{width} * height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  return PcxFile(PcxHeader(width - 1, height - 1, 1, width), RunLengthCode(pixels, width, height), TestPalette());
}

const FaultCase kFaultCases[] = {
    {"small", PcxFile(PcxHeader(2, 1, 1, 4), {0x11, 0x22, 0x33, 0x44, 0xC2, 0x55, 0x66, 0x77}, TestPalette()), 8},
    {"width0", PcxFile(PcxHeader(65535, 1, 1, 4), {1, 2, 3, 4, 5, 6, 7, 8}, TestPalette()), 0},
    {"height0", PcxFile(PcxHeader(2, 65535, 1, 4), {}, TestPalette()), 0},
    {"large", LargeFile(), size_t{304} * 400},
};

INSTANTIATE_TEST_SUITE_P(Files, DecoderFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.what); });

// Files that pass every check up to their image data and fail later: the result
// block, or the scratch memory when the block cannot be had up front, is released
// and the record stays as it was.
TEST(DecoderRefusalTest, LateRefusalsLeaveNothingOnEitherPath) {
  const Bytes good = LargeFile();
  const size_t blockSize = bmp::kRowsOffset + size_t{304} * 400;
  const size_t marker = good.size() - pcx::kTrailerSize;
  Bytes wrongMarker = good;
  wrongMarker[marker] = pcx::kPaletteMarker + 1;
  const struct {
    const char* why;
    Bytes file;
  } cases[] = {
      {"image data cut short", Bytes(good.begin(), good.begin() + ptrdiff_t(marker / 2))},
      {"no marker", Bytes(good.begin(), good.begin() + ptrdiff_t(marker))},
      {"marker 13", wrongMarker},
      {"palette cut short", Bytes(good.begin(), good.end() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempFile file(c.file);
    ExpectRejectedWithFaults(file.path(), {}, blockSize, ~0u);
    const unsigned upFront = UpFrontBlockCall(blockSize);
    ExpectRejectedWithFaults(file.path(), {upFront}, blockSize, upFront);
  }
}

}  // namespace
