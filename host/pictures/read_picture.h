// Reading a picture file of any kind the table knows, in the same steps and words
// for every kind: the kind from the file's first bytes, whatever its name says; the
// size from the header alone; the structure walked as far as the first picture's
// data; then the pixels. So a picture larger than a PCX file holds is refused
// before any pixel memory is taken, and a cut file is "cut short" whether or not a
// library would fill in what is missing.
#pragma once

#include <stdint.h>

#include <vector>

#include "files/failure.h"
#include "files/path.h"
#include "pictures/format.h"
#include "pictures/picture.h"

// Reads the first picture of `file`, the contents of `path` (whose name gives the
// kind it is taken for in messages). Palette pictures of 1 to 8 bits keep their
// indices and palette; every other kind is read as red, green, blue, alpha,
// 16-bit samples rounded to 8 bits. An 8-bit PCX picture whose file holds no
// palette comes with an empty one (pictures/pcx.h). A failure's text follows
// "FILE: "; running out of memory is one too.
bool ReadPictureFile(const Path& path, const std::vector<uint8_t>& file, Picture* picture, Failure* failure);

// The size of the picture in `path`, reading as little of it as its kind allows,
// through the same readers: no pixels are decoded. A file cut after its header is
// sized; a header it refuses is refused in a conversion's words; running out of
// memory is a failure too.
bool ProbePictureSize(const Path& path, uint32_t* width, uint32_t* height, Failure* failure);
