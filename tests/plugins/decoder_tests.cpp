// picload through its exports, as a host calls it.
#include <string.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "bitmap_layout.h"
#include "bytes.h"
#include "decoder_unit_streams.h"
#include "pcx_layout.h"
#include "test_support.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

class DecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plugin_ = LoadOrFail("picload"); }
  static void TearDownTestSuite() { UnloadPlugin(&plugin_); }

  static int32_t Decode(const Bytes& file, GuardedImage* guarded) {
    TempFile temp(file);
    return plugin_.decode(temp.path(), &guarded->image);
  }

  // Decodes a file that must be accepted and returns its rows; releases everything.
  static Bytes DecodeRows(const Bytes& file) {
    GuardedImage guarded = FilledGuardedImage(0x5000);
    if (Decode(file, &guarded) != 1) {
      ADD_FAILURE() << "file rejected";
      return {};
    }
    Bytes rows = DecodedRows(guarded.image);
    ReleaseDecoded(guarded.image);
    return rows;
  }

  static void ExpectRejected(const Bytes& file, const std::string& why) {
    GuardedImage guarded = FilledGuardedImage(0x7000);
    GuardedImage before = guarded;
    EXPECT_EQ(Decode(file, &guarded), 0) << why;
    EXPECT_EQ(memcmp(&guarded, &before, sizeof guarded), 0) << why << ": record changed";
  }

  static LoadedPlugin plugin_;
};
LoadedPlugin DecoderTest::plugin_;

const Bytes kW3H2 = PcxHeader(2, 1, 1, 4);

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct RowsCase {
  const char* what;
  Bytes header;
  Bytes imageData;
  Bytes wantRows;
};

TEST_F(DecoderTest, DecodesUnitsIntoBottomUpRows) {
  const RowsCase cases[] = {
      {"padding bytes skipped",
       kW3H2,
       {0x11, 0x22, 0x33, 0x44, 0xC2, 0x55, 0x66, 0x77},
       {0x55, 0x55, 0x66, 0, 0x11, 0x22, 0x33, 0}},
      {"count 0 and a run across the line end",
       kW3H2,
       {0xC0, 0x99, 0x11, 0x22, 0xC3, 0x33, 0x55, 0x66, 0x77},
       {0x33, 0x55, 0x66, 0, 0x11, 0x22, 0x33, 0}},
      {"BytesPerLine 6", PcxHeader(2, 1, 1, 6), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {7, 8, 9, 0, 1, 2, 3, 0}},
      {"last run cut at the end of the data", kW3H2, {1, 2, 3, 4, 5, 6, 7, 0xC5, 0x42}, {5, 6, 7, 0, 1, 2, 3, 0}},
      {"width 4: no fill bytes", PcxHeader(3, 0, 1, 4), {0xC1, 0xC0, 0xC3, 0xFF}, {0xC0, 0xFF, 0xFF, 0xFF}},
      {"width 5: stride 8",
       PcxHeader(4, 1, 1, 5),
       {0xC5, 1, 0xC4, 2, 3},
       {2, 2, 2, 2, 3, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0}},
      {"value bytes at and above 0xC0 are literal",
       PcxHeader(2, 0, 1, 3),
       {0xC1, 0xC1, 0xC2, 0xFF},
       {0xC1, 0xFF, 0xFF, 0}},
      {"64 pixels in the fewest bytes", PcxHeader(63, 0, 1, 64), {0xFF, 7, 7}, Bytes(64, 7)},
      {"two longest runs", PcxHeader(125, 0, 1, 126), {0xFF, 7, 0xFF, 8}, Cat(Cat(Bytes(63, 7), Bytes(63, 8)), {0, 0})},
      {"width 0: data read, nothing kept", PcxHeader(65535, 1, 1, 4), {1, 2, 3, 4, 5, 6, 7, 8}, {}},
      {"height 0: marker at offset 128", PcxHeader(2, 65535, 1, 4), {}, {}},
  };
  for (const RowsCase& c : cases) {
    EXPECT_EQ(DecodeRows(PcxFile(c.header, c.imageData, TestPalette())), c.wantRows) << c.what;
  }
}

TEST_F(DecoderTest, FillsTheRecordAndTheResultBlock) {
  Bytes palette = TestPalette();
  palette[0] = 0;  // entry 0: red 0, green 255, blue 90
  palette[1] = 255;
  palette[2] = 90;
  GuardedImage guarded = FilledGuardedImage(0x9000);
  ASSERT_EQ(Decode(PcxFile(kW3H2, {0x11, 0x22, 0x33, 0x44, 0xC2, 0x55, 0x66, 0x77}, palette), &guarded), 1);
  const PluginImage& image = guarded.image;
  EXPECT_EQ(guarded.before, 0x9000u);
  EXPECT_EQ(image.hostReserved, 0x9001u);
  EXPECT_EQ(guarded.after[0], 0x9008u);
  EXPECT_EQ(guarded.after[1], 0x9009u);
  EXPECT_EQ(image.param1, 48u);
  EXPECT_EQ(image.param2, 0u);
  EXPECT_EQ(image.param3, 0u);
  EXPECT_EQ(image.imageCount, 1u);

  Handed handed = HandedOver(image);
  EXPECT_EQ(handed.rows, handed.block + 1064);
  const uint32_t wantHeader[] = {40, 3, 2};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Get32le(handed.block + 4 * i), wantHeader[i]) << "header word " << i;
  EXPECT_EQ(Get16le(handed.block + bmp::biPlanes), 1);
  EXPECT_EQ(Get16le(handed.block + bmp::biBitCount), 8);
  for (uint32_t offset = bmp::biCompression; offset < 40; offset += 4) EXPECT_EQ(Get32le(handed.block + offset), 0u);
  const uint8_t wantEntry0[] = {0x5A, 0xFF, 0x00, 0x00};
  EXPECT_EQ(memcmp(handed.block + 40, wantEntry0, 4), 0);
  for (size_t i = 1; i < 256; ++i) {
    const uint8_t* quad = handed.block + 40 + 4 * i;
    EXPECT_EQ(quad[bmp::rgbRed], palette[3 * i]);
    EXPECT_EQ(quad[bmp::rgbGreen], palette[3 * i + 1]);
    EXPECT_EQ(quad[bmp::rgbBlue], palette[3 * i + 2]);
    EXPECT_EQ(quad[bmp::rgbReserved], 0);
  }
#if defined(_WIN32)
  EXPECT_EQ(GlobalSize(reinterpret_cast<HGLOBAL>(image.headerTable)), 4u);
  EXPECT_EQ(GlobalSize(reinterpret_cast<HGLOBAL>(image.bitsTable)), 4u);
  EXPECT_EQ(GlobalSize(const_cast<uint8_t*>(handed.block)), 1064u + 8u);
#endif
  ReleaseDecoded(image);
}

#if defined(_WIN32)
TEST_F(DecoderTest, ResultBlockHasExactlyHeaderPaletteAndRows) {
  const struct {
    uint16_t xmax, ymax;
    SIZE_T blockSize;
  } cases[] = {{2, 1, 1064 + 8}, {3, 0, 1064 + 4}, {65535, 0, 1064}, {0, 65535, 1064}, {6, 9, 1064 + 80}};
  for (const auto& c : cases) {
    uint32_t width = static_cast<uint16_t>(c.xmax + 1), height = static_cast<uint16_t>(c.ymax + 1);
    Bytes pixels(size_t{width} * height, 0x21);
    GuardedImage guarded = FilledGuardedImage(0);
    ASSERT_EQ(Decode(PcxFile(PcxHeader(c.xmax, c.ymax, 1, static_cast<uint16_t>(width)),
                             RunLengthCode(pixels, width, height), TestPalette()),
                     &guarded),
              1);
    EXPECT_EQ(GlobalSize(const_cast<uint8_t*>(HandedOver(guarded.image).block)), c.blockSize)
        << width << " x " << height;
    ReleaseDecoded(guarded.image);
  }
}
#endif

TEST_F(DecoderTest, OverwritesAPreviousPictureInTheRecord) {
  Bytes file = PcxFile(kW3H2, {0x11, 0x22, 0x33, 0x44, 0xC2, 0x55, 0x66, 0x77}, TestPalette());
  GuardedImage guarded = FilledGuardedImage(0);
  ASSERT_EQ(Decode(file, &guarded), 1);
  PluginImage first = guarded.image;
  ASSERT_EQ(Decode(file, &guarded), 1);
  EXPECT_NE(guarded.image.headerTable, first.headerTable);
  EXPECT_EQ(DecodedRows(guarded.image), DecodedRows(first));
  ReleaseDecoded(first);
  ReleaseDecoded(guarded.image);
}

Bytes WithByte(Bytes file, size_t offset, uint8_t value) {
  file[offset] = value;
  return file;
}

Bytes Cut(Bytes file, size_t length) {
  file.resize(length);
  return file;
}

TEST_F(DecoderTest, RejectsFilesOfOtherKindsAndBrokenFiles) {
  const Bytes good = PcxFile(kW3H2, {0x11, 0x22, 0x33, 0x44, 0xC2, 0x55, 0x66, 0x77}, TestPalette());
  const size_t data = 128, marker = 128 + 8;
  const struct {
    const char* why;
    Bytes file;
  } cases[] = {
      {"Manufacturer 11", WithByte(good, 0, 11)},
      {"Version 3", WithByte(good, 1, 3)},
      {"Encoding 0", WithByte(good, 2, 0)},
      {"BitsPerPixel 1", WithByte(good, 3, 1)},
      {"BitsPerPixel 24", WithByte(good, 3, 24)},
      {"Xmin 1", WithByte(good, 4, 1)},
      {"Xmin 256", WithByte(good, 5, 1)},
      {"Ymin 256", WithByte(good, 7, 1)},
      {"empty file", {}},
      {"11 bytes", Cut(good, 11)},
      {"the 12 checked header bytes alone", Cut(good, 12)},
      {"BytesPerLine cut in half", Cut(good, 67)},
      {"header alone", Cut(good, 128)},
      {"image data cut short", Cut(good, data + 3)},
      {"cut after a count byte", Cut(good, data + 5)},
      {"no marker", Cut(good, marker)},
      {"marker 13", WithByte(good, marker, 13)},
      {"a byte between data and marker", Cat(Cut(good, marker), Cat({0}, Bytes(good.begin() + marker, good.end())))},
      {"marker alone", Cut(good, marker + 1)},
      {"palette cut short", Cut(good, good.size() - 1)},
      {"three planes, no trailer", Cat(PcxHeader(2, 1, 3, 4), Bytes(24, 1))},
      // Several planes are the parts of another kind of picture, never one whose
      // first plane alone is the 256-colour picture.
      {"three planes and a trailer", PcxFile(PcxHeader(2, 1, 3, 4), Bytes(24, 1), TestPalette())},
      {"four planes and a trailer", PcxFile(PcxHeader(2, 1, 4, 4), Bytes(32, 1), TestPalette())},
      {"two planes, their first the width", PcxFile(PcxHeader(2, 1, 2, 3), Bytes(12, 1), TestPalette())},
      {"scan line shorter than the width", PcxFile(PcxHeader(2, 1, 1, 2), {1, 2, 3, 4}, TestPalette())},
      {"no planes", PcxFile(PcxHeader(2, 1, 0, 4), {}, TestPalette())},
      {"decoded size beyond 32 bits", PcxFile(PcxHeader(65534, 65534, 255, 65535), {}, TestPalette())},
  };
  for (const auto& c : cases) ExpectRejected(c.file, c.why);

  GuardedImage guarded = FilledGuardedImage(1);
  GuardedImage before = guarded;
  EXPECT_EQ(plugin_.decode("no-such-file.pcx", &guarded.image), 0);
  EXPECT_EQ(memcmp(&guarded, &before, sizeof guarded), 0);
}

TEST_F(DecoderTest, RefusesHugeClaimsWithoutTakingMemory) {
  // Headers that promise pictures of up to 4 GiB over a few bytes of image data.
  const Bytes data(1000, 0xC0);  // count-0 units: no pixel at all
  const struct {
    const char* why;
    Bytes header;
  } cases[] = {
      {"65535 x 65535, BytesPerLine 65535", PcxHeader(65534, 65534, 1, 65535)},
      {"65535 x 65535, BytesPerLine 65535, NPlanes 255", PcxHeader(65534, 65534, 255, 65535)},
      {"65535 x 257, BytesPerLine 65535, NPlanes 255", PcxHeader(65534, 256, 255, 65535)},
      {"65535 x 1, BytesPerLine 65535, NPlanes 255", PcxHeader(65534, 0, 255, 65535)},
  };
#if !defined(_WIN32)
  // Even a block never touched raises the peak of mapped memory.
  const uint64_t peakBefore = PeakMappedMemory();
#endif
  for (const auto& c : cases) ExpectRejected(PcxFile(c.header, data, TestPalette()), c.why);
#if !defined(_WIN32)
  EXPECT_LT(PeakMappedMemory() - peakBefore, uint64_t{64} << 20) << "a refused file took memory";
#endif
}

TEST_F(DecoderTest, IgnoresBytesAfterThePalette) {
  Bytes file = PcxFile(kW3H2, {1, 2, 3, 4, 5, 6, 7, 8}, TestPalette());
  EXPECT_EQ(DecodeRows(Cat(file, {0xC5, 0x0C, 0x00})), DecodeRows(file));
}

TEST_F(DecoderTest, DecodesFilesLargerThanOneRead) {
  std::mt19937 random(7);
  const struct {
    uint32_t width, height;
    int runChance;  // percent of pixels that repeat the previous one
  } pictures[] = {{700, 300, 0}, {1023, 200, 60}, {4097, 40, 95}, {1, 65535, 50}};
  for (const auto& p : pictures) {
    Bytes pixels = RandomPixels(size_t{p.width} * p.height, p.runChance, &random);
    EXPECT_EQ(DecodeRows(ExpectedPcx(pixels, p.width, p.height, TestPalette())),
              BottomUpRows(pixels, p.width, p.height))
        << p.width << " x " << p.height;
  }
}

TEST_F(DecoderTest, PicturesEndingInEveryMixOfRunsAndLiterals) {
  // Stretches of up to 8 distinct pixels and runs of up to 70, so that the units
  // near the end of the decoded data take every form at every distance from it;
  // and once more with a last run of 63 whose pixels past the end are dropped.
  std::mt19937 random(11);
  for (uint32_t width = 1; width <= 300; ++width) {
    Bytes pixels;
    while (pixels.size() < width) {
      uint32_t length = random() % 2 ? 1 + random() % 8 : 1 + random() % 70;
      bool run = random() % 2;
      uint8_t value = static_cast<uint8_t>(random());
      for (uint32_t i = 0; i < length && pixels.size() < width; ++i) {
        pixels.push_back(run ? value : static_cast<uint8_t>(random()));
      }
    }
    Bytes header = PcxHeader(static_cast<uint16_t>(width - 1), 0, 1, static_cast<uint16_t>(width));
    Bytes overlong = RunLengthCode(Bytes(pixels.begin(), pixels.end() - 1), width - 1, 1);
    overlong.insert(overlong.end(), {0xFF, pixels.back()});
    Bytes want = BottomUpRows(pixels, width, 1);
    EXPECT_EQ(DecodeRows(PcxFile(header, RunLengthCode(pixels, width, 1), TestPalette())), want) << width;
    EXPECT_EQ(DecodeRows(PcxFile(header, overlong, TestPalette())), want) << width << ", last run 63";
  }
}

TEST_F(DecoderTest, UnitsAndTrailerMayStraddleReads) {
  // Image data lengths that put a two-byte unit, the marker or the palette across
  // every power-of-two boundary a reader might use, from 4 KiB to 64 KiB, counted
  // from the start of the file or from the start of the image data.
  for (uint32_t boundary = 4096; boundary <= 65536; boundary *= 2) {
    for (int shift : {-770, -400, -2, -1, 0, 1, 126, 127, 128, 129, 130}) {
      uint32_t dataLength = boundary - pcx::kHeaderSize + static_cast<uint32_t>(shift);
      // Single-byte units up to the last two bytes, which are one two-byte unit
      // whose count fills the last scan line of 4.
      uint32_t singles = dataLength - 2;
      uint8_t count = static_cast<uint8_t>(2 + (4 - (singles + 2) % 4) % 4);
      Bytes data(singles, 0x05);
      data.insert(data.end(), {static_cast<uint8_t>(pcx::kCountFlag | count), 0x09});
      Bytes pixels(singles, 0x05);
      pixels.insert(pixels.end(), count, 0x09);
      uint32_t height = static_cast<uint32_t>(pixels.size() / 4);
      Bytes header = PcxHeader(3, static_cast<uint16_t>(height - 1), 1, 4);
      EXPECT_EQ(DecodeRows(PcxFile(header, data, TestPalette())), BottomUpRows(pixels, 4, height))
          << boundary << " " << shift;
    }
  }
}

TEST_F(DecoderTest, CountBytesAtEveryOffsetAroundReads) {
  // A few units over and over, behind 0 to 8 single-byte units: count bytes fall
  // on every offset near each boundary of a read, also on a read's last byte,
  // whose value byte then comes with the next.
  const std::vector<std::pair<uint8_t, uint8_t>> patterns[] = {
      {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {2, 0xC8}},  // count bytes 9 bytes apart
      {{1, 0xC8}, {1, 5}, {1, 0xFF}, {1, 0xC0}},                            // lone pixels of 0xC0 and above
      {{1, 0xC1}, {2, 0xC1}, {3, 0xFE}},                                    // nothing but bytes >= 0xC0
      {{63, 0x33}, {1, 1}, {0, 9}, {40, 0xD0}},                             // long runs and one of no pixels
  };
  for (const auto& pattern : patterns) {
    for (uint32_t lead = 0; lead < 9; ++lead) {
      UnitStream stream;
      for (uint32_t i = 0; i < lead; ++i) AppendUnit(&stream, 1, 0x05);
      while (stream.units.size() < size_t{3} * 65536) {
        for (const auto& unit : pattern) AppendUnit(&stream, unit.first, unit.second);
      }
      while (stream.decoded.size() % 64 != 0) AppendUnit(&stream, 1, 0x05);
      uint32_t height = static_cast<uint32_t>(stream.decoded.size() / 64);
      Bytes header = PcxHeader(63, static_cast<uint16_t>(height - 1), 1, 64);
      EXPECT_EQ(DecodeRows(PcxFile(header, stream.units, TestPalette())), BottomUpRows(stream.decoded, 64, height))
          << "pattern " << &pattern - patterns << ", lead " << lead;
    }
  }
}

// The rows a decode hands over: the first W bytes of each scan line of `decoded`.
Bytes RowsOf(const Bytes& decoded, uint32_t width, uint32_t height, uint32_t lineLength) {
  Bytes pixels;
  for (uint32_t y = 0; y < height; ++y) {
    auto line = decoded.begin() + ptrdiff_t(size_t{y} * lineLength);
    pixels.insert(pixels.end(), line, line + width);
  }
  return BottomUpRows(pixels, width, height);
}

TEST_F(DecoderTest, UnitsOfEveryKindAcrossScanLineEnds) {
  // Scan lines longer and far shorter than the decoder's pieces, with padding, and
  // units that run across their ends.
  std::mt19937 random(13);
  const struct {
    uint16_t width, height;
    uint8_t planes;
    uint16_t bytesPerLine;
  } shapes[] = {{40000, 3, 1, 40001}, {3, 6000, 1, 4},    {1, 9000, 1, 1},
                {1000, 40, 1, 3000},  {4096, 9, 1, 4096}, {777, 50, 1, 1556}};
  for (const auto& shape : shapes) {
    uint32_t lineLength = uint32_t{shape.planes} * shape.bytesPerLine;
    UnitStream stream;
    AppendMixedUnits(&stream, size_t{lineLength} * shape.height, &random);
    Bytes header = PcxHeader(static_cast<uint16_t>(shape.width - 1), static_cast<uint16_t>(shape.height - 1),
                             shape.planes, shape.bytesPerLine);
    EXPECT_EQ(DecodeRows(PcxFile(header, stream.units, TestPalette())),
              RowsOf(stream.decoded, shape.width, shape.height, lineLength))
        << shape.width << " x " << shape.height;
  }
}

TEST_F(DecoderTest, LongScanLinesStraightIntoTheirRows) {
  // Lines long enough to be decoded straight into their rows, around the shortest
  // such width, with fill bytes and padding; units that end
  // exactly at each line's end, lone pixels that the shuffle compacts, and every
  // kind mixed, so that the loops stop at every distance from a row's end.
  std::mt19937 random(19);
  using Append = void (*)(UnitStream*, std::mt19937*);  // appends units that decode to a byte or more
  const Append mixed = [](UnitStream* s, std::mt19937* r) { AppendMixedUnits(s, 1, r); };
  const Append runsOf16 = [](UnitStream* s, std::mt19937* r) { AppendUnit(s, 16, static_cast<uint8_t>((*r)())); };
  const Append runsOf63 = [](UnitStream* s, std::mt19937* r) { AppendUnit(s, 63, static_cast<uint8_t>((*r)())); };
  const Append highLone = [](UnitStream* s, std::mt19937* r) {
    AppendUnit(s, 1, static_cast<uint8_t>(pcx::kCountFlag | (*r)() % 64));
  };
  const struct {
    const char* what;
    uint16_t width, height;
    uint8_t planes;
    uint16_t bytesPerLine;
    Append append;
  } cases[] = {
      {"mixed", 2047, 9, 1, 2047, mixed},
      {"mixed", 2048, 9, 1, 2048, mixed},
      {"mixed", 2049, 9, 1, 2049, mixed},
      {"mixed, padding", 2050, 9, 1, 2052, mixed},
      {"mixed, a line's worth of padding", 3001, 7, 1, 6002, mixed},
      {"mixed", 5000, 12, 1, 5000, mixed},
      {"runs of 16", 2048, 9, 1, 2048, runsOf16},
      {"runs of 63", 63 * 40, 9, 1, 63 * 40, runsOf63},
      {"runs of 63", 2051, 9, 1, 2051, runsOf63},
      {"lone pixels of 0xC0 and above", 2048, 9, 1, 2048, highLone},
  };
  for (const auto& c : cases) {
    const uint32_t lineLength = uint32_t{c.planes} * c.bytesPerLine;
    UnitStream stream;
    while (stream.decoded.size() < size_t{lineLength} * c.height) c.append(&stream, &random);
    const Bytes header =
        PcxHeader(static_cast<uint16_t>(c.width - 1), static_cast<uint16_t>(c.height - 1), c.planes, c.bytesPerLine);
    // The last unit may run past the end: its copies there are dropped.
    EXPECT_EQ(DecodeRows(PcxFile(header, stream.units, TestPalette())),
              RowsOf(stream.decoded, c.width, c.height, lineLength))
        << c.what << ", " << c.width << " x " << c.height;
  }
}

TEST_F(DecoderTest, DataEndingAroundEveryBoundary) {
  // Image data of T bytes around multiples of 4 KiB, whatever piece and step sizes
  // a decoder uses up to a few KiB: units of every kind up to the end, the last
  // one ending at T or running past it. One unit more, even one of no pixels, and
  // the byte after the last unit needed is no marker.
  std::mt19937 random(17);
  for (uint32_t boundary = 4096; boundary <= 32768; boundary *= 2) {
    for (int shift : {-2200, -2081, -2080, -2079, -2078, -2017, -1000, -64, -63, -1, 0, 1, 62, 63, 64, 2100}) {
      uint32_t size = boundary + static_cast<uint32_t>(shift);
      Bytes header = PcxHeader(static_cast<uint16_t>(size - 1), 0, 1, static_cast<uint16_t>(size));
      UnitStream anyEnd, pastTheEnd;
      AppendMixedUnits(&anyEnd, size, &random);
      AppendMixedUnits(&pastTheEnd, size - pcx::kLongestRun, &random);
      AppendUnit(&pastTheEnd, pcx::kLongestRun, 0xD7);
      for (const UnitStream* stream : {&anyEnd, &pastTheEnd}) {
        Bytes pixels(stream->decoded.begin(), stream->decoded.begin() + size);
        EXPECT_EQ(DecodeRows(PcxFile(header, stream->units, TestPalette())), BottomUpRows(pixels, size, 1))
            << size << (stream == &anyEnd ? "" : ", last run past the end");
        ExpectRejected(PcxFile(header, Cat(stream->units, {pcx::kCountFlag, pcx::kPaletteMarker}), TestPalette()),
                       std::to_string(size) + " with a unit after the last");
      }
    }
  }
}

}  // namespace
