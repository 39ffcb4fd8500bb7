// Byte streams over a file handle, served from a buffer that the caller provides,
// so that a plug-in makes one platform call per buffer rather than per byte.
#pragma once

#include <stdint.h>

#include "platform.h"

// Once a read fails or the file ends, the reader stays exhausted: a caller that
// reads byte by byte sees exactly what unbuffered reads of the same file give.
struct BufferedReader {
  HANDLE file;
  uint8_t* buffer;
  uint32_t capacity;
  uint32_t next;  // index of the next byte to hand out
  uint32_t end;   // number of valid bytes in the buffer
  bool exhausted;
};

inline void StartReader(BufferedReader* reader, HANDLE file, uint8_t* buffer, uint32_t capacity) {
  *reader = BufferedReader{file, buffer, capacity, 0, 0, false};
}

bool RefillReader(BufferedReader* reader);

// 1 byte into *byte, or false at the end of the file or on a failed read.
inline bool ReadByte(BufferedReader* reader, uint8_t* byte) {
  if (reader->next == reader->end && !RefillReader(reader)) return false;
  *byte = reader->buffer[reader->next++];
  return true;
}

// Bytes go out when the buffer is full or on FlushWriter. A refused write makes the
// writer refuse every later flush, so a call that flushes at its end learns of any
// refusal. With a capacity of 1 every byte is its own platform write.
struct BufferedWriter {
  HANDLE file;
  uint8_t* buffer;
  uint32_t capacity;
  uint32_t used;  // bytes waiting in the buffer
  bool refused;
};

inline void StartWriter(BufferedWriter* writer, HANDLE file, uint8_t* buffer, uint32_t capacity) {
  *writer = BufferedWriter{file, buffer, capacity, 0, false};
}

// Writes the waiting bytes; false when this or any earlier write was refused.
bool FlushWriter(BufferedWriter* writer);

// false when the write that this byte completed, or an earlier one, was refused.
inline bool WriteByte(BufferedWriter* writer, uint8_t byte) {
  writer->buffer[writer->used++] = byte;
  return writer->used < writer->capacity ? !writer->refused : FlushWriter(writer);
}
