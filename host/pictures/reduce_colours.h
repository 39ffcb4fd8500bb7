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
