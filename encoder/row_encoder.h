// One scan line to run-length units. Each scan line is coded by itself: a run never
// continues from one line into the next.
#pragma once

#include <stdint.h>

#include "buffered_file.h"
#include "cpu_features.h"

// The loops that find the units, with the same units in the same writes: the
// plain one, eight pixels at a time in a machine word, and the vector one, every
// unit that starts in 16 pixels at once, which needs SSSE3's byte shuffle; it is
// built for SSSE3 and for AVX2.
enum class UnitLoop { kPlain, kVector, kVectorAvx2 };

// Chosen once per encode, from a fresh cpuid: in a virtual machine cpuid leaves
// the guest and costs about as much as coding a row of 4096 pixels.
UnitLoop ChooseUnitLoop(const CpuFeatures& features);

// Asks the processor to bring the bytes from `from` up to `end` into its caches,
// without waiting for them, where `loop` runs on a processor that can: the vector
// loops' processors all have prefetch instructions; for the plain loop nothing is
// asked (the 32-bit Windows build's base processor has none).
void PrefetchBytes(const uint8_t* from, const uint8_t* end, UnitLoop loop);

// Writes `count` (1 to 63) pixels of `value` as one unit and returns its size, 1 or
// 2; returns 0 for a count of 0 (nothing written) or when a write was refused.
int32_t WriteUnit(uint8_t value, uint8_t count, BufferedWriter* file);

// Writes the `length` pixels at `row` as units and returns the bytes written, or 0
// when a write was refused, now or before, or `length` is below 1 (nothing written
// then). Reads exactly the `length` bytes at `row`.
int32_t EncodeRow(const uint8_t* row, int32_t length, UnitLoop loop, BufferedWriter* file);
