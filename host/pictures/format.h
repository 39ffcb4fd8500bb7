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

// The most that one byte of a kind's coded data decodes to. A reader bounds the
// picture that a header claims by it before taking memory for the pixels, so that
// a file of a few bytes claiming a large picture is refused for what it cannot
// hold rather than read into memory that its data could never fill.
// Deflate (PNG, TIFF): a match of 258 bytes in 2 bits at the least.
constexpr uint64_t kDeflateMostBytesPerByte = 258 * 8 / 2;
// LZW (GIF, TIFF): a code of 12 bits names a string of at most 4096 bytes, and a
// narrower one a string shorter in proportion.
constexpr uint64_t kLzwMostBytesPerByte = 4096 * 8 / 12 + 1;
// Huffman-coded JPEG (JPEG, TIFF): every 8 x 8 block of a component in a scan
// takes a bit at the least, and the blocks of a subsampled component cover up to
// 4 x 4 times the pixels of the finest one's.
constexpr uint64_t kJpegMostPixelsPerByte = uint64_t{8} * 64 * 4 * 4;

// Whether `dataBytes` can hold the `claimed` bytes or pixels of a header at
// `mostPerByte`.
inline bool CanHold(uint64_t dataBytes, uint64_t mostPerByte, uint64_t claimed) {
  return claimed <= dataBytes * mostPerByte;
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
  // Reads the first picture (the first frame, the first page) and counts the
  // frames or pages. With `sizeOnly`, the header alone, for width and height (as
  // the picture is shown: a rotated JPEG's turned); on failure those hold the size
  // when the header gave it. A library's own code goes into failure->text
  // ("libspng error 36") for the shared step to word; a file whose data end, or
  // run short of what the header claims, fails as FailureKind::CutShort. Null: a
  // kind known by its signature that pcxconv does not read on this system.
  bool (*read)(ByteView file, bool sizeOnly, Picture* picture, Failure* failure);
  // Writes an indexed picture, on up to `threads` threads where the kind's
  // compression can spread over them; null for kinds pcxconv does not write.
  bool (*write)(const Picture& picture, unsigned threads, std::vector<uint8_t>* file, Failure* failure);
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
// kind it writes or to PCX, every kind it reads, PCX among them, to PCX.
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

// Which kinds are read through the system's codecs, in a sentence for help,
// after a space; empty where the system has none.
std::string SystemCodecsText();

// The most threads that the writer of `kind` keeps busy with `picture`: the PNG
// writer one per piece of its compressed rows (pictures/png_writer.h), the others
// one.
unsigned WriterThreadsFor(const Format& kind, const Picture& picture);

// "a PNG file", "an HEIF file".
std::string KindText(const Format& format);

// What the pictures in a file of `format` are called: "pages" (TIFF) or "frames".
const char* FramesName(const Format& format);
