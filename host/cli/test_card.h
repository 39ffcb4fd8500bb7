// A colour test card drawn in 256 palette colours: flat colour bars, smooth
// ramps, and fine detail down to single pixels.
#pragma once

#include <stdint.h>

#include "pictures/picture.h"

constexpr uint32_t kTestCardWidth = 640;
constexpr uint32_t kTestCardHeight = 480;

Picture DrawTestCard(uint32_t width, uint32_t height);
