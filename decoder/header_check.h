#pragma once

#include <stdint.h>

#include "bitmap_layout.h"
#include "platform.h"

// Both opens of a decode: others may read the file meanwhile, nobody may write it.
HANDLE OpenPcxForReading(const char* path);

// Opens the file, checks that it is the one supported kind of PCX file and, if so,
// stores the bitmap header of its picture into `header` and returns 1. Returns 0
// otherwise and leaves `header` as it was. The file is closed either way.
int32_t CheckPcxHeader(uint8_t header[bmp::kHeaderSize], const char* path);
