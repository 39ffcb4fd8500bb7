// Fields in files and host records, read and written byte by byte; little-endian
// unless named otherwise.
#pragma once

#include <stdint.h>

inline uint16_t Get16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Get32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Big-endian, as PNG, JPEG and some TIFF files store them.
inline uint16_t Get16be(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Get32be(const uint8_t* p) { return uint32_t{Get16be(p)} << 16 | Get16be(p + 2); }

inline void Put16le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32le(uint8_t* p, uint32_t v) {
  Put16le(p, v);
  Put16le(p + 2, v >> 16);
}
