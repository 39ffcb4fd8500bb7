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
