// The run-length units of the image data, decoded many at a time straight from
// the read buffer. The loops keep one contract: a plain one that looks at eight
// bytes at a time, and on x86 a vector one that finds the count bytes of 64 bytes
// at once, with SSE2, or with SSSE3, which also takes the count bytes out of
// blocks of lone pixels with a byte shuffle. A call takes the best loop that
// `cpu` offers.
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
// filled and literals copied in 16-byte stores, the later units writing over the
// excess of the earlier ones.
constexpr uint32_t kStoreReach = 64;
// Room the output needs past `stop`, and the read buffer past its capacity: the
// vector loop copies literals in 16-byte loads.
constexpr uint32_t kOutputSlack = kMostStepOutput + kStoreReach;
constexpr uint32_t kInputSlack = 16;

// Decodes the units that lie whole in the read buffer into `out` from `produced`
// on, for as long as produced is below `stop`; returns the new produced. Only
// whole units are consumed, so reader->next is left at the start of a unit. The
// result is below stop + kMostStepOutput, bytes up to stop + kOutputSlack may be
// written, and the bytes past the result hold junk. Units near the end of the
// buffer's data are left for ReadRunUnit.
uint32_t DecodeBufferedUnits(CpuFeatures cpu, BufferedReader* reader, uint8_t* out, uint32_t produced, uint32_t stop);
