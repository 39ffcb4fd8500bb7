#include "row_encoder.h"

#include <string.h>

#include "pcx_layout.h"

// A scan line is coded as greedy runs: from each position, the equal bytes that
// follow, at most 63, make one unit. That is the same sequence of units as
// counting byte by byte and cutting each run at its 63rd byte.
//
// Most units go straight into the writer's buffer, eight bytes of the line looked
// at together. That is only done while the buffer has more room than any step
// fills: then no step can make it full, so no write happens within a step, and
// the writes and the bytes are exactly those of WriteUnit byte by byte. Near a
// full buffer and at the end of the line, units go through WriteUnit.

namespace {

constexpr uint32_t kWindow = sizeof(uint64_t);
constexpr uint64_t kEveryByte = 0x0101010101010101u;  // 1 in each byte
// The most one step puts into the buffer: eight two-byte units.
constexpr uint32_t kStepBytes = 2 * kWindow;

bool HasZeroByte(uint64_t bytes) { return ((bytes - kEveryByte) & ~bytes & (kEveryByte << 7)) != 0; }

// The length of the run at `pixels`: the bytes equal to the first, at most `limit`.
uint8_t RunLength(const uint8_t* pixels, uint32_t limit) {
  if (limit > pcx::kLongestRun) limit = pcx::kLongestRun;
  const uint64_t same = kEveryByte * pixels[0];
  uint32_t length = 1;
  for (; length + kWindow <= limit; length += kWindow) {
    uint64_t next;
    memcpy(&next, pixels + length, kWindow);
    if (next != same) return static_cast<uint8_t>(length + __builtin_ctzll(next ^ same) / 8);
  }
  while (length < limit && pixels[length] == pixels[0]) ++length;
  return static_cast<uint8_t>(length);
}

// Stores one unit at `out` and returns its size: the count byte and then the value,
// or for a single-byte unit the value in the count byte's place.
uint32_t StoreUnit(uint8_t* out, uint8_t value, uint32_t count) {
  uint32_t size = 1 + ((count > 1) | pcx::IsCountByte(value));
  out[0] = static_cast<uint8_t>(pcx::kCountFlag | count);
  out[size - 1] = value;
  return size;
}

// Codes the line from *position on straight into the writer's buffer while the
// buffer has room for a step and the line has a window and one byte more left.
// Advances *position and returns the bytes stored.
uint32_t EncodeIntoBuffer(const uint8_t* row, uint32_t length, uint32_t* position, BufferedWriter* file) {
  uint8_t* buffer = file->buffer;
  const uint32_t capacity = file->capacity;
  const uint32_t start = file->used;
  uint32_t used = start;
  uint32_t i = *position;
  while (length - i > kWindow && capacity - used > kStepBytes) {
    uint64_t pixels, following;
    memcpy(&pixels, row + i, kWindow);
    memcpy(&following, row + i + 1, kWindow);
    // Byte k is 0 where pixel i + k equals the one after it.
    uint64_t changes = pixels ^ following;
    if (!HasZeroByte(changes)) {
      // Eight pixels, each unlike the next: eight one-pixel units.
      for (uint32_t k = 0; k < kWindow; ++k) used += StoreUnit(buffer + used, row[i + k], 1);
      i += kWindow;
      continue;
    }
    // The run ends at the first change; with none in the window it goes on past it.
    uint32_t count = changes != 0 ? __builtin_ctzll(changes) / 8 + 1 : RunLength(row + i, length - i);
    used += StoreUnit(buffer + used, row[i], count);
    i += count;
  }
  file->used = used;
  *position = i;
  return used - start;
}

}  // namespace

int32_t WriteUnit(uint8_t value, uint8_t count, BufferedWriter* file) {
  if (count == 0) return 0;
  // A lone pixel below 0xC0 is its own unit; any other needs a count byte, since a
  // byte with both top bits set would be read as one.
  if (count == 1 && !pcx::IsCountByte(value)) return WriteByte(file, value) ? 1 : 0;
  if (!WriteByte(file, static_cast<uint8_t>(pcx::kCountFlag | count))) return 0;
  return WriteByte(file, value) ? 2 : 0;
}

int32_t EncodeRow(const uint8_t* row, int32_t length, BufferedWriter* file) {
  if (length < 1) return 0;
  const uint32_t pixels = static_cast<uint32_t>(length);
  int32_t total = 0;
  uint32_t i = 0;
  while (i < pixels) {
    // A writer that refused a write refuses every unit after it: WriteUnit tells.
    if (!file->refused) total += static_cast<int32_t>(EncodeIntoBuffer(row, pixels, &i, file));
    if (i == pixels) break;
    uint8_t count = RunLength(row + i, pixels - i);
    int32_t written = WriteUnit(row[i], count, file);
    if (written == 0) return 0;
    total += written;
    i += count;
  }
  return total;
}
