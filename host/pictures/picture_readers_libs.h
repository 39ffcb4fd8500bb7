// The native build's reader of each kind, behind DecodePicture (see
// picture_file.h for what they share): libspng, libjpeg-turbo, giflib and
// libtiff, and BMP files by a reader of our own (bmp_file_reader.cpp).
#pragma once

#include "pictures/picture_file.h"

bool DecodePng(Bytes file, bool sizeOnly, Picture* picture, ReadFailure* failure);
bool DecodeJpeg(Bytes file, bool sizeOnly, Picture* picture, ReadFailure* failure);
bool DecodeGif(Bytes file, bool sizeOnly, Picture* picture, ReadFailure* failure);
bool DecodeTiff(Bytes file, bool sizeOnly, Picture* picture, ReadFailure* failure);
bool DecodeBmp(Bytes file, bool sizeOnly, Picture* picture, ReadFailure* failure);
