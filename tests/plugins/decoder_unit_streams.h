// Streams of run-length units of every kind, made with the bytes they decode to,
// for the tests of the decoder's unit loops.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <random>

#include "pcx_fixtures.h"

struct UnitStream {
  Bytes units;
  Bytes decoded;
};

// Appends one unit: a single-byte unit for one pixel below 0xC0, else a count
// byte and the value.
void AppendUnit(UnitStream* stream, uint8_t count, uint8_t value);

// Appends units until at least `size` more bytes are decoded: stretches of up to
// 70 single-byte units, runs of 0 to 63 of any value, lone pixels of 0xC0 and
// above, and stretches of count bytes whose values have both top bits set too,
// so that bytes >= 0xC0 come in runs of every length. The last unit may decode
// past `size`.
void AppendMixedUnits(UnitStream* stream, size_t size, std::mt19937* random);
