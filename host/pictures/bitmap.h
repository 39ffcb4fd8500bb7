// The 8-bit bitmap of the plug-ins (header, 256 RGBQUAD entries, bottom-up rows of
// stride S) as the tool builds and reads it.
#pragma once

#include <stdint.h>

#include <vector>

#include "pictures/picture.h"

// A packed bitmap: header at 0, palette right after it, rows right after that.
std::vector<uint8_t> PackedBitmapOf(const Picture& picture);

// The same bitmap after the bytes that `out` holds (a file's header, say).
void AppendPackedBitmap(const Picture& picture, std::vector<uint8_t>* out);

// The picture in a bitmap given by its header (palette after it) and its rows.
Picture PictureOfBitmap(const uint8_t* header, const uint8_t* rows);
