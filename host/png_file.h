// PNG files: through libspng natively (png_file_spng.cpp), through the Windows
// Imaging Component on Windows (png_file_wic.cpp).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "picture.h"

// Palette PNGs keep their indices and palette; every other kind is read as red,
// green, blue, alpha.
bool ReadPng(const std::vector<uint8_t>& file, Picture* picture, std::string* error);

// Writes an indexed picture as an 8-bit palette PNG with all 256 entries.
bool EncodePng(const Picture& picture, std::vector<uint8_t>* file, std::string* error);
