// The image data of a PCX file, decoded into the bottom-up rows of the bitmap:
// the units from the read buffer through the unit loops, the scan lines cut to
// the width, padding and further bytes dropped.
#pragma once

#include <stdint.h>

#include "buffered_file.h"
#include "cpu_features.h"
#include "pcx_rules.h"
#include "unit_loops.h"

// Large enough that reading costs a few system calls per megabyte.
constexpr uint32_t kReadBufferSize = 64 * 1024;

// Where scan lines are long, their units are decoded straight into the rows, as
// far as the loops' stores stay within a row; the rest of each line goes through
// a chunk of scratch memory, and from there into the rows. Shorter lines are
// decoded a chunk at a time: for them, the calls of each line would cost more
// than the copy they spare. Either way the decode needs no more than the
// picture's own memory, whatever the scan-line length.
constexpr uint32_t kChunkSize = 16 * 1024;
constexpr uint32_t kShortestDirectRow = 2 * 1024;
// The scratch of a decode: the read buffer and the chunk, each with the slack that
// the unit loops need; the chunk also holds a run that ReadRunUnit adds past it.
constexpr uint32_t kChunkOffset = kReadBufferSize + kInputSlack;
constexpr uint32_t kScratchSize = kChunkOffset + kChunkSize + kRoomLeft;
static_assert(pcx::kLongestRun <= kRoomLeft, "a run read past the chunk fits its slack");

// Decodes the T bytes of image data that `reader` holds from its start into the
// bottom-up rows of `g`, whose fill bytes keep the zeros they start with; `chunk`
// is scratch of kChunkSize + kRoomLeft bytes. Leaves `reader` right after the last
// unit needed, so that the trailer comes next; the copies of that unit past T are
// dropped. False when the file ends or a read fails first.
bool DecodeImage(CpuFeatures cpu, BufferedReader* reader, uint8_t* chunk, const pcx::Geometry& g, uint8_t* rows);
