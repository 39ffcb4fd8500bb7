// The row encoder's loops called directly, natively and under Wine: every line must
// become the units of the reference coder, byte for byte, with the same result,
// whatever the writer's buffer and wherever it fills.
#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder_lines.h"
#include "encoder_row_support.h"

namespace {

std::vector<Line> LinesOfEveryStepEdgeWidth() {
  std::vector<Line> lines;
  for (uint32_t width : StepEdgeWidths()) {
    std::vector<Line> ofWidth = StepEdgeLines(width);
    lines.insert(lines.end(), ofWidth.begin(), ofWidth.end());
  }
  return lines;
}

// Lines of lone pixels, short runs and runs longer than 63.
std::vector<Line> RandomLines() {
  std::mt19937 random(17);
  std::vector<Line> lines;
  for (int n = 0; n < 200; ++n) {
    Bytes row(random() % 400 + 1);
    const uint32_t repeat = n % 3 == 0 ? 0 : n % 3 == 1 ? 75 : 99;
    for (size_t i = 0; i < row.size(); ++i) {
      row[i] = i > 0 && random() % 100 < repeat ? row[i - 1] : static_cast<uint8_t>(0xB0 + random() % 32);
    }
    lines.push_back({"random line " + std::to_string(n), row});
  }
  return lines;
}

// Buffers that fill at every point of a step, also around the 16 and 64 bytes
// that the plain and the vector loop want free before they store units straight
// into the buffer.
const uint32_t kCapacities[] = {1, 7, 16, 17, 18, 31, 47, 64, 65, 66, 67, 64 * 1024};

void ExpectReferenceUnits(const std::vector<Line>& lines) {
  for (UnitLoop loop : LoopsOfThisProcessor()) {
    for (uint32_t capacity : kCapacities) {
      SCOPED_TRACE(std::string(LoopName(loop)) + ", buffer of " + std::to_string(capacity));
      WriterOnFile file(capacity);
      Bytes want;
      for (const Line& line : lines) {
        const uint32_t width = static_cast<uint32_t>(line.pixels.size());
        const Bytes units = RunLengthCode(line.pixels, width, 1);
        want.insert(want.end(), units.begin(), units.end());
        ASSERT_EQ(EncodeRow(line.pixels.data(), static_cast<int32_t>(width), loop, file.writer()),
                  static_cast<int32_t>(units.size()))
            << line.what;
      }
      ASSERT_TRUE(FlushWriter(file.writer()));
      const Bytes have = file.Written();
      ASSERT_EQ(have.size(), want.size());
      // Name the first line whose units differ.
      size_t at = 0;
      for (const Line& line : lines) {
        const Bytes units = RunLengthCode(line.pixels, static_cast<uint32_t>(line.pixels.size()), 1);
        ASSERT_EQ(Bytes(have.begin() + at, have.begin() + at + units.size()), units) << line.what;
        at += units.size();
      }
    }
  }
}

TEST(UnitLoops, CodeLinesAtTheEdgesOfAStepLikeTheReference) { ExpectReferenceUnits(LinesOfEveryStepEdgeWidth()); }

TEST(UnitLoops, CodeRandomLinesLikeTheReference) { ExpectReferenceUnits(RandomLines()); }

}  // namespace
