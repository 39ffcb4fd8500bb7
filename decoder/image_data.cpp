#include "image_data.h"

#include <string.h>

#include "plugin.h"

namespace {

// One run-length unit: `count` pixels of `value`. A count byte 0xC0 gives count 0
// and still consumes its value byte. Returns 0 when the file ends or a read fails.
int32_t ReadRunUnit(uint8_t* value, uint8_t* count, BufferedReader* file) {
  uint8_t byte;
  *count = 1;
  if (!ReadByte(file, &byte)) return kDPFailure;
  if (pcx::IsCountByte(byte)) {
    *count = byte & pcx::kCountMask;
    if (!ReadByte(file, &byte)) return kDPFailure;
  }
  *value = byte;
  return kDPSuccess;
}

// Decodes units into the chunk until at least `want` bytes are there, and returns
// how many are: at most kRoomLeft more than want. `left` (at least want) is
// what remains of the image data: the loops store nothing past it, so that no
// unit after the one that reaches it is consumed and the trailer comes next; near
// it, units go through ReadRunUnit. Returns 0 when the file ends or a read fails
// first.
uint32_t DecodeAtLeast(CpuFeatures cpu, BufferedReader* reader, uint8_t* chunk, uint32_t want, uint32_t left) {
  const uint32_t limit = left - want >= kRoomLeft ? want + kRoomLeft : left;
  uint32_t produced = 0;
  while (produced < want) {
    produced = DecodeBufferedUnits(cpu, reader, chunk, produced, want, limit);
    if (produced >= want) break;
    uint8_t value, count;
    if (!ReadRunUnit(&value, &count, reader)) return 0;
    memset(chunk + produced, value, count);
    produced += count;
  }
  return produced;
}

// Where the next decoded byte goes: its scan line and its place in it.
struct LinePosition {
  uint32_t line;
  uint32_t column;
};

uint8_t* RowOf(const pcx::Geometry& g, uint8_t* rows, uint32_t line) {
  return rows + size_t{g.height - 1 - line} * g.stride;
}

// Puts `size` decoded bytes, which continue the image data at `at`, into the
// bottom-up rows: the first W bytes of each scan line into its row. Padding and
// further planes are dropped; the fill bytes keep the zeros they start with.
void PlaceDecoded(const uint8_t* decoded, uint32_t size, const pcx::Geometry& g, uint8_t* rows, LinePosition* at) {
  while (size > 0) {
    uint32_t take = g.scanLineLength - at->column < size ? g.scanLineLength - at->column : size;
    if (at->column < g.width) {
      uint32_t kept = g.width - at->column < take ? g.width - at->column : take;
      memcpy(RowOf(g, rows, at->line) + at->column, decoded, kept);
    }
    decoded += take;
    size -= take;
    at->column += take;
    if (at->column == g.scanLineLength) {
      at->column = 0;
      ++at->line;
    }
  }
}

}  // namespace

// Of a long line, as much as fits straight into its row, and then the rest of it
// (and what the last unit gives of the lines after) through the chunk; else a
// chunk at a time.
bool DecodeImage(CpuFeatures cpu, BufferedReader* reader, uint8_t* chunk, const pcx::Geometry& g, uint8_t* rows) {
  const bool direct = g.width >= kShortestDirectRow;
  LinePosition at = {0, 0};
  for (uint32_t placed = 0; placed < g.decodedSize;) {
    uint32_t want = g.decodedSize - placed;
    if (direct && at.column < g.width) {
      uint32_t column = DecodeBufferedUnits(cpu, reader, RowOf(g, rows, at.line), at.column, g.width, g.width);
      placed += column - at.column;
      at.column = column;
      if (at.column == g.scanLineLength) {
        at.column = 0;
        ++at.line;
        continue;
      }
      want = g.scanLineLength - at.column;
    }
    uint32_t left = g.decodedSize - placed;
    if (want > kChunkSize) want = kChunkSize;
    uint32_t produced = DecodeAtLeast(cpu, reader, chunk, want, left);
    if (produced == 0) return false;
    if (produced > left) produced = left;  // the last run's copies past T
    PlaceDecoded(chunk, produced, g, rows, &at);
    placed += produced;
  }
  return true;
}
