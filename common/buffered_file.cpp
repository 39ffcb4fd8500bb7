#include "buffered_file.h"

bool RefillReader(BufferedReader* reader) {
  if (reader->exhausted) return false;
  DWORD got = 0;
  // A failed read may still have delivered bytes: hand those out first, so that a
  // fault beyond the last byte a caller needs changes nothing.
  if (!ReadFile(reader->file, reader->buffer, reader->capacity, &got, nullptr)) reader->exhausted = true;
  if (got == 0) {
    reader->exhausted = true;
    return false;
  }
  reader->next = 0;
  reader->end = got;
  return true;
}

bool FlushWriter(BufferedWriter* writer) {
  if (writer->used > 0 && !writer->refused) {
    DWORD put = 0;
    // A write that reports success but leaves bytes out is a refusal too.
    if (!WriteFile(writer->file, writer->buffer, writer->used, &put, nullptr) || put != writer->used) {
      writer->refused = true;
    }
  }
  writer->used = 0;
  return !writer->refused;
}
