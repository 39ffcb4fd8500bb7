// Brings a picture to 256 palette colours, as a PCX file holds it.
#pragma once

#include <string>

#include "picture.h"

// Indexed pictures stay as they are. A colour picture of at most 256 colours gets
// them as its palette exactly; a picture of more is reduced with libimagequant,
// Floyd-Steinberg dithered when `dither` is set. Alpha is dropped: PCX has none.
bool ReduceToPalette(Picture* picture, bool dither, std::string* error);

// Whether this build can reduce pictures of more than 256 colours.
bool CanReduceColours();
