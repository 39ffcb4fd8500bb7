// The run-length units of the image data, decoded many at a time straight from
// the read buffer. The loops keep one contract: a plain one that looks at eight
// bytes at a time, and on x86 a vector one that finds the count bytes of 64 bytes
// at once, built for SSE2, for SSSE3, which also takes the count bytes out of
// blocks of lone pixels with a byte shuffle, and for AVX2, which fills in 32-byte
// stores. A call takes the best loop that `cpu` offers.
#pragma once

#include <stdint.h>

#include "buffered_file.h"
#include "cpu_features.h"
#include "pcx_layout.h"

// The vector loop looks at this many bytes of the read buffer at once.
constexpr uint32_t kBlockSize = 64;

// More bytes than one step of any loop produces: a block holds at most 32 runs.
constexpr uint32_t kMostStepOutput = (kBlockSize / 2 + 1) * pcx::kLongestRun;
// The most bytes any loop stores past the end of what it produced: runs are
// filled with up to 64 bytes and literals copied in 16-byte stores, the later
// units writing over the excess of the earlier ones.
constexpr uint32_t kStoreReach = 64;
// Room the output needs past `stop` for room never to end a call, and the read
// buffer past its capacity: the vector loop copies literals in 16-byte loads.
constexpr uint32_t kOutputSlack = kMostStepOutput + kStoreReach;
constexpr uint32_t kInputSlack = 16;
// A step that room holds back starts at most a block's worth of literals and
// then a fill short of the limit.
constexpr uint32_t kRoomLeft = kBlockSize + kStoreReach;

// Decodes the units that lie whole in the read buffer into `out` from `produced`
// on, for as long as produced is below `stop` and the next step's stores stay
// below `limit` (stop or more); returns the new produced. Only whole units are
// consumed, so reader->next is left at the start of a unit. With a limit of stop +
// kOutputSlack or more, room never ends a call, and the result is below stop +
// kMostStepOutput; a call that room ends leaves less than kRoomLeft bytes before
// limit. The bytes from the result to the last store hold junk. Units near the
// end of the buffer's data are left for ReadRunUnit.
uint32_t DecodeBufferedUnits(CpuFeatures cpu, BufferedReader* reader, uint8_t* out, uint32_t produced, uint32_t stop,
                             uint32_t limit);
