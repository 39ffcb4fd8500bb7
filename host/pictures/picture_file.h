// The kinds of file pcxconv converts, and reading the pictures that become PCX
// files: natively through libspng, libjpeg-turbo, giflib and libtiff, BMP by a
// reader of our own (picture_file_libs.cpp and the files it names), on Windows
// through the Windows Imaging Component (picture_file_wic.cpp). Both builds check
// the same things first and word every failure the same way here; a library's own
// code follows in brackets.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "files/failure.h"
#include "files/path.h"
#include "pictures/picture.h"

enum class FileKind { Pcx, Png, Bmp, Jpeg, Gif, Tiff, Other };

// Every kind by the extensions that name it (lower case): the one list of what
// pcxconv takes, by which a folder stands for its files.
struct KindExtension {
  const char* extension;
  FileKind kind;
};
inline constexpr KindExtension kKindExtensions[] = {
    {".pcx", FileKind::Pcx},   {".png", FileKind::Png}, {".bmp", FileKind::Bmp},  {".jpg", FileKind::Jpeg},
    {".jpeg", FileKind::Jpeg}, {".gif", FileKind::Gif}, {".tif", FileKind::Tiff}, {".tiff", FileKind::Tiff},
};

// The kind an extension (lower case, with its dot) names; Other for none.
FileKind KindOfExtension(const std::string& extension);

// By the file name's extension.
FileKind FileKindOf(const Path& path);

// ".pcx, .png, .bmp, .jpg, .jpeg, .gif, .tif or .tiff", for messages.
std::string KnownExtensionsText();

// The first extension of each kind that `wanted` takes: ".png, .bmp or .jpg", with
// `last` (" or ", " and ") before the last.
std::string ExtensionsText(bool (*wanted)(FileKind), const char* last);

// ".pcx files into .png or .bmp files, and .png, .bmp, .jpg, .gif or .tif files
// into .pcx files", for messages: the first extension of each kind.
std::string ConversionsText();

// The kinds that are read and become PCX files.
inline bool IsReadPicture(FileKind kind) { return kind != FileKind::Pcx && kind != FileKind::Other; }

// The kinds a PCX file becomes.
inline bool IsWrittenPicture(FileKind kind) { return kind == FileKind::Png || kind == FileKind::Bmp; }

// Whether files of `kind` are pictures that the tool converts.
inline bool IsPictureInput(FileKind kind) { return kind != FileKind::Other; }

// Whether the tool converts a file of kind `from` into one of kind `to`: PCX to
// PNG or BMP, every other input to PCX.
inline bool CanConvert(FileKind from, FileKind to) {
  return from == FileKind::Pcx ? IsWrittenPicture(to) : IsReadPicture(from) && to == FileKind::Pcx;
}

// The extension of the output that an input of `kind` gets when only a folder, or
// nothing, is named for it: PCX files become PNG files, the others PCX files.
inline const char* OutputExtensionFor(FileKind kind) { return kind == FileKind::Pcx ? ".png" : ".pcx"; }

// "PNG", "BMP", "JPEG", "GIF", "TIFF" (or "PCX").
const char* KindName(FileKind kind);

// Reads the first picture of `file` (the first frame of a GIF, the first page of
// a TIFF), whatever its name says it is: the kind comes from its first bytes.
// `named` is the kind its name gives, for the message when it is none of them.
// Palette pictures of 1 to 8 bits keep their indices and palette; every other
// kind is read as red, green, blue, alpha, 16-bit samples rounded to 8 bits.
// A failure's text follows "FILE: "; running out of memory is one too.
bool ReadPictureFile(const std::vector<uint8_t>& file, FileKind named, Picture* picture, Failure* failure);

// ---- Between the shared part and the two builds' readers ----

struct Bytes {
  const uint8_t* data;
  size_t size;
};

// The kind of a picture from its first bytes; Other when it is none of those read.
FileKind KindOfContents(Bytes file);

// Whether `file` ends before the part of it that holds the first picture: the
// structure of each kind walked as far as its first picture's data. Cut files are
// refused before a library decodes their pixels, so that both builds say so alike
// (a library may fill in what is missing, or fail in words of its own).
bool IsCutShort(FileKind kind, Bytes file);

enum class ReadFault { Damaged, Unsupported, TooLarge, NoMemory };

struct ReadFailure {
  ReadFault fault = ReadFault::Damaged;
  std::string code;  // the library's code, "libspng error 36", or empty
};

// Whether a picture of this size can be converted; the readers ask before they
// take memory for the pixels, and fail with ReadFault::TooLarge otherwise.
inline bool FitsPcx(uint32_t width, uint32_t height) {
  return width <= kLargestSide && height <= kLargestSide && uint64_t{width} * height <= kLargestPixelCount;
}

// What a file of none of the kinds read says, `named` being the kind its name gives.
std::string NoKindText(FileKind named);

// What a failed read of a `kind` picture of `width` x `height` (when known) says.
Failure ReadFailureOf(FileKind kind, uint32_t width, uint32_t height, const ReadFailure& failure);

// What a `kind` file whose header was refused as `failure` says, `sized` holding
// the size when the header gave it: cut short where the file is, else the
// failure's words. A conversion and the size probe say the same.
Failure HeaderRefusal(FileKind kind, Bytes file, const Picture& sized, const ReadFailure& failure);

// Each build's reader of one kind. With `sizeOnly` it reads the header alone and
// sets only picture->width and height. On failure picture->width and height hold
// the size when the header gave it.
bool DecodePicture(FileKind kind, Bytes file, bool sizeOnly, Picture* picture, ReadFailure* failure);

// DecodePicture's size alone, a size without pixels refused as damaged: giflib
// takes an image of no rows, and a conversion needs a picture.
bool DecodePictureSize(FileKind kind, Bytes file, Picture* picture, ReadFailure* failure);

// A 16-bit sample rounded to 8 bits.
inline uint8_t RoundSample16(uint32_t v) { return static_cast<uint8_t>((v * 255 + 32767) / 65535); }
