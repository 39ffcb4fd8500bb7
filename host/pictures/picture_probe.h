// The size of a picture that becomes a PCX file, from its header alone, so that a
// job's memory can be told before it starts.
#pragma once

#include <stdint.h>

#include "files/failure.h"
#include "files/path.h"

// Reads as little of `path` as its kind allows (PNG, BMP, JPEG, GIF or TIFF; the
// first frame or page), through the same readers as a conversion: no pixels are
// decoded. On failure false with the reason, worded as a conversion words it.
bool ProbePictureSize(const Path& path, uint32_t* width, uint32_t* height, Failure* failure);
