// Writing 8-bit palette PNG files on several threads, through zlib.
//
// A PNG file is its signature, then chunks: a 4-byte big-endian length, a 4-byte
// type, the data, and the CRC-32 of type and data. Ours are IHDR (width, height,
// bit depth 8, colour type 3 = palette, no interlace), PLTE (all 256 entries of
// red, green, blue), one or more IDAT and IEND. The IDAT chunks together hold one
// zlib stream of the filtered rows: each row is a filter byte, then its indices.
//
// Large pictures are compressed in pieces of a fixed size, as pigz does: each piece
// is a raw deflate stream primed with the 32 KiB of rows before it and ended on a
// byte boundary, so that the pieces join into one deflate stream, and the Adler-32
// values of the pieces combine into the stream's. Each piece becomes one IDAT
// chunk. The pieces do not depend on the number of threads, so neither does the file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The size of a piece of the filtered rows (the last may be shorter). Large enough
// that priming each piece with the window before it and flushing it to a byte
// boundary cost little time and size; small enough that a 4096 x 4096 picture
// gives every core several. No more threads work on a picture than its pieces.
constexpr uint64_t kPngPieceBytes = uint64_t{256} * 1024;

// The pieces of a picture: its height * (width + 1) bytes of filtered rows divided
// by kPngPieceBytes, rounded up.
inline uint64_t PngPieceCount(uint32_t width, uint32_t height) {
  return (uint64_t{height} * (uint64_t{width} + 1) + kPngPieceBytes - 1) / kPngPieceBytes;
}

// The signature, and the bytes around a chunk's data: its length, type and CRC.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1A\n";
constexpr size_t kPngSignatureBytes = sizeof kPngSignature - 1;
constexpr size_t kPngChunkFrameBytes = 12;

// An 8-bit palette PNG of `width` x `height` indices and a palette of 256 entries
// of red, green, blue, compressed on up to `threads` threads (the calling thread
// one of them; 0 counts as 1). The top row starts at `top`, and each next one
// `stride` bytes after the one above it: `width` for rows without fill bytes, minus
// the stride for a bottom-up bitmap, whose top row is its last. False, with the
// reason in *error, for a picture that a PNG cannot hold; std::bad_alloc when
// memory runs out.
bool WritePalettePng(const uint8_t* top, ptrdiff_t stride, uint32_t width, uint32_t height, const uint8_t* palette,
                     unsigned threads, std::vector<uint8_t>* file, std::string* error);
