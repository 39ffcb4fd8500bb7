// The PNG writer's files read back by decoders that we did not write: natively
// libspng, and on both builds zlib's inflate behind a plain walk of the chunks,
// which also checks every CRC and the one zlib stream's Adler-32.
#include <gtest/gtest.h>
#include <stdint.h>
#include <zlib.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <spng.h>
#endif

#include "pictures/png_writer.h"

// While armed (0 or more), operator new fails one allocation, the one after that
// many more, on whichever thread makes it.
static std::atomic<long> allocationsLeft{-1};

void* operator new(size_t size) {
  if (allocationsLeft.load() >= 0 && allocationsLeft.fetch_sub(1) == 0) throw std::bad_alloc();
  if (void* block = malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// GCC takes the free of a replaced operator delete for a mismatch with new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
#pragma GCC diagnostic pop

namespace {

typedef std::vector<uint8_t> Bytes;

struct Palette8 {
  Bytes indices;  // top-down rows
  Bytes palette;  // 256 x red, green, blue
};

// Runs of random lengths and indices, so that deflate finds matches near and far.
Palette8 MakePicture(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  Palette8 picture;
  for (int i = 0; i < 3 * 256; ++i) picture.palette.push_back(static_cast<uint8_t>(random()));
  picture.indices.resize(size_t{width} * height);
  uint8_t index = 0;
  for (size_t i = 0; i < picture.indices.size(); ++i) {
    if (random() % 8 == 0) index = static_cast<uint8_t>(random() % 24);
    picture.indices[i] = index;
  }
  return picture;
}

Bytes Write(const Palette8& picture, uint32_t width, uint32_t height, unsigned threads) {
  Bytes file;
  std::string error;
  EXPECT_TRUE(
      WritePalettePng(picture.indices.data(), width, width, height, picture.palette.data(), threads, &file, &error))
      << error;
  return file;
}

uint32_t Read32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Reads a file of IHDR, PLTE, IDAT chunks and IEND, as this writer lays it out,
// with zlib's inflate; a fault is a failed expectation.
Palette8 InflateRead(const Bytes& file, uint32_t width, uint32_t height) {
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Palette8 picture;
  Bytes stream;
  EXPECT_TRUE(file.size() >= 8 && std::equal(kSignature, kSignature + 8, file.begin()));
  std::string types;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t size = Read32(&file[at]);
    if (size > file.size() - at - 12) break;
    const std::string type(file.begin() + ptrdiff_t(at + 4), file.begin() + ptrdiff_t(at + 8));
    const uint8_t* data = &file[at + 8];
    EXPECT_EQ(crc32(0, &file[at + 4], 4 + size), Read32(data + size)) << type << " at " << at;
    if (type != "IDAT" || types.size() < 4 || types.compare(types.size() - 4, 4, "IDAT") != 0) types += type;
    if (type == "IHDR") {
      const uint8_t want[] = {8, 3, 0, 0, 0};
      EXPECT_EQ(size, 13u);
      EXPECT_EQ(Read32(data), width);
      EXPECT_EQ(Read32(data + 4), height);
      EXPECT_TRUE(std::equal(want, want + 5, data + 8));
    }
    if (type == "PLTE") picture.palette.assign(data, data + size);
    if (type == "IDAT") stream.insert(stream.end(), data, data + size);
    at += 12 + size;
  }
  EXPECT_EQ(at, file.size());
  EXPECT_EQ(types, "IHDRPLTEIDATIEND");  // IDAT once for all of them

  const size_t rowBytes = size_t{width} + 1;
  Bytes rows(rowBytes * height + 1);  // one byte more: a longer stream is a fault
  uLongf rowsSize = static_cast<uLongf>(rows.size());
  EXPECT_EQ(uncompress(rows.data(), &rowsSize, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  EXPECT_EQ(rowsSize, rowBytes * height);
  for (uint32_t y = 0; y < height && rowsSize == rowBytes * height; ++y) {
    EXPECT_EQ(rows[y * rowBytes], 0) << "filter of row " << y;
    picture.indices.insert(picture.indices.end(), &rows[y * rowBytes + 1], &rows[(y + 1) * rowBytes]);
  }
  return picture;
}

#if !defined(_WIN32)
Palette8 SpngRead(const Bytes& file, uint32_t width, uint32_t height) {
  Palette8 picture;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_ihdr ihdr = {};
  spng_plte plte = {};
  size_t size = 0;
  int code = spng_set_png_buffer(ctx, file.data(), file.size());
  if (!code) code = spng_get_ihdr(ctx, &ihdr);
  if (!code) code = spng_get_plte(ctx, &plte);
  if (!code) code = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
  picture.indices.resize(size);
  if (!code) code = spng_decode_image(ctx, picture.indices.data(), size, SPNG_FMT_PNG, 0);
  spng_ctx_free(ctx);
  EXPECT_EQ(code, 0) << spng_strerror(code);
  EXPECT_EQ(ihdr.width, width);
  EXPECT_EQ(ihdr.height, height);
  EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_INDEXED);
  for (uint32_t i = 0; i < plte.n_entries; ++i) {
    picture.palette.insert(picture.palette.end(), {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
  }
  return picture;
}
#endif

struct Decoder {
  const char* name;
  Palette8 (*read)(const Bytes& file, uint32_t width, uint32_t height);
};

const Decoder kDecoders[] = {
    {"inflate", InflateRead},
#if !defined(_WIN32)
    {"libspng", SpngRead},
#endif
};

struct Size {
  uint32_t width, height;
  const char* what;
};

// Row bytes are width + 1 (the filter byte).
const Size kSizes[] = {
    {1, 1, "one pixel"},
    {7, 3, "odd width, one piece"},
    {1000, 600, "pieces that end inside rows"},
    {kPngPieceBytes / 4 - 1, 9, "pieces that end at rows' ends"},
    {kPngPieceBytes + kPngPieceBytes / 2, 2, "rows longer than a piece"},
    {2001, 1500, "more pieces than some thread counts, fewer than others"},
};

TEST(PngWriter, ReadBackExactlyAtEveryThreadCount) {
  for (const Size& size : kSizes) {
    const Palette8 picture = MakePicture(size.width, size.height, size.width ^ size.height);
    const Bytes alone = Write(picture, size.width, size.height, 1);
    for (const Decoder& decoder : kDecoders) {
      const Palette8 back = decoder.read(alone, size.width, size.height);
      EXPECT_TRUE(back.indices == picture.indices) << decoder.name << ": indices of " << size.what;
      EXPECT_TRUE(back.palette == picture.palette) << decoder.name << ": palette of " << size.what;
    }
    // Pieces are cut by size, not by thread, so every count writes the same bytes.
    for (unsigned threads : {0u, 2u, 3u, 16u}) {
      EXPECT_TRUE(Write(picture, size.width, size.height, threads) == alone) << threads << " threads, " << size.what;
    }
  }
}

// A host's bitmap: rows bottom-up, each filled up to a multiple of four bytes.
TEST(PngWriter, BottomUpRowsWithFillBytesGiveTheSameFile) {
  for (const Size& size : {kSizes[1], kSizes[2]}) {
    const Palette8 picture = MakePicture(size.width, size.height, 3);
    const size_t stride = (size_t{size.width} + 3) / 4 * 4;
    Bytes bitmap(stride * size.height, 0xEE);
    for (uint32_t y = 0; y < size.height; ++y) {
      std::copy_n(&picture.indices[size_t{y} * size.width], size.width, &bitmap[(size.height - 1 - y) * stride]);
    }
    Bytes file;
    std::string error;
    ASSERT_TRUE(WritePalettePng(&bitmap[(size.height - 1) * stride], -static_cast<ptrdiff_t>(stride), size.width,
                                size.height, picture.palette.data(), 3, &file, &error));
    EXPECT_TRUE(file == Write(picture, size.width, size.height, 1)) << size.what;
  }
}

// Each piece is primed with the 32 KiB before it: a picture whose rows repeat
// every 16 KiB, which an unprimed piece would start coding afresh, compresses as
// well in pieces as in one stream.
TEST(PngWriter, PiecesCompressAsOneStream) {
  const uint32_t width = 1023, height = 2048, period = 16;
  Palette8 picture = MakePicture(width, period, 7);
  picture.indices.resize(size_t{width} * height);
  for (uint32_t y = period; y < height; ++y) {
    std::copy_n(&picture.indices[size_t{y - period} * width], width, &picture.indices[size_t{y} * width]);
    picture.indices[size_t{y} * width + y % width] ^= 1;
  }
  Bytes rows;
  for (uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    rows.insert(rows.end(), picture.indices.begin() + ptrdiff_t(size_t{y} * width),
                picture.indices.begin() + ptrdiff_t(size_t{y + 1} * width));
  }
  Bytes stream(compressBound(static_cast<uLong>(rows.size())));
  uLongf streamSize = static_cast<uLongf>(stream.size());
  ASSERT_EQ(compress2(stream.data(), &streamSize, rows.data(), static_cast<uLong>(rows.size()), 6), Z_OK);
  ASSERT_GT(rows.size(), 4 * kPngPieceBytes);

  const Bytes file = Write(picture, width, height, 4);
  const size_t framing = 8 + 25 + 12 + 3 * 256 + 12;  // signature, IHDR, PLTE, IEND
  const size_t idatFrames = 12 * ((rows.size() + kPngPieceBytes - 1) / kPngPieceBytes);
  EXPECT_LE(file.size() - framing - idatFrames, streamSize + streamSize / 100) << "one stream: " << streamSize;
}

// Memory that runs out on any thread, at any allocation, comes back as
// std::bad_alloc on the caller's, with every thread ended (the sanitizer builds
// find anything left behind).
TEST(PngWriter, MemoryRunningOutThrowsOnTheCallersThread) {
  const Size& size = kSizes[2];
  const Palette8 picture = MakePicture(size.width, size.height, 5);
  const Bytes want = Write(picture, size.width, size.height, 1);
  // How many allocations a call makes; it varies a little with the threads' timing.
  const long plenty = 1L << 30;
  allocationsLeft = plenty;
  Write(picture, size.width, size.height, 3);
  const long made = plenty - allocationsLeft.exchange(-1);
  int failures = 0;
  for (long allowed = 0; allowed < made + 8; ++allowed) {
    Bytes file;
    std::string error;
    allocationsLeft = allowed;
    try {
      const bool written = WritePalettePng(picture.indices.data(), size.width, size.width, size.height,
                                           picture.palette.data(), 3, &file, &error);
      allocationsLeft = -1;
      EXPECT_TRUE(written && file == want) << "with allocation " << allowed << " failing";
    } catch (const std::bad_alloc&) {
      allocationsLeft = -1;
      ++failures;
    }
  }
  EXPECT_GT(failures, made / 2) << "of " << made << " allocations";
}

TEST(PngWriter, RefusesPicturesAPngCannotHold) {
  const struct {
    uint32_t width, height;
    const char* want;
  } cases[] = {
      {0, 5, "a PNG cannot hold a picture of 0 x 5 pixels"},
      {5, 0, "a PNG cannot hold a picture of 5 x 0 pixels"},
      {0x80000000u, 1, "a PNG cannot hold a picture of 2147483648 x 1 pixels"},
      {1, 0x80000000u, "a PNG cannot hold a picture of 1 x 2147483648 pixels"},
  };
  const uint8_t pixel = 0, palette[3 * 256] = {};
  for (const auto& c : cases) {
    Bytes file = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(WritePalettePng(&pixel, 1, c.width, c.height, palette, 4, &file, &error));
    EXPECT_EQ(error, c.want);
  }
}

}  // namespace
