// The temporary files that a save writes and then moves over its target, picsave's
// and pcxconv's alike: "~pcx", the writing thread's number in eight hexadecimal
// digits, an attempt digit and ".tmp", in the target's folder. A name of one short
// length fits wherever a file can be made in that folder, however long the target's
// own name is; two threads never make the same name (a thread's number is unique in
// the system while it runs), and a name that a cut-short save left is skipped by the
// next attempt.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace temporary {

constexpr char kPrefix[] = "~pcx";
constexpr uint32_t kThreadDigits = 8;
constexpr char kExtension[] = ".tmp";
constexpr uint32_t kPrefixLength = sizeof kPrefix - 1;
constexpr uint32_t kNameLength = kPrefixLength + kThreadDigits + 1 + sizeof kExtension - 1;
constexpr uint32_t kAttempts = 16;  // one hexadecimal digit

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes the name of `attempt` (0 to kAttempts - 1) of thread `thread` into
// name[0] to name[kNameLength - 1] and a NUL after it.
inline void WriteName(uint32_t thread, uint32_t attempt, char* name) {
  for (uint32_t i = 0; i < kPrefixLength; ++i) name[i] = kPrefix[i];
  for (uint32_t i = kThreadDigits; i-- > 0; thread >>= 4) name[kPrefixLength + i] = kHexDigits[thread & 0xF];
  name[kPrefixLength + kThreadDigits] = kHexDigits[attempt & 0xF];
  for (uint32_t i = 0; i < sizeof kExtension; ++i) name[kPrefixLength + kThreadDigits + 1 + i] = kExtension[i];
}

// Whether the `length` bytes at `name` are such a name: one found in a folder is
// what a save that was cut short left there.
inline bool IsName(const char* name, size_t length) {
  if (length != kNameLength) return false;
  for (uint32_t i = 0; i < kPrefixLength; ++i) {
    if (name[i] != kPrefix[i]) return false;
  }
  for (uint32_t i = kPrefixLength; i < kPrefixLength + kThreadDigits + 1; ++i) {
    bool digit = (name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f');
    if (!digit) return false;
  }
  for (uint32_t i = 0; i + 1 < sizeof kExtension; ++i) {
    if (name[kPrefixLength + kThreadDigits + 1 + i] != kExtension[i]) return false;
  }
  return true;
}

}  // namespace temporary
