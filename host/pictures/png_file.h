// Writing PNG files: through libspng natively (png_file_spng.cpp), through the
// Windows Imaging Component on Windows (png_file_wic.cpp). Reading them is in
// picture_file.h with the other kinds.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "files/failure.h"
#include "pictures/picture.h"

// Writes an indexed picture as an 8-bit palette PNG with all 256 entries.
bool EncodePng(const Picture& picture, std::vector<uint8_t>* file, Failure* failure);
