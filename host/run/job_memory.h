// What a conversion takes in memory at its peak, and how much a batch may take at
// once, so that conversions start only when they fit beside the running ones.
#pragma once

#include <stdint.h>

#include "files/path.h"

struct JobMemory {
  uint64_t bytes;  // the estimated peak
  uint32_t width;  // of the picture, 0 with the height when its header could not be read
  uint32_t height;
};

// From the input's header alone, before the file is read.
JobMemory EstimateJobMemory(const Path& input);

// What the conversions of a batch may take together: a part of the free physical
// memory and, in a 32-bit process, of its free address space (2 GB, or 4 GB for a
// large-address-aware program on 64-bit Windows). UINT64_MAX when unknown.
uint64_t MemoryForJobs();
