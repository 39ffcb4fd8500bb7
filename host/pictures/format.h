// The kinds of picture file that pcxconv knows: one record each, with its name,
// extensions, signature, reader and writer, all in one table (pictures/formats.cpp).
// A new kind is one file that defines its record and one row of that table; the
// help text, the folder walks and every message about kinds are made from it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "files/failure.h"
#include "files/path.h"
#include "pictures/picture.h"

// A file's bytes, as the readers see them.
struct ByteView {
  const uint8_t* data;
  size_t size;
};

inline bool StartsWith(ByteView file, const char* signature, size_t size) {
  if (file.size < size) return false;
  for (size_t i = 0; i < size; ++i) {
    if (file.data[i] != static_cast<uint8_t>(signature[i])) return false;
  }
  return true;
}

struct Format {
  const char* name;               // "PNG", for messages
  const char* const* extensions;  // lower case with the dot, the first the one written; then null
  // Whether the file's first bytes are this kind's.
  bool (*hasSignature)(ByteView file);
  // Whether the file ends before the end of its first picture's data: each kind's
  // structure walked that far, so that a cut file is refused whatever a library
  // would fill in. Null where the reader tells it alone.
  bool (*isCutShort)(ByteView file);
  // Reads the first picture (the first frame, the first page). With `sizeOnly`,
  // the header alone, for width and height; on failure those hold the size when
  // the header gave it. A library's own code goes into failure->text ("libspng
  // error 36") for the shared step to word. Null: a kind known by its signature
  // that pcxconv does not read on this system.
  bool (*read)(ByteView file, bool sizeOnly, Picture* picture, Failure* failure);
  // Writes an indexed picture; null for kinds pcxconv does not write.
  bool (*write)(const Picture& picture, std::vector<uint8_t>* file, Failure* failure);
};

// The kind that picload and picsave read and write.
extern const Format kPcxFormat;

// The kind that the name of `path` gives by its extension; null for none.
const Format* FormatOfName(const Path& path);

// The kind whose signature the file starts with; null for none.
const Format* FormatOfContents(ByteView file);

// Whether pcxconv converts files of `format` on this system: PCX files, and the
// kinds it reads.
bool IsConverted(const Format* format);

// Whether pcxconv converts a file of kind `from` into one of kind `to`: PCX to a
// kind it writes, every kind it reads, PCX among them, to PCX.
bool CanConvert(const Format* from, const Format* to);

// The extension of the output that a file of `format` gets when only a folder, or
// nothing, is named for it: PCX files become PNG files, the others PCX files.
const char* OutputExtensionFor(const Format* format);

// ".pcx files into .png or .bmp files, and .pcx, .png, .bmp, .jpg, .gif or .tif
// files into .pcx files", made from the table for help and messages.
std::string ConversionsText();

// The extensions of the kinds converted, for help and messages: the first of each
// kind (".pcx, .png and .bmp") or every one (".jpg, .jpeg"), `last` before the last.
std::string ExtensionsText(bool everyOne, const char* last);

// "a PNG file", "an HEIF file".
std::string KindText(const Format& format);
