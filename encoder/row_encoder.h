// One scan line to run-length units. Each scan line is coded by itself: a run never
// continues from one line into the next.
#pragma once

#include <stdint.h>

#include "buffered_file.h"

// Writes `count` (1 to 63) pixels of `value` as one unit and returns its size, 1 or
// 2; returns 0 for a count of 0 (nothing written) or when a write was refused.
int32_t WriteUnit(uint8_t value, uint8_t count, BufferedWriter* file);

// Writes the `length` pixels at `row` as units and returns the bytes written, or 0
// when a write was refused or `length` is below 1 (nothing written then).
int32_t EncodeRow(const uint8_t* row, int32_t length, BufferedWriter* file);
