// PNG files: through libspng natively (png_file_spng.cpp), through the Windows
// Imaging Component on Windows (png_file_wic.cpp).
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "picture.h"

// Whether `file` starts as every PNG file does; what both builds check first, so
// that they refuse other files, however short, in the same words.
inline bool HasPngSignature(const std::vector<uint8_t>& file) {
  constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return file.size() >= sizeof kSignature && memcmp(file.data(), kSignature, sizeof kSignature) == 0;
}

// Palette PNGs keep their indices and palette; every other kind is read as red,
// green, blue, alpha.
bool ReadPng(const std::vector<uint8_t>& file, Picture* picture, std::string* error);

// Writes an indexed picture as an 8-bit palette PNG with all 256 entries.
bool EncodePng(const Picture& picture, std::vector<uint8_t>* file, std::string* error);
