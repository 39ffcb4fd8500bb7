// Brings a picture to 256 palette colours, as a PCX file holds it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "files/failure.h"
#include "pictures/picture.h"

// Indexed pictures stay as they are. A colour picture of at most 256 colours gets
// them as its palette exactly; a picture of more is reduced by libimagequant,
// dithered by error diffusion when `dither` is set. Alpha is dropped: PCX has none.
bool ReduceToPalette(Picture* picture, bool dither, Failure* failure);

// The same at another of libimagequant's speed settings (1, the slowest and
// closest, to 10), for the benchmark that chose the one ReduceToPalette takes.
bool ReduceToPaletteAtSpeed(Picture* picture, bool dither, int speed, Failure* failure);
