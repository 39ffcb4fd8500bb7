// picsave through its exports, as a host calls it, and its files read back by picload.
#include <string.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "bitmap_layout.h"
#include "bytes.h"
#include "encoder_lines.h"
#include "pcx_layout.h"
#include "test_support.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Runs picsave's `encode` export on pictures held in host memory and compares the file byte for
// byte with literals or with the reference coder behind `ExpectedPcx`. The suite loads both
// plugins once and its tests share them, while each encode gets a folder of its own, so a stray
// file shows up in the folder's listing. Tests that expect success mostly go through `Encode` or
// `EncodeToBytes`, and `ImageData` then cuts out the coded scan lines. Tests of refusals and
// failed writes call the export directly and check that the result is 0 and that an old target
// keeps its bytes. The round trip also feeds the files to picload.
class EncoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    encoder_ = LoadOrFail("picsave");
    decoder_ = LoadOrFail("picload");
  }
  static void TearDownTestSuite() {
    UnloadPlugin(&encoder_);
    UnloadPlugin(&decoder_);
  }

  // Encodes into a folder of its own; returns the file, or nothing when the encode
  // fails. Nothing but the target may be left in the folder.
  static Bytes EncodeToBytes(HostPicture* picture) {
    TempDir folder;
    std::string target = folder.File("out.pcx");
    // ADD_FAILURE records the failure but does not end the calling test, which goes on with an
    // empty result. Callers that index into the file therefore check its size with an ASSERT
    // first.
    if (encoder_.encode(target.c_str(), picture->record()) != 1) {
      ADD_FAILURE() << "encode failed";
      return {};
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.pcx"});
    return ReadWholeFile(target.c_str());
  }

  static Bytes Encode(const Bytes& pixels, uint32_t width, uint32_t height, const Bytes& palette = TestPalette()) {
    HostPicture picture(pixels, width, height, palette);
    return EncodeToBytes(&picture);
  }

#if !defined(_WIN32)
  // A real write failure: the encode runs in a child process whose files may not
  // grow beyond `limit` bytes. The child's exit status is the encode's result.
  static int EncodeWithFileSizeLimit(const char* target, HostPicture* picture, size_t limit) {
    // The limit applies to the child alone, so the parent can still write full-size files for the
    // next case. The child inherits the loaded plugin and the picture through fork and needs no
    // setup of its own.
    pid_t child = fork();
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead
      rlimit rl{limit, limit};
      // `_exit` skips the exit handlers and static destructors that belong to the parent's test
      // run. Status 99 keeps a refused setrlimit apart from the encode's own 0 or 1, so it cannot
      // pass for a failed save.
      _exit(setrlimit(RLIMIT_FSIZE, &rl) == 0 ? encoder_.encode(target, picture->record()) : 99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1, so a crash does not count as the expected 0 either.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
#endif

  static LoadedPlugin encoder_;
  static LoadedPlugin decoder_;
};
LoadedPlugin EncoderTest::encoder_;
LoadedPlugin EncoderTest::decoder_;

Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The image data of an encoded file: what lies between header and trailer.
Bytes ImageData(const Bytes& file) {
  // A file too short for both parts, such as the empty result of a failed encode, gives no data;
  // without this check the two iterators would cross. For the 912-byte file of the 5 x 3 test, 128
  // bytes of header and 769 of trailer leave 15.
  if (file.size() < pcx::kHeaderSize + pcx::kTrailerSize) return {};
  return Bytes(file.begin() + pcx::kHeaderSize, file.end() - pcx::kTrailerSize);
}

// A count byte is 0xC0 plus a count of at most 63, so longer runs are split. The rest of a split
// run follows the rule for lone pixels: 64 times 0x41 is FF 41 and then a bare 41, but 64 times
// 0xC5 is FF C5 C1 C5, since a bare C5 would read as a count byte.
TEST_F(EncoderTest, CodesScanLinesAsUnits) {
  const struct {
    const char* what;
    Bytes row;
    Bytes want;
  } cases[] = {
      {"single byte", {0x05}, {0x05}},
      {"highest single-byte value", {0xBF}, {0xBF}},
      {"lone 0xC0 needs a count byte", {0xC0}, {0xC1, 0xC0}},
      {"lone 0xFF", {0xFF}, {0xC1, 0xFF}},
      {"pair at and above 0xC0", {0xC5, 0xC5}, {0xC2, 0xC5}},
      {"pair below 0xC0 is one unit", {0x07, 0x07}, {0xC2, 0x07}},
      {"no runs", {0x01, 0x02, 0x01, 0x02}, {0x01, 0x02, 0x01, 0x02}},
      {"run of 62", Repeat(62, 0x41), {0xFE, 0x41}},
      {"run of 63", Repeat(63, 0x41), {0xFF, 0x41}},
      {"run of 64", Repeat(64, 0x41), {0xFF, 0x41, 0x41}},
      {"run of 126", Repeat(126, 0x41), {0xFF, 0x41, 0xFF, 0x41}},
      {"run of 127", Repeat(127, 0x41), {0xFF, 0x41, 0xFF, 0x41, 0x41}},
      {"run of 128", Repeat(128, 0x41), {0xFF, 0x41, 0xFF, 0x41, 0xC2, 0x41}},
      {"run of 64 above 0xC0", Repeat(64, 0xC5), {0xFF, 0xC5, 0xC1, 0xC5}},
      {"run of 127 above 0xC0", Repeat(127, 0xC5), {0xFF, 0xC5, 0xFF, 0xC5, 0xC1, 0xC5}},
      {"a 63-unit, then another value", Cat(Repeat(63, 0x00), {0x01}), {0xFF, 0x00, 0x01}},
      {"a 63-unit, then a value above 0xC0", Cat(Repeat(63, 0x00), {0xC9}), {0xFF, 0x00, 0xC1, 0xC9}},
      {"a 63-unit, then a pair", Cat(Repeat(63, 0x00), {0x02, 0x02}), {0xFF, 0x00, 0xC2, 0x02}},
      {"mixed runs", {0x00, 0x00, 0x00, 0x07, 0x07, 0xC0, 0x09}, {0xC3, 0x00, 0xC2, 0x07, 0xC1, 0xC0, 0x09}},
      {"runs on both sides of a literal",
       Cat(Cat(Repeat(70, 0x22), {0x33}), Repeat(3, 0x22)),
       {0xFF, 0x22, 0xC7, 0x22, 0x33, 0xC3, 0x22}},
  };
  for (const auto& c : cases) {
    // Each row becomes a picture one line high, so the image data holds the units of that row and
    // nothing else.
    uint32_t width = static_cast<uint32_t>(c.row.size());
    Bytes file = Encode(c.row, width, 1);
    EXPECT_EQ(ImageData(file), c.want) << c.what;
    EXPECT_EQ(file.size(), pcx::kHeaderSize + c.want.size() + pcx::kTrailerSize) << c.what;
  }
}

TEST_F(EncoderTest, WritesTheFiveByThreeFile) {
  // Top row first: 20.., 10.., 00...
  const Bytes pixels = {0x20, 0x21, 0x22, 0x23, 0x24, 0x10, 0x11, 0x12, 0x13, 0x14, 0x00, 0x01, 0x02, 0x03, 0x04};
  Bytes palette = TestPalette();
  HostPicture picture(pixels, 5, 3, palette, 0xAB);
  // Entry 7 gets three different colour bytes, so that a swapped order shows. The bitmap keeps
  // them as blue, green, red and the file as red, green, blue: 00 01 02 here must come out as 02
  // 01 00. The reserved byte 0x99 must not reach the file.
  uint8_t* entry7 = picture.header() + bmp::kPaletteOffset + size_t{7} * bmp::kQuadSize;
  entry7[bmp::rgbBlue] = 0x00;
  entry7[bmp::rgbGreen] = 0x01;
  entry7[bmp::rgbRed] = 0x02;
  entry7[bmp::rgbReserved] = 0x99;
  Bytes file = EncodeToBytes(&picture);
  ASSERT_EQ(file.size(), 912u);

  // The expected header is spelled out in literals, so this test does not depend on `ExpectedPcx`.
  // The fields after the first eight bytes are little-endian: Xmax 4 and Ymax 2 are the size less
  // one, then come 5 and 3, the size itself. Bytes outside the two blocks copied in must be zero.
  Bytes header(128, 0);
  const uint8_t start[] = {0x0A, 0x05, 0x01, 0x08, 0, 0, 0, 0, 0x04, 0x00, 0x02, 0x00, 0x05, 0x00, 0x03, 0x00};
  const uint8_t planes[] = {0x00, 0x01, 0x05, 0x00, 0x01, 0x00};
  memcpy(&header[0], start, sizeof start);
  memcpy(&header[64], planes, sizeof planes);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 128), header);
  EXPECT_EQ(ImageData(file),
            Bytes({0x20, 0x21, 0x22, 0x23, 0x24, 0x10, 0x11, 0x12, 0x13, 0x14, 0x00, 0x01, 0x02, 0x03, 0x04}));
  // The marker 0x0C comes directly after the 15 bytes of image data, and the 768 palette bytes
  // follow it.
  EXPECT_EQ(file[128 + 15], 0x0C);
  palette[size_t{3} * 7] = 0x02;
  palette[size_t{3} * 7 + 1] = 0x01;
  palette[size_t{3} * 7 + 2] = 0x00;
  EXPECT_EQ(Bytes(file.end() - 768, file.end()), palette);
}

// Pixels are given top row first although the bitmap stores its rows bottom-up, so the expected
// data also checks the order of the rows. Fill bytes must not be coded: in the width 6 case the
// second row is five 9s and an EE, giving C5 09 C1 EE, with nothing from the two bytes that pad
// the row to 8.
TEST_F(EncoderTest, WritesPicturesOfEveryShape) {
  const struct {
    const char* what;
    uint32_t width, height;
    Bytes pixels;  // top row first
    Bytes wantData;
  } cases[] = {
      {"a run never crosses a line end", 5, 2, Repeat(10, 0x07), {0xC5, 0x07, 0xC5, 0x07}},
      {"width 70", 70, 1, Repeat(70, 0x22), {0xFF, 0x22, 0xC7, 0x22}},
      {"width 1", 1, 3, {0x01, 0xC8, 0x03}, {0x01, 0xC1, 0xC8, 0x03}},
      {"width 4: stride 4", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"width 5: stride 8", 5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"width 7: stride 8",
       7,
       2,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"width 6: a run up to the fill bytes",
       6,
       2,
       {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0xEE},
       {0xC6, 9, 0xC5, 9, 0xC1, 0xEE}},
  };
  for (const auto& c : cases) {
    Bytes file = Encode(c.pixels, c.width, c.height);
    EXPECT_EQ(ImageData(file), c.wantData) << c.what;
    // The header fields below are read by index, which needs at least the 128 header bytes.
    ASSERT_GE(file.size(), 128u) << c.what;
    EXPECT_EQ(Get16le(&file[pcx::Xmax]), c.width - 1) << c.what;
    EXPECT_EQ(Get16le(&file[pcx::Ymax]), c.height - 1) << c.what;
    EXPECT_EQ(Get16le(&file[pcx::BytesPerLine]), c.width) << c.what;
    EXPECT_EQ(Get16le(&file[pcx::HDpi]), c.width) << c.what;
    EXPECT_EQ(Get16le(&file[pcx::VDpi]), c.height) << c.what;
  }
}

// The first line whose units in `file` are not those of the reference coder, or
// nothing when every line's are.
std::string FirstWrongLine(const Bytes& file, const std::vector<Line>& lines) {
  const Bytes data = ImageData(file);
  size_t at = 0;
  for (const Line& line : lines) {
    // Each line is coded by itself with a height of 1, which matches the file because a run never
    // crosses a line end.
    const Bytes units = RunLengthCode(line.pixels, static_cast<uint32_t>(line.pixels.size()), 1);
    // The length is compared first, so that `std::equal` does not read past the end of a file that
    // is cut short.
    if (data.size() < at + units.size() || !std::equal(units.begin(), units.end(), data.data() + at)) return line.what;
    at += units.size();
  }
  return at == data.size() ? "" : "bytes after the last line";
}

TEST_F(EncoderTest, CodesLinesAtTheEdgesOfTheVectorLoopsSteps) {
  for (uint32_t width : StepEdgeWidths()) {
    const std::vector<Line> lines = StepEdgeLines(width);
    Bytes pixels;
    // All lines of one width are stacked into a single picture, one per scan line, so one encode
    // covers them all. `FirstWrongLine` then names the line at fault, which the comparison of
    // whole files cannot do.
    for (const Line& line : lines) pixels.insert(pixels.end(), line.pixels.begin(), line.pixels.end());
    const uint32_t height = static_cast<uint32_t>(lines.size());
    const Bytes file = Encode(pixels, width, height);
    EXPECT_EQ(FirstWrongLine(file, lines), "") << "width " << width;
    EXPECT_EQ(file, ExpectedPcx(pixels, width, height, TestPalette())) << "width " << width;
  }
}

// With no rows the file is 128 + 769 = 897 bytes and the palette marker follows the header
// directly. Ymax is the height less one, so 0 wraps to 0xFFFF in its 16 bits.
TEST_F(EncoderTest, WritesHeightZeroAsHeaderAndTrailer) {
  Bytes file = Encode({}, 3, 0);
  ASSERT_EQ(file.size(), 897u);
  EXPECT_EQ(file, ExpectedPcx({}, 3, 0, TestPalette()));
  EXPECT_EQ(Get16le(&file[pcx::Ymax]), 0xFFFF);
  EXPECT_EQ(Get16le(&file[pcx::VDpi]), 0x0000);
  EXPECT_EQ(file[128], 0x0C);
}

TEST_F(EncoderTest, WritesTheLowBitsOfWideGeometry) {
  // 65536 x 1: every 16-bit field takes the low 16 bits.
  Bytes file = Encode(Repeat(65536, 0x10), 65536, 1);
  ASSERT_GE(file.size(), 128u);
  EXPECT_EQ(Get16le(&file[pcx::Xmax]), 0xFFFF);
  EXPECT_EQ(Get16le(&file[pcx::HDpi]), 0);
  EXPECT_EQ(Get16le(&file[pcx::BytesPerLine]), 0);
  // 65536 pixels are 1040 units of 63 and one of 16, two bytes each: 2082 bytes. The full width is
  // coded although the header's width fields have wrapped.
  EXPECT_EQ(ImageData(file).size(), 65536u / 63 * 2 + 2);
}

TEST_F(EncoderTest, WritesTheSameFileWhateverTheUnreadWordsHold) {
  const Bytes pixels = {1, 2, 2, 0xC4, 5, 6, 7, 7, 7, 0xFF, 0xFF, 0xFF, 0x30, 0x31, 0x32};
  HostPicture plain(pixels, 5, 3, TestPalette());
  const Bytes want = EncodeToBytes(&plain);
  ASSERT_EQ(want, ExpectedPcx(pixels, 5, 3, TestPalette()));

  HostPicture odd(pixels, 5, 3, TestPalette(), 0x00);
  uint8_t* header = odd.header();
  // The palette must still be taken from `kPaletteOffset`, whatever size the header gives for
  // itself.
  Put32le(header + bmp::biSize, 124);
  Put16le(header + bmp::biPlanes, 0x0301);  // only the low byte is NPlanes
  for (uint32_t field : {bmp::biCompression, bmp::biSizeImage, bmp::biXPelsPerMeter, bmp::biYPelsPerMeter,
                         bmp::biClrUsed, bmp::biClrImportant}) {
    // Adding the field's offset gives each field a different nonzero value.
    Put32le(header + field, 0x12345678u + field);
  }
  for (uint32_t i = 0; i < 256; ++i) header[bmp::kPaletteOffset + 4 * i + bmp::rgbReserved] = 0x5A;
  for (size_t i = 0; i < odd.rows().size(); ++i) {
    // Rows of 5 pixels are stored 8 bytes apart, so bytes 5 to 7 of each are fill. Values from
    // 0xC0 up would add count bytes to the file if they were coded.
    if (i % 8 >= 5) odd.rows()[i] = static_cast<uint8_t>(0xC0 + i);
  }
  PluginImage* image = odd.record();
  image->hostReserved = 0;
  image->param1 = 48;
  image->param2 = 77;
  image->param3 = 0xFFFFFFFFu;
  image->imageCount = 0;
  // Only the second word of each table is cleared; the first still leads to the picture being
  // saved.
  reinterpret_cast<PluginWord*>(image->headerTable)[1] = 0;
  reinterpret_cast<PluginWord*>(image->bitsTable)[1] = 0;
  EXPECT_EQ(EncodeToBytes(&odd), want);
}

TEST_F(EncoderTest, LeavesHostMemoryUnchanged) {
  std::mt19937 random(3);
  Bytes pixels(size_t{13} * 9), palette(768);
  // The values 0xBE, 0xBF and 0xC0 lie on both sides of the limit for single-byte units, and with
  // just three of them short runs are frequent.
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % 3 + 0xBE);
  for (uint8_t& p : palette) p = static_cast<uint8_t>(random());
  HostPicture picture(pixels, 13, 9, palette);
  Bytes before = picture.Snapshot();
  Bytes file = EncodeToBytes(&picture);
  EXPECT_EQ(file, ExpectedPcx(pixels, 13, 9, palette));
  EXPECT_EQ(picture.Snapshot(), before);
}

// Every case alters the header of a valid 3 x 2 picture, so the memory behind it holds only two
// rows and the encoder has to refuse before it reads any pixels. In the last case 65535 x 65537 is
// 4294967295, which still fits 32 bits; adding 1 makes it overflow.
TEST_F(EncoderTest, RefusesPicturesOutsideWhatItTakesAndTouchesNoFile) {
  const struct {
    const char* why;
    int32_t width, height;
    uint16_t bitCount;
  } cases[] = {
      {"width 0", 0, 2, 8},
      {"negative width", -3, 2, 8},
      {"rows stored top-down", 3, -2, 8},
      {"4 bits per pixel", 3, 2, 4},
      {"24 bits per pixel", 3, 2, 24},
      {"W x H + 1 beyond 32 bits", 65536, 65536, 8},
      {"W x H + 1 just beyond 32 bits", 65535, 65537, 8},
  };
  const Bytes old = {'o', 'l', 'd'};
  for (const auto& c : cases) {
    HostPicture picture(Repeat(6, 1), 3, 2, TestPalette());
    Put32le(picture.header() + bmp::biWidth, static_cast<uint32_t>(c.width));
    Put32le(picture.header() + bmp::biHeight, static_cast<uint32_t>(c.height));
    Put16le(picture.header() + bmp::biBitCount, c.bitCount);
    Bytes before = picture.Snapshot();
    TempDir folder;
    std::string absent = folder.File("absent.pcx"), present = folder.File("present.pcx");
    WriteWholeFile(present.c_str(), old);
    EXPECT_EQ(encoder_.encode(absent.c_str(), picture.record()), 0) << c.why;
    EXPECT_EQ(encoder_.encode(present.c_str(), picture.record()), 0) << c.why;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"present.pcx"}) << c.why;
    EXPECT_EQ(ReadWholeFile(present.c_str()), old) << c.why;
    EXPECT_EQ(picture.Snapshot(), before) << c.why;
  }
}

TEST_F(EncoderTest, ReplacesAnExistingTargetWhole) {
  TempDir folder;
  std::string target = folder.File("picture.pcx");
  // The new file is 901 bytes, far shorter than the old 5000, so an old tail left behind would
  // fail the comparison.
  WriteWholeFile(target.c_str(), Bytes(5000, 0x77));
  HostPicture picture(Repeat(6, 0x42), 3, 2, TestPalette());
  ASSERT_EQ(encoder_.encode(target.c_str(), picture.record()), 1);
  EXPECT_EQ(ReadWholeFile(target.c_str()), ExpectedPcx(Repeat(6, 0x42), 3, 2, TestPalette()));
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"picture.pcx"});
}

TEST_F(EncoderTest, FailsWhenTheTargetCannotBeWritten) {
  TempDir folder;
  HostPicture picture(Repeat(6, 0x42), 3, 2, TestPalette());
  EXPECT_EQ(encoder_.encode(folder.File("missing/out.pcx").c_str(), picture.record()), 0);
  // A folder in the target's place cannot be replaced by a file.
  std::string inTheWay = folder.MakeFolder("in-the-way.pcx");
  EXPECT_EQ(encoder_.encode(inTheWay.c_str(), picture.record()), 0);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"in-the-way.pcx"});
}

// Random pictures with long runs and values at and above 0xC0.
Bytes RandomPixels(std::mt19937& random, size_t count) {
  Bytes pixels(count);
  // The inner loop advances `i`, and since a run has at least one pixel the outer loop always
  // moves on. Runs go up to 200 pixels, enough for several units of 63, and the last is cut at
  // `count`.
  for (size_t i = 0; i < count;) {
    uint8_t value = static_cast<uint8_t>(random() % 4 == 0 ? 0xC0 + random() % 64 : random());
    size_t run = random() % 3 == 0 ? random() % 200 + 1 : 1;
    for (size_t end = std::min(count, i + run); i < end; ++i) pixels[i] = value;
  }
  return pixels;
}

TEST_F(EncoderTest, RoundTripsRandomPicturesThroughTheDecoder) {
  std::mt19937 random(11);
  for (int n = 0; n < 60; ++n) {
    // The first four pictures have widths 1 to 4, which covers rows with 3, 2, 1 and 0 fill bytes;
    // a height may be 0.
    uint32_t width = n < 4 ? static_cast<uint32_t>(n + 1) : static_cast<uint32_t>(random() % 300 + 1);
    uint32_t height = static_cast<uint32_t>(random() % 51);
    Bytes pixels = RandomPixels(random, size_t{width} * height);
    Bytes palette(768);
    for (uint8_t& p : palette) p = static_cast<uint8_t>(random());
    HostPicture picture(pixels, width, height, palette);

    TempDir folder;
    std::string target = folder.File("round.pcx");
    ASSERT_EQ(encoder_.encode(target.c_str(), picture.record()), 1) << width << " x " << height;
    EXPECT_EQ(ReadWholeFile(target.c_str()), ExpectedPcx(pixels, width, height, palette)) << width << " x " << height;

    GuardedImage decoded = FilledGuardedImage(0);
    ASSERT_EQ(decoder_.decode(target.c_str(), &decoded.image), 1) << width << " x " << height;
    Handed handed = HandedOver(decoded.image);
    EXPECT_EQ(Get32le(handed.block + bmp::biWidth), width);
    EXPECT_EQ(Get32le(handed.block + bmp::biHeight), height);
    EXPECT_EQ(DecodedRows(decoded.image), BottomUpRows(pixels, width, height)) << width << " x " << height;
    for (size_t i = 0; i < 256; ++i) {
      const uint8_t* quad = handed.block + bmp::kPaletteOffset + 4 * i;
      // The decoder hands back blue, green, red quads, so they are put in the palette's red,
      // green, blue order before comparing.
      ASSERT_EQ(Bytes({quad[bmp::rgbRed], quad[bmp::rgbGreen], quad[bmp::rgbBlue]}),
                Bytes(palette.data() + 3 * i, palette.data() + 3 * i + 3))
          << "entry " << i;
    }
    // What the decoder handed over is released on every turn, since the next one decodes into a
    // new image.
    ReleaseDecoded(decoded.image);
  }
}

TEST_F(EncoderTest, FillsTheWriteBufferInsideLines) {
  // Lines of lone pixels and short runs, many of whose values need a count byte,
  // in a file of several write buffers: a buffer fills inside a line each time.
  std::mt19937 random(31);
  const uint32_t width = 1013, height = 260;
  // The `::` is needed: inside this unnamed namespace the two-argument `RandomPixels` above hides
  // the shared helper of the same name.
  const Bytes pixels = ::RandomPixels(size_t{width} * height, 30, &random);
  const Bytes want = ExpectedPcx(pixels, width, height, TestPalette());
  // Guards the test's own premise: with a smaller file, fewer buffers would fill inside a line.
  ASSERT_GT(want.size(), 4u * 65536);
  EXPECT_EQ(Encode(pixels, width, height), want);
}

#if !defined(_WIN32)
TEST_F(EncoderTest, WithoutATemporaryNameWritesOnlyANewName) {
  TempDir folder;
  std::string target = FolderLeavingNoRoomForTemporaryNames(folder) + "a.pcx";
  // The target's own path must stay short enough, so that only the temporary name fails to fit.
  ASSERT_LT(target.size(), 260u);
  HostPicture picture(Repeat(6, 0x42), 3, 2, TestPalette());
  ASSERT_EQ(encoder_.encode(target.c_str(), picture.record()), 1);
  EXPECT_EQ(ReadWholeFile(target.c_str()), ExpectedPcx(Repeat(6, 0x42), 3, 2, TestPalette()));
  EXPECT_EQ(NamesIn(target.substr(0, target.rfind('/'))), std::vector<std::string>{"a.pcx"});
  // A file there is never written over in place: the save fails and keeps it.
  const Bytes old = {'o', 'l', 'd'};
  WriteWholeFile(target.c_str(), old);
  EXPECT_EQ(encoder_.encode(target.c_str(), picture.record()), 0);
  EXPECT_EQ(ReadWholeFile(target.c_str()), old);
}

TEST_F(EncoderTest, KeepsTheOldTargetWhenTheDiskFillsUp) {
  std::mt19937 random(5);
  const uint32_t width = 301, height = 400;  // a file of several write buffers
  Bytes pixels(size_t{width} * height);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(random());
  HostPicture picture(pixels, width, height, TestPalette());
  const Bytes want = ExpectedPcx(pixels, width, height, TestPalette());
  // The old file is longer than the new one and filled with a single value, so a partial overwrite
  // or a truncation would show.
  const Bytes old(want.size() + 1000, 0x77);
  // This keeps the 100000-byte limit below inside the second 64 KiB buffer, after one buffer has
  // been written in full.
  ASSERT_GT(want.size(), 2u * 65536);

  const struct {
    const char* where;
    size_t limit;
  } cases[] = {
      {"inside the header", 50},
      {"inside the first scan line", pcx::kHeaderSize + 10},
      {"inside the scan lines, past the first buffer", 100000},
      {"inside the palette marker", want.size() - pcx::kTrailerSize},
      {"inside the palette", want.size() - 300},
      {"one byte short", want.size() - 1},
  };
  for (const auto& c : cases) {
    TempDir folder;
    std::string target = folder.File("kept.pcx");
    WriteWholeFile(target.c_str(), old);
    EXPECT_EQ(EncodeWithFileSizeLimit(target.c_str(), &picture, c.limit), 0) << c.where;
    EXPECT_EQ(ReadWholeFile(target.c_str()), old) << c.where;
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"kept.pcx"}) << c.where;
  }

  TempDir folder;
  std::string target = folder.File("kept.pcx");
  WriteWholeFile(target.c_str(), old);
  // A limit of exactly the file's size must succeed. It shows that the zeros above come from the
  // limit and not from running in a child process.
  EXPECT_EQ(EncodeWithFileSizeLimit(target.c_str(), &picture, want.size()), 1) << "a limit the file just fits";
  EXPECT_EQ(ReadWholeFile(target.c_str()), want);
}
#endif

}  // namespace
