// picsave linked with the fault-injecting platform layer: the row encoder against
// refused writes, and every fallible call of an encode made to fail in turn.
#include <stdio.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "encoder_row_support.h"
#include "fault_platform.h"
#include "platform.h"
#include "plugin.h"
#include "temporary_name.h"

namespace {

TEST(RowEncoder, ARefusedWriteEndsTheScanLine) {
  // Units C3 01, 02 and C2 03: five writes of one byte.
  const Bytes row = {0x01, 0x01, 0x01, 0x02, 0x03, 0x03};
  const Bytes units = {0xC3, 0x01, 0x02, 0xC2, 0x03};
  for (UnitLoop loop : LoopsOfThisProcessor()) {
    SCOPED_TRACE(LoopName(loop));
    for (unsigned refused = 0; refused < units.size(); ++refused) {
      WriterOnFile file(1);
      ResetFaults();
      ArmFault(refused);
      EXPECT_EQ(EncodeRow(row.data(), static_cast<int32_t>(row.size()), loop, file.writer()), 0) << "write " << refused;
      EXPECT_EQ(FallibleCalls(), refused + 1) << "nothing is written after the refusal";
      EXPECT_EQ(file.Written(), Bytes(units.begin(), units.begin() + refused)) << "write " << refused;
      EXPECT_EQ(EncodeRow(row.data(), static_cast<int32_t>(row.size()), loop, file.writer()), 0) << "a later line";
      EXPECT_EQ(FallibleCalls(), refused + 1) << "nothing is written for a later line";
      EXPECT_FALSE(FlushWriter(file.writer())) << "the refusal is remembered";
    }
  }
}

TEST(RowEncoder, ARefusedFlushInsideALongLineEndsIt) {
  // A line of lone pixels and short runs whose units fill a buffer of 40 bytes
  // many times over, at every offset of the vector loop's steps.
  std::mt19937 random(23);
  const Bytes row = RandomPixels(3000, 30, &random);
  const Bytes units = RunLengthCode(row, static_cast<uint32_t>(row.size()), 1);
  const uint32_t capacity = 40;
  for (UnitLoop loop : LoopsOfThisProcessor()) {
    SCOPED_TRACE(LoopName(loop));
    for (unsigned refused = 0; refused < units.size() / capacity; ++refused) {
      WriterOnFile file(capacity);
      ResetFaults();
      ArmFault(refused);
      EXPECT_EQ(EncodeRow(row.data(), static_cast<int32_t>(row.size()), loop, file.writer()), 0) << "flush " << refused;
      EXPECT_EQ(FallibleCalls(), refused + 1) << "flush " << refused;
      EXPECT_EQ(file.Written(), Bytes(units.begin(), units.begin() + ptrdiff_t(size_t{refused} * capacity)))
          << "flush " << refused;
    }
  }
}

TEST(RowEncoder, WriteUnitRefusals) {
  const struct {
    uint8_t value, count;
    unsigned refused;
    Bytes left;
  } cases[] = {
      {0x05, 1, 0, {}},
      {0xC5, 1, 0, {}},
      {0xC5, 1, 1, {0xC1}},  // the count byte stays in the file
      {0x05, 63, 1, {0xFF}},
  };
  for (const auto& c : cases) {
    WriterOnFile file(1);
    ResetFaults();
    ArmFault(c.refused);
    EXPECT_EQ(WriteUnit(c.value, c.count, file.writer()), 0);
    EXPECT_EQ(file.Written(), c.left);
  }
}

TEST(RowEncoder, NothingToWriteGivesZero) {
  WriterOnFile file(1);
  const uint8_t row[] = {0x44};
  ResetFaults();
  EXPECT_EQ(WriteUnit(0x44, 0, file.writer()), 0);
  for (UnitLoop loop : LoopsOfThisProcessor()) {
    EXPECT_EQ(EncodeRow(row, 0, loop, file.writer()), 0) << LoopName(loop);
    EXPECT_EQ(EncodeRow(row, -1, loop, file.writer()), 0) << LoopName(loop);
    EXPECT_EQ(EncodeRow(row, INT32_MIN, loop, file.writer()), 0) << LoopName(loop);
  }
  EXPECT_EQ(FallibleCalls(), 0u);
  EXPECT_TRUE(file.Written().empty());
}

// Encodes into `target` with nothing armed and returns the number of fallible calls.
unsigned CountCalls(const std::string& target, HostPicture* picture) {
  ResetFaults();
  EXPECT_EQ(DPEncode(target.c_str(), picture->record()), 1);
  unsigned calls = FallibleCalls();
  remove(target.c_str());
  return calls;
}

// The same over an existing file, which stays.
unsigned CountCallsOverAFile(const std::string& target, HostPicture* picture, const Bytes& old) {
  WriteWholeFile(target.c_str(), old);
  ResetFaults();
  EXPECT_EQ(DPEncode(target.c_str(), picture->record()), 1);
  return FallibleCalls();
}

struct Picture {
  const char* what;
  uint32_t width, height;
};

void PrintTo(const Picture& p, std::ostream* out) { *out << p.what; }

Bytes PixelsOf(const Picture& p) {
  Bytes pixels(size_t{p.width} * p.height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  return pixels;
}

class EncoderFaultTest : public ::testing::TestWithParam<Picture> {};

TEST_P(EncoderFaultTest, EveryFailingCallKeepsTheTargetAndLeavesNothing) {
  const Picture& p = GetParam();
  Bytes pixels = PixelsOf(p);
  HostPicture picture(pixels, p.width, p.height, TestPalette());
  const Bytes want = ExpectedPcx(pixels, p.width, p.height, TestPalette());
  const Bytes old = {'o', 'l', 'd', 0x0A};
  TempDir folder;
  std::string target = folder.File("target.pcx");

  std::set<size_t> blocks;
  std::set<std::string> failedOverAFile;
  for (bool existing : {false, true}) {
    unsigned calls = existing ? CountCallsOverAFile(target, &picture, old) : CountCalls(target, &picture);
    for (unsigned fail = 0; fail < calls; ++fail) {
      if (existing) WriteWholeFile(target.c_str(), old);
      ResetFaults();
      ArmFault(fail);
      int32_t result = DPEncode(target.c_str(), picture.record());
      FailedCall failed = LastFailedCall();
      SCOPED_TRACE("call " + std::to_string(fail) + ": " + failed.function + (existing ? " over a file" : ""));
      EXPECT_EQ(OpenHandles(), 0);
      EXPECT_EQ(LiveGlobalBlocks(), 0u);
      if (failed.function == "GlobalAlloc") blocks.insert(failed.size);
      if (existing) failedOverAFile.insert(failed.function);
      if (failed.function == "GetFullPathNameA" || failed.function == "CreateFileA") {
        // No temporary file: a new name is written directly, and that works; a
        // file that is there is never written over in place, and stays.
        EXPECT_EQ(result, existing ? 0 : 1);
        EXPECT_EQ(ReadWholeFile(target.c_str()), existing ? old : want);
      } else if (failed.function == "GetFileAttributesA") {
        // A target not found is replaced as a new name would be, unflushed.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(ReadWholeFile(target.c_str()), want);
      } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(FileExists(target.c_str()), existing);
        if (existing) {
          EXPECT_EQ(ReadWholeFile(target.c_str()), old);
        }
      }
      bool left = FileExists(target.c_str());
      EXPECT_EQ(folder.Names(), left ? std::vector<std::string>{"target.pcx"} : std::vector<std::string>{});
      remove(target.c_str());
    }
  }
  // The write buffer is the only block: the rows are coded from the host's bitmap.
  EXPECT_EQ(blocks, (std::set<size_t>{size_t{64} * 1024}));
  EXPECT_EQ(failedOverAFile.count("FlushFileBuffers"), 1u) << "a refused flush fails the save";
}

TEST_P(EncoderFaultTest, WritesAboutOneCallPerBuffer) {
  const Picture& p = GetParam();
  HostPicture picture(PixelsOf(p), p.width, p.height, TestPalette());
  TempDir folder;
  std::string target = folder.File("target.pcx");
  ResetFaults();
  ASSERT_EQ(DPEncode(target.c_str(), picture.record()), 1);
  size_t size = ReadWholeFile(target.c_str()).size();
  // One block, the folder's path, one open, one look-up of the target and one move
  // besides the writes.
  EXPECT_EQ(FallibleCalls(), 5 + (size + 65535) / 65536) << size << " bytes";
}

// The calls of a save to a new name and over a file, in order: over a file the
// temporary file is flushed before its move, and the move is written through.
TEST_P(EncoderFaultTest, AReplacingSaveFlushesBeforeTheMove) {
  const Picture& p = GetParam();
  HostPicture picture(PixelsOf(p), p.width, p.height, TestPalette());
  TempDir folder;
  std::string target = folder.File("target.pcx");
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over a file" : "a new name");
    ResetFaults();
    ASSERT_EQ(DPEncode(target.c_str(), picture.record()), 1);
    std::vector<std::string> have;
    for (const FailedCall& call : FallibleCallLog()) {
      have.push_back(call.function == "MoveFileExA" ? "MoveFileExA " + std::to_string(call.flags) : call.function);
    }
    size_t size = ReadWholeFile(target.c_str()).size();
    std::vector<std::string> want = {"GlobalAlloc", "GetFullPathNameA", "CreateFileA"};
    want.insert(want.end(), (size + 65535) / 65536, "WriteFile");
    want.push_back("GetFileAttributesA");
    if (existing) {
      want.push_back("FlushFileBuffers");
      want.push_back("MoveFileExA " + std::to_string(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    } else {
      want.push_back("MoveFileExA " + std::to_string(MOVEFILE_REPLACE_EXISTING));
    }
    EXPECT_EQ(have, want);
  }
}

const Picture kPictures[] = {
    {"small", 5, 3}, {"height0", 3, 0}, {"width1", 1, 40}, {"large", 301, 400},  // several write buffers
};

INSTANTIATE_TEST_SUITE_P(Pictures, EncoderFaultTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(EncoderFallback, WritingTheTargetDirectlyStopsAtTheRefusalAndLeavesNothing) {
  Bytes pixels = PixelsOf({"", 301, 400});
  HostPicture picture(pixels, 301, 400, TestPalette());
  TempDir folder;
  std::string target = FolderLeavingNoRoomForTemporaryNames(folder) + "a.pcx";
  ASSERT_LT(target.size(), 260u);
  unsigned calls = CountCalls(target, &picture);
  for (unsigned fail = 0; fail < calls; ++fail) {
    ResetFaults();
    ArmFault(fail);
    int32_t result = DPEncode(target.c_str(), picture.record());
    SCOPED_TRACE("call " + std::to_string(fail) + ": " + LastFailedCall().function);
    EXPECT_EQ(OpenHandles(), 0);
    EXPECT_EQ(LiveGlobalBlocks(), 0u);
    // The folder's path is asked for a temporary name that cannot fit anyway.
    if (LastFailedCall().function == "GetFullPathNameA") {
      EXPECT_EQ(result, 1);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_FALSE(FileExists(target.c_str())) << "a failed save to a new name leaves no file";
    }
    remove(target.c_str());
  }
}

std::string TemporaryName(const std::string& target, unsigned attempt) {
  char name[temporary::kNameLength + 1];
  temporary::WriteName(static_cast<uint32_t>(gettid()), attempt, name);
  return target.substr(0, target.rfind('/') + 1) + name;
}
TEST(EncoderTemporaryFile, ANameInUseIsSkipped) {
  Bytes pixels = PixelsOf({"", 7, 5});
  HostPicture picture(pixels, 7, 5, TestPalette());
  const Bytes want = ExpectedPcx(pixels, 7, 5, TestPalette());
  const Bytes stray = {'s', 't', 'r', 'a', 'y'};
  for (unsigned taken : {1u, 3u, 16u}) {
    TempDir folder;
    std::string target = folder.File("target.pcx");
    WriteWholeFile(target.c_str(), stray);
    for (unsigned attempt = 0; attempt < taken; ++attempt)
      WriteWholeFile(TemporaryName(target, attempt).c_str(), stray);
    ResetFaults();
    // With every name taken, the old target is kept rather than written over in place.
    bool nameLeft = taken < temporary::kAttempts;
    ASSERT_EQ(DPEncode(target.c_str(), picture.record()), nameLeft ? 1 : 0) << taken << " names taken";
    EXPECT_EQ(ReadWholeFile(target.c_str()), nameLeft ? want : stray);
    EXPECT_EQ(folder.Names().size(), 1 + taken) << "the files in the way stay";
    for (unsigned attempt = 0; attempt < taken; ++attempt) {
      EXPECT_EQ(ReadWholeFile(TemporaryName(target, attempt).c_str()), stray);
    }
    EXPECT_EQ(OpenHandles(), 0);
  }
}

}  // namespace
