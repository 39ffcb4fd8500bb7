// The decoder's unit loops called directly: each loop this processor can run,
// from the same places in the same streams, must give what a plain walk of the
// units gives, within the bounds the loops promise.
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoder_unit_streams.h"
#include "pcx_layout.h"
#include "unit_loops.h"

namespace {

struct Loop {
  const char* name;
  CpuFeatures cpu;
};

std::vector<Loop> LoopsOfThisProcessor() {
  CpuFeatures has = DetectCpuFeatures();
  std::vector<Loop> loops = {{"plain", {false, false, false}}};
  if (has.sse2) loops.push_back({"sse2", {true, false, false}});
  if (has.ssse3) loops.push_back({"ssse3", {true, true, false}});
  if (has.avx2) loops.push_back({"avx2", {true, true, true}});
  return loops;
}

// The offsets of the units of `units` that start before `limit`, and the end of
// the units when it comes before `limit`.
std::vector<size_t> UnitStarts(const Bytes& units, size_t limit) {
  std::vector<size_t> starts;
  size_t at = 0;
  for (; at < limit && at < units.size(); at += pcx::IsCountByte(units[at]) ? 2 : 1) starts.push_back(at);
  if (at < limit) starts.push_back(at);
  return starts;
}

// What the units from `from` up to `to` decode to, one unit after another.
Bytes WalkUnits(const Bytes& units, size_t from, size_t to) {
  Bytes decoded;
  while (from < to) {
    uint8_t count = 1, value = units[from++];
    if (pcx::IsCountByte(value)) {
      count = value & pcx::kCountMask;
      value = units[from++];
    }
    decoded.insert(decoded.end(), count, value);
  }
  return decoded;
}

constexpr uint8_t kGuard = 0xEE;

// Runs `loop` on the buffered data units[from, end) with output already at
// `produced`, and checks what it did against a plain walk. Without a limit the
// output has the full slack past stop.
void CheckLoop(const Loop& loop, const Bytes& units, size_t from, size_t end, uint32_t produced, uint32_t stop,
               uint32_t limit = 0) {
  const bool roomy = limit == 0;
  if (roomy) limit = stop + kOutputSlack;
  SCOPED_TRACE(std::string(loop.name) + ": from " + std::to_string(from) + " to " + std::to_string(end) +
               ", produced " + std::to_string(produced) + ", stop " + std::to_string(stop) + ", limit " +
               std::to_string(limit));
  // The read buffer ends right after the slack that the loops may read, so that
  // a sanitizer sees any read beyond it.
  Bytes buffer(units.begin(), units.begin() + ptrdiff_t(end));
  buffer.resize(end + kInputSlack, kGuard);
  BufferedReader reader;
  StartReader(&reader, nullptr, buffer.data(), static_cast<uint32_t>(buffer.size()));
  reader.next = static_cast<uint32_t>(from);
  reader.end = static_cast<uint32_t>(end);
  Bytes out(size_t{limit} + 64, kGuard);

  uint32_t result = DecodeBufferedUnits(loop.cpu, &reader, out.data(), produced, stop, limit);

  size_t next = reader.next;
  ASSERT_LE(next, end);
  std::vector<size_t> starts = UnitStarts(units, next + 1);
  ASSERT_TRUE(!starts.empty() && starts.back() == next) << "next " << next << " is not the start of a unit";
  Bytes want = WalkUnits(units, from, next);
  ASSERT_EQ(result, produced + want.size());
  EXPECT_EQ(Bytes(out.begin() + produced, out.begin() + result), want);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), Bytes(produced, kGuard)) << "wrote before produced";
  EXPECT_EQ(Bytes(out.begin() + limit, out.end()), Bytes(64, kGuard)) << "wrote at or past the limit";
  if (produced >= stop) {
    EXPECT_EQ(next, from) << "a step past stop";
  } else if (roomy) {
    EXPECT_LT(result, stop + kMostStepOutput);
    EXPECT_TRUE(result >= stop || end - next <= kBlockSize) << "stopped early, at " << next;
  } else {
    EXPECT_TRUE(result >= stop || end - next <= kBlockSize || limit - result < kRoomLeft)
        << "stopped early, at " << next;
  }
}

struct StreamKind {
  const char* what;
  std::function<void(UnitStream*, std::mt19937*)> append;  // appends a few units
};

uint8_t High(std::mt19937* random) { return static_cast<uint8_t>(pcx::kCountFlag | (*random)() % 64); }

const StreamKind kStreamKinds[] = {
    {"every kind", [](UnitStream* s, std::mt19937* r) { AppendMixedUnits(s, 64, r); }},
    {"only bytes of 0xC0 and above",
     [](UnitStream* s, std::mt19937* r) { AppendUnit(s, static_cast<uint8_t>((*r)() % 4), High(r)); }},
    {"lone pixels of 0xC0 and above among literals",
     [](UnitStream* s, std::mt19937* r) {
       AppendUnit(s, 1, (*r)() % 3 ? High(r) : static_cast<uint8_t>((*r)() % pcx::kCountFlag));
     }},
    {"long runs between literals",
     [](UnitStream* s, std::mt19937* r) {
       AppendUnit(s, static_cast<uint8_t>(17 + (*r)() % 47), static_cast<uint8_t>((*r)()));
       for (uint32_t n = (*r)() % 3; n > 0; --n) AppendUnit(s, 1, static_cast<uint8_t>((*r)() % pcx::kCountFlag));
     }},
    {"long stretches of literals",
     [](UnitStream* s, std::mt19937* r) {
       for (uint32_t n = (*r)() % 100; n > 0; --n) AppendUnit(s, 1, static_cast<uint8_t>((*r)() % pcx::kCountFlag));
       AppendUnit(s, static_cast<uint8_t>((*r)() % 64), High(r));
     }},
};

TEST(UnitLoopTest, EveryLoopDecodesAsAPlainWalkDoes) {
  std::mt19937 random(19);
  for (const StreamKind& kind : kStreamKinds) {
    SCOPED_TRACE(kind.what);
    UnitStream stream;
    while (stream.units.size() < 3000) kind.append(&stream, &random);
    // Room for a step or two, for many, and for more than all the units give.
    const uint32_t plenty = static_cast<uint32_t>(stream.decoded.size() + 1);
    for (size_t from : UnitStarts(stream.units, 70)) {
      ASSERT_LT(from, stream.units.size());
      for (const Loop& loop : LoopsOfThisProcessor()) {
        // All the data, cuts that may leave a unit straddling the end, and a few
        // bytes past `from`.
        for (size_t end : {stream.units.size(), from + 1001, from + 70, from + 64, from + 63, from + 3}) {
          for (uint32_t stop : {1u, 100u, 3000u, plenty}) CheckLoop(loop, stream.units, from, end, 0, stop);
        }
        CheckLoop(loop, stream.units, from, stream.units.size(), 500, 400);
        CheckLoop(loop, stream.units, from, stream.units.size(), 500, 2000);
        // Output straight into a row: the stores must stay below its end, however
        // near to it the units start.
        for (uint32_t limit : {1u, 70u, 128u, 129u, 700u, 2200u}) {
          CheckLoop(loop, stream.units, from, stream.units.size(), 0, limit, limit);
          CheckLoop(loop, stream.units, from, stream.units.size(), limit / 2, limit, limit);
        }
      }
    }
  }
}

}  // namespace
