#include "row_encoder.h"

#include "byte_window.h"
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

// The most one step puts into the buffer: eight two-byte units.
constexpr uint32_t kStepBytes = 2 * kWindowSize;

// The length of the run at `pixels`: the bytes equal to the first, at most `limit`.
uint8_t RunLength(const uint8_t* pixels, uint32_t limit) {
  if (limit > pcx::kLongestRun) limit = pcx::kLongestRun;
  const uint64_t same = kEveryByte * pixels[0];
  uint32_t length = 1;
  for (; length + kWindowSize <= limit; length += kWindowSize) {
    uint64_t differences = LoadWindow(pixels + length) ^ same;
    if (differences != 0) return static_cast<uint8_t>(length + FirstNonzeroByte(differences));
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

// Codes the line from *next on straight into the writer's buffer while the buffer
// has room for a step and the line has a window and one pixel more left. Advances
// *next and returns the bytes stored.
uint32_t EncodeIntoBuffer(const uint8_t** next, const uint8_t* end, BufferedWriter* file) {
  uint8_t* buffer = file->buffer;
  const uint32_t capacity = file->capacity;
  const uint32_t start = file->used;
  uint32_t used = start;
  const uint8_t* p = *next;
  while (static_cast<uint32_t>(end - p) > kWindowSize && capacity - used > kStepBytes) {
    // Byte k is 0 where pixel k equals the one after it.
    uint64_t changes = LoadWindow(p) ^ LoadWindow(p + 1);
    if (!HasZeroByte(changes)) {
      // Eight pixels, each unlike the next: eight one-pixel units.
      uint8_t* out = buffer + used;
      for (uint32_t k = 0; k < kWindowSize; ++k) out += StoreUnit(out, p[k], 1);
      used = static_cast<uint32_t>(out - buffer);
      p += kWindowSize;
      continue;
    }
    // The run ends at the first change; with none in the window it goes on past it.
    uint32_t count = changes != 0 ? FirstNonzeroByte(changes) + 1 : RunLength(p, static_cast<uint32_t>(end - p));
    used += StoreUnit(buffer + used, *p, count);
    p += count;
  }
  file->used = used;
  *next = p;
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
  const uint8_t* end = row + length;
  int32_t total = 0;
  const uint8_t* p = row;
  while (p < end) {
    // A writer that refused a write refuses every unit after it: WriteUnit tells.
    if (!file->refused) total += static_cast<int32_t>(EncodeIntoBuffer(&p, end, file));
    if (p == end) break;
    uint8_t count = RunLength(p, static_cast<uint32_t>(end - p));
    int32_t written = WriteUnit(*p, count, file);
    if (written == 0) return 0;
    total += written;
    p += count;
  }
  return total;
}
