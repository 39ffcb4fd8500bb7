// What pcxconv's own reader of PCX files offers besides its record in the table
// of kinds (kPcxFormat, pictures/format.h).
#pragma once

#include <stdint.h>

#include <vector>

#include "files/failure.h"
#include "files/path.h"
#include "pictures/format.h"

// A picture of 8 bits whose 256 colours the file does not hold (game skins keep
// theirs in another file) is read with an empty palette, for --palette to fill;
// without one it is refused in these words.
constexpr const char* kWithoutPaletteText = "an 8-bit picture whose palette is not in the file";

// The 256 colours that --palette FILE gives: the palette trailer of a 256-colour
// PCX file, or a file of those 768 bytes alone. A failure's text follows "FILE: ".
bool ReadPaletteFile(const Path& path, std::vector<uint8_t>* palette, Failure* failure);

// Whether `file` starts as a PCX file of true colour, which a conversion reduces to
// 256 colours.
bool IsTrueColourPcx(ByteView file);
