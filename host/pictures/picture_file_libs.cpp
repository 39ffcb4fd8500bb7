// DecodePicture natively: one library for each kind.
#include "pictures/picture_readers_libs.h"

// Passes the file to the reader of its kind and returns that reader's answer as it is, with
// sizeOnly handed through unchanged. A kind without a case here fails as Unsupported and leaves
// *picture untouched.
bool DecodePicture(FileKind kind, Bytes file, bool sizeOnly, Picture* picture, ReadFailure* failure) {
  switch (kind) {
    case FileKind::Png:
      return DecodePng(file, sizeOnly, picture, failure);
    case FileKind::Jpeg:
      return DecodeJpeg(file, sizeOnly, picture, failure);
    case FileKind::Gif:
      return DecodeGif(file, sizeOnly, picture, failure);
    case FileKind::Tiff:
      return DecodeTiff(file, sizeOnly, picture, failure);
    case FileKind::Bmp:
      return DecodeBmp(file, sizeOnly, picture, failure);
    default:
      failure->fault = ReadFault::Unsupported;
      return false;
  }
}
