// Eight bytes looked at together: the plain loops of both plug-ins scan a 64-bit
// word at a time. Byte k of a window is the byte at offset k, so on these
// little-endian targets the lowest nonzero byte of a mask is the first one in
// memory.
#pragma once

#include <stdint.h>
#include <string.h>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "windows are read with the first byte lowest"
#endif

constexpr uint32_t kWindowSize = 8;
constexpr uint64_t kEveryByte = 0x0101010101010101u;  // 1 in each byte
constexpr uint64_t kTopBits = kEveryByte << 7;        // bit 7 of each byte

inline uint64_t LoadWindow(const uint8_t* bytes) {
  uint64_t window;
  memcpy(&window, bytes, sizeof window);
  return window;
}

inline void StoreWindow(uint8_t* bytes, uint64_t window) { memcpy(bytes, &window, sizeof window); }

// Bit 7 is set in each byte whose two top bits are both set: a count byte of the
// run-length code.
inline uint64_t CountBytesOf(uint64_t window) { return window & (window << 1) & kTopBits; }

// Whether a byte of the window is 0.
inline bool HasZeroByte(uint64_t window) { return ((window - kEveryByte) & ~window & kTopBits) != 0; }

// The offset of the first byte that is not 0, for a window that has one. A
// 32-bit target counts the zeros of each half: its 64-bit count is a library
// call.
inline uint32_t FirstNonzeroByte(uint64_t window) {
  if (sizeof(void*) >= sizeof window) return static_cast<uint32_t>(__builtin_ctzll(window)) / 8;
  const uint32_t low = static_cast<uint32_t>(window), high = static_cast<uint32_t>(window >> 32);
  return low != 0 ? static_cast<uint32_t>(__builtin_ctz(low)) / 8 : 4 + static_cast<uint32_t>(__builtin_ctz(high)) / 8;
}
