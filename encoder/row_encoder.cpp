#include "row_encoder.h"

#include "pcx_layout.h"

namespace {

// Writes one unit and adds its size to *total; false when a write was refused.
bool PutUnit(uint8_t value, uint8_t count, BufferedWriter* file, int32_t* total) {
  int32_t written = WriteUnit(value, count, file);
  *total += written;
  return written != 0;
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
  int32_t total = 0;
  uint8_t value = row[0];
  uint8_t count = 1;  // 0 only right after a run of 63 went out
  for (int32_t i = 1; i < length; ++i) {
    uint8_t next = row[i];
    if (next == value) {
      // A run goes out at its 63rd byte; equal bytes after it start a new run.
      if (++count == pcx::kLongestRun) {
        if (!PutUnit(value, count, file, &total)) return 0;
        count = 0;
      }
    } else {
      if (count != 0 && !PutUnit(value, count, file, &total)) return 0;
      value = next;
      count = 1;
    }
  }
  if (count != 0 && !PutUnit(value, count, file, &total)) return 0;
  return total;
}
