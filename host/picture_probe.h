// The size of a picture to convert, from the first bytes of its file, for planning
// the memory of a batch before the file is read.
#pragma once

#include <stdint.h>

#include <string>

// The width and height that a PNG or BMP file's header gives; false with *error
// when the file cannot be read or its header is not one of these.
bool ProbePictureSize(const std::string& path, uint32_t* width, uint32_t* height, std::string* error);
