// Brings a picture to 256 palette colours, as a PCX file holds it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "files/failure.h"
#include "pictures/picture.h"

// Indexed pictures stay as they are. A colour picture of at most 256 colours gets
// them as its palette exactly; a picture of more is reduced by QuantizeColours,
// dithered by error diffusion when `dither` is set. Alpha is dropped: PCX has none.
bool ReduceToPalette(Picture* picture, bool dither, Failure* failure);

// A palette of 256 chosen for an Rgba picture and one index into it per pixel
// (`indices` holds width * height bytes). Each build has its own: libimagequant
// natively, the Windows Imaging Component on Windows; the palettes they choose
// differ. The picture's alpha bytes are all 255. Throws std::bad_alloc when it
// runs out of memory.
bool QuantizeColours(Picture* picture, bool dither, std::vector<uint8_t>* palette, std::vector<uint8_t>* indices,
                     Failure* failure);
