// ProbePictureSize against the readers, natively: for every kind read, the size
// comes from the header alone, and what the probe refuses it refuses in the
// words a conversion uses. The pictures are made here, so that where each one's
// header ends is known: BMP, TIFF and PCX by hand, PNG by pcxconv's writer, GIF
// and JPEG by giflib and libjpeg-turbo.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <jpeglib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "pictures/format.h"
#include "pictures/read_picture.h"

namespace {

using File = std::vector<uint8_t>;

// Wider than a byte holds, so that a field read in the wrong byte order shows.
constexpr uint32_t kWidth = 300, kHeight = 7;

uint8_t PixelAt(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 7 + y * 31); }

// A file and the length of its header: what precedes the first pixel data.
struct Fixture {
  const char* name;
  const char* kind;  // as messages name it
  File file;
  size_t headerSize;
};

// An 8-bit BMP with a palette of 256 entries.
Fixture BmpFixture(uint32_t width, uint32_t height) {
  constexpr uint32_t kRowsAt = 14 + 40 + 256 * 4;
  uint32_t stride = (width + 3) / 4 * 4;
  File file(kRowsAt + size_t{stride} * height);
  file[0] = 'B', file[1] = 'M';
  Put32le(&file[2], static_cast<uint32_t>(file.size()));
  Put32le(&file[10], kRowsAt);
  Put32le(&file[14], 40);
  Put32le(&file[18], width);
  Put32le(&file[22], height);
  Put16le(&file[26], 1);
  Put16le(&file[28], 8);
  for (uint32_t i = 0; i < 256; ++i) file[54 + 4 * i] = file[55 + 4 * i] = file[56 + 4 * i] = static_cast<uint8_t>(i);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) file[kRowsAt + size_t{height - 1 - y} * stride + x] = PixelAt(x, y);
  }
  return {"picture.bmp", "BMP", file, kRowsAt};
}

// An 8-bit palette PNG: the signature and IHDR come first.
Fixture PngFixture() {
  Picture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.palette.assign(size_t{3} * kPaletteColours, 0x40);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) picture.pixels.push_back(PixelAt(x, y));
  }
  File file;
  Failure failure;
  EXPECT_TRUE(FormatOfName("picture.png")->write(picture, 1, &file, &failure)) << failure.text;
  return {"picture.png", "PNG", file, 8 + 8 + 13 + 4};
}

// A 24-bit PCX file, 3 planes of 8 bits stored as they are (Encoding 0): the
// 128-byte header comes first. Without `rows`, the header alone.
Fixture PcxFixture(uint16_t xmax, uint16_t ymax, uint8_t planes, uint16_t bytesPerLine, bool rows = true) {
  File file(128 + (rows ? size_t{planes} * bytesPerLine * (ymax + 1u) : 0), 0);
  file[0] = 10, file[1] = 5, file[3] = 8, file[65] = planes;
  Put16le(&file[8], xmax);
  Put16le(&file[10], ymax);
  Put16le(&file[66], bytesPerLine);
  for (size_t at = 128; at < file.size(); ++at) file[at] = static_cast<uint8_t>(at);
  return {"picture.pcx", "PCX", file, 128};
}

int AppendGifBytes(GifFileType* gif, const GifByteType* data, int size) {
  File* file = static_cast<File*>(gif->UserData);
  file->insert(file->end(), data, data + size);
  return size;
}

// What a GIF holds: a screen with a global colour table of 256 greys and a
// background colour, and images of one size at one place, with a table of their
// own of 4 reds or with none.
struct GifLayout {
  int screenWidth, screenHeight, background;
  int left, top, width, height;
  bool ownColours;
  int images;
};

// A GIF of 256 greys, its one image covering its screen: its header runs to the
// image descriptor and the LZW code size after it.
constexpr GifLayout kPlainGif = {kWidth, kHeight, 0, 0, 0, kWidth, kHeight, false, 1};

Fixture GifFixture(const GifLayout& layout = kPlainGif) {
  File file;
  int error = 0;
  GifFileType* gif = EGifOpen(&file, AppendGifBytes, &error);
  ColorMapObject* greys = GifMakeMapObject(256, nullptr);
  ColorMapObject* reds = GifMakeMapObject(4, nullptr);
  EXPECT_TRUE(gif && greys && reds);
  for (int i = 0; i < 256; ++i)
    greys->Colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
  for (int i = 0; i < 4; ++i) reds->Colors[i] = {static_cast<GifByteType>(60 * i), 0, 0};
  bool ok = EGifPutScreenDesc(gif, layout.screenWidth, layout.screenHeight, 8, layout.background, greys) == GIF_OK;
  std::vector<GifPixelType> row(layout.width);
  for (int image = 0; ok && image < layout.images; ++image) {
    ok = EGifPutImageDesc(gif, layout.left, layout.top, layout.width, layout.height, false,
                          layout.ownColours ? reds : nullptr) == GIF_OK;
    for (int y = 0; ok && y < layout.height; ++y) {
      for (int x = 0; x < layout.width; ++x) row[x] = PixelAt(x, y);
      ok = EGifPutLine(gif, row.data(), layout.width) == GIF_OK;
    }
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(greys);
  GifFreeMapObject(reds);
  return {"picture.gif", "GIF", file, 13 + 3 * 256 + 10 + 1};
}

// An Exif segment whose first directory gives `orientation`, big-endian.
File ExifSegment(uint16_t orientation) {
  return {'E',
          'x',
          'i',
          'f',
          0,
          0,
          'M',
          'M',
          0,
          42,
          0,
          0,
          0,
          8,
          0,
          1,  // one entry:
          0x01,
          0x12,
          0,
          3,
          0,
          0,
          0,
          1,
          static_cast<uint8_t>(orientation >> 8),
          static_cast<uint8_t>(orientation),
          0,
          0,
          0,
          0,
          0,
          0};
}

// A grey JPEG, with an Exif segment of `orientation` where one is given; its header
// runs to the end of the first scan's header.
Fixture JpegFixture(uint16_t orientation = 0) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  if (orientation) {
    File exif = ExifSegment(orientation);
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  std::vector<JSAMPLE> row(kWidth);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) row[x] = PixelAt(x, y);
    JSAMPROW rows = row.data();
    jpeg_write_scanlines(&info, &rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  File file(buffer, buffer + size);
  free(buffer);
  // Every segment before the scan's coded data has a length after its marker.
  size_t at = 2;
  while (at + 4 <= file.size() && file[at + 1] != 0xDA) at += 2 + (file[at + 2] << 8 | file[at + 3]);
  return {"picture.jpg", "JPEG", file, at + 2 + (file[at + 2] << 8 | file[at + 3])};
}

constexpr uint16_t kTiffShort = 3, kTiffLong = 4;

// An entry of a little-endian TIFF directory whose value fits in it (or is the
// offset of its values).
struct TiffEntry {
  uint16_t tag, type;
  uint32_t count, value;
};

void PutTiffEntry(uint8_t* at, const TiffEntry& entry) {
  Put16le(at, entry.tag);
  Put16le(at + 2, entry.type);
  Put32le(at + 4, entry.count);
  Put32le(at + 8, entry.value);  // a short in the first two bytes, as in little-endian files
}

// An uncompressed 8-bit grey TIFF in one strip, its directory before the strip or
// after it.
Fixture TiffFixture(uint32_t width, uint32_t height, bool directoryFirst) {
  constexpr uint32_t kEntries = 9, kDirectorySize = 2 + kEntries * 12 + 4;
  uint32_t stripSize = width * height;
  uint32_t stripAt = directoryFirst ? 8 + kDirectorySize : 8;
  uint32_t directoryAt = directoryFirst ? 8 : 8 + (stripSize + 1) / 2 * 2;
  const TiffEntry entries[kEntries] = {
      {256, kTiffLong, 1, width}, {257, kTiffLong, 1, height}, {258, kTiffShort, 1, 8},
      {259, kTiffShort, 1, 1},    {262, kTiffShort, 1, 1},     {273, kTiffLong, 1, stripAt},
      {277, kTiffShort, 1, 1},    {278, kTiffLong, 1, height}, {279, kTiffLong, 1, stripSize}};
  File file(8 + kDirectorySize + (stripSize + 1) / 2 * 2);
  file[0] = file[1] = 'I';
  Put16le(&file[2], 42);
  Put32le(&file[4], directoryAt);
  Put16le(&file[directoryAt], kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) PutTiffEntry(&file[directoryAt + 2 + 12 * i], entries[i]);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) file[stripAt + size_t{y} * width + x] = PixelAt(x, y);
  }
  return {"picture.tif", "TIFF", file, directoryFirst ? stripAt : file.size()};
}

std::vector<Fixture> EveryKind() {
  return {BmpFixture(kWidth, kHeight),
          PngFixture(),
          GifFixture(),
          JpegFixture(),
          TiffFixture(kWidth, kHeight, true),
          PcxFixture(kWidth - 1, kHeight - 1, 3, kWidth)};
}

File Cut(const File& file, size_t length) { return File(file.begin(), file.begin() + ptrdiff_t(length)); }

void Put16be(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

void Put32be(uint8_t* at, uint32_t value) {
  Put16be(at, value >> 16);
  Put16be(at + 2, value);
}

// Where a JPEG's frame header starts (at its marker), or the file's end.
size_t FrameHeaderAt(const File& file) {
  for (size_t at = 0; at + 1 < file.size(); ++at) {
    if (file[at] == 0xFF && file[at + 1] == 0xC0) return at;
  }
  return file.size();
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

class ProbePictureSizeTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("picture_probe_tests-" + std::to_string(getpid()));
    std::filesystem::create_directory(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // `file` written under `name` in the test's folder; its path.
  std::string Write(const std::string& name, const File& file) {
    std::string path = (folder_ / name).string();
    FILE* out = fopen(path.c_str(), "wb");
    // fwrite may not be handed the null data of an empty file.
    EXPECT_TRUE(out && (file.empty() || fwrite(file.data(), 1, file.size(), out) == file.size())) << path;
    if (out) fclose(out);
    return path;
  }

 private:
  std::filesystem::path folder_;
};

struct Size {
  bool ok;
  uint32_t width, height;
  std::string error;
};

Size Probe(const std::string& path) {
  Size size{false, 0, 0, ""};
  Failure failure;
  size.ok = ProbePictureSize(path, &size.width, &size.height, &failure);
  size.error = failure.text;
  return size;
}

Size Read(const std::string& name, const File& file) {
  Picture picture;
  Size size{false, 0, 0, ""};
  Failure failure;
  size.ok = ReadPictureFile(name, file, &picture, &failure);
  size.error = failure.text;
  size.width = picture.width;
  size.height = picture.height;
  return size;
}

TEST_F(ProbePictureSizeTest, SizeComesFromTheHeaderAlone) {
  for (const Fixture& fixture : EveryKind()) {
    SCOPED_TRACE(fixture.name);
    ASSERT_LT(fixture.headerSize, fixture.file.size());
    Size read = Read(fixture.name, fixture.file);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.width, kWidth);
    EXPECT_EQ(read.height, kHeight);
    Size whole = Probe(Write(fixture.name, fixture.file));
    EXPECT_TRUE(whole.ok && whole.width == kWidth && whole.height == kHeight) << whole.error;
    // Cut right after the header: no pixels for the reader, the size for the probe.
    File header = Cut(fixture.file, fixture.headerSize);
    EXPECT_EQ(Read(fixture.name, header).error, std::string(fixture.kind) + ": the file is cut short");
    Size probed = Probe(Write(fixture.name, header));
    EXPECT_TRUE(probed.ok && probed.width == kWidth && probed.height == kHeight) << probed.error;
  }
}

// The first quarter mebibyte holds no directory: the probe reads on.
TEST_F(ProbePictureSizeTest, TiffDirectoryFarIntoTheFile) {
  Fixture fixture = TiffFixture(600, 500, false);
  ASSERT_GT(Get32le(&fixture.file[4]), 256u * 1024);
  Size probed = Probe(Write(fixture.name, fixture.file));
  EXPECT_TRUE(probed.ok && probed.width == 600 && probed.height == 500) << probed.error;
}

TEST_F(ProbePictureSizeTest, RefusesInTheReadersWords) {
  struct Case {
    std::string name;
    File file;
    std::string want;
  };
  std::vector<Case> cases = {
      {"text.png", File{'t', 'e', 'x', 't'}, "not a PNG file, nor a picture of any other kind that pcxconv reads"},
      {"text.dat", File{'t', 'e', 'x', 't'}, "not a picture of any kind that pcxconv reads"},
      {"empty.png", File{}, "an empty file"},
      {"big.tif", File{'I', 'I', '+', 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "a BigTIFF file, which pcxconv does not read"},
      {"photo.png", File{'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '},
       "a WebP file, which pcxconv does not read"}};
  for (const Fixture& fixture : EveryKind()) {
    cases.push_back({fixture.name, Cut(fixture.file, fixture.headerSize / 2),
                     std::string(fixture.kind) + ": the file is cut short"});
  }
  // Cut within the BMP's info header, whose fields the size is read from.
  cases.push_back({"info-header.bmp", Cut(BmpFixture(kWidth, kHeight).file, 30), "BMP: the file is cut short"});
  File wide = BmpFixture(70000, 1).file;
  cases.push_back(
      {"wide.bmp", Cut(wide, 14 + 40), "BMP: 70000 x 1 pixels, wider than 65535 pixels, the most a PCX file holds"});
  // Two strips, one byte count, the file ending with the directory's last entry:
  // only strips with both are checked for being cut; libtiff wants a height.
  File shortCounts = {'I', 'I', 42, 0, 16, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 3, 0};  // offsets 0 and 4 at 8
  for (const TiffEntry& entry :
       {TiffEntry{256, kTiffShort, 1, 4}, TiffEntry{273, kTiffLong, 2, 8}, TiffEntry{279, kTiffLong, 1, 4}}) {
    shortCounts.resize(shortCounts.size() + 12);
    PutTiffEntry(&shortCounts[shortCounts.size() - 12], entry);
  }
  cases.push_back({"short-counts.tif", shortCounts, "TIFF: the file is damaged"});
  // More samples per pixel than any kind read has.
  File manySamples = TiffFixture(kWidth, kHeight, true).file;
  Put16le(&manySamples[8 + 2 + 12 * 6 + 8], 9);
  cases.push_back({"many-samples.tif", manySamples, "TIFF: a kind of TIFF file that pcxconv does not read"});
  // A compression whose data may decode to ever more.
  File zstandard = TiffFixture(kWidth, kHeight, true).file;
  Put16le(&zstandard[8 + 2 + 12 * 3 + 8], 50000);
  cases.push_back({"zstandard.tif", zstandard, "TIFF: a kind of TIFF file that pcxconv does not read"});
  // Past libjpeg's own limit of 65500 pixels a side, which it refuses in its own words.
  File huge = JpegFixture().file;
  size_t frame = FrameHeaderAt(huge);
  Put16be(&huge[frame + 5], 65535);
  Put16be(&huge[frame + 7], 65535);
  cases.push_back(
      {"huge.jpg", huge, "JPEG: 65535 x 65535 pixels, more than 268435456 in all, the most pcxconv converts"});
  // PCX: two planes of 8 bits; planes narrower than the picture; a window that
  // ends before it starts; more pixels than pcxconv converts.
  cases.push_back({"planes2.pcx", PcxFixture(kWidth - 1, kHeight - 1, 2, kWidth).file,
                   "PCX: a kind of PCX file that pcxconv does not read"});
  cases.push_back({"narrow.pcx", PcxFixture(kWidth - 1, kHeight - 1, 3, kWidth - 1).file, "PCX: the file is damaged"});
  File empty = PcxFixture(0, kHeight - 1, 3, kWidth).file;
  Put16le(&empty[4], 1);
  cases.push_back({"empty.pcx", empty, "PCX: the file is damaged"});
  cases.push_back({"huge.pcx", PcxFixture(65534, 65534, 3, 65535, false).file,
                   "PCX: 65535 x 65535 pixels, more than 268435456 in all, the most pcxconv converts"});
  // giflib takes an image of no rows; a picture must have pixels.
  File noRows = GifFixture().file;
  Put16le(&noRows[13 + 3 * 256 + 7], 0);
  cases.push_back({"no-rows.gif", noRows, "GIF: the file is damaged"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Size probed = Probe(Write(c.name, c.file));
    EXPECT_FALSE(probed.ok);
    EXPECT_EQ(probed.error, c.want);
    Size read = Read(c.name, c.file);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, c.want);
  }
}

// A header claiming 16384 x 16384 pixels over data of a few thousand bytes: the
// probe gives the size claimed, the reader refuses the file before its pixels.
TEST_F(ProbePictureSizeTest, ClaimsBeyondTheirDataAreSizedButNotRead) {
  constexpr uint32_t kClaim = 16384;
  File png = PngFixture().file;
  Put32be(&png[16], kClaim);
  Put32be(&png[20], kClaim);
  Put32be(&png[29], Crc32(&png[12], 4 + 13));  // IHDR's
  File gif = GifFixture().file;
  Put16le(&gif[6], kClaim);
  Put16le(&gif[8], kClaim);
  Put16le(&gif[13 + 3 * 256 + 5], kClaim);
  Put16le(&gif[13 + 3 * 256 + 7], kClaim);
  File jpeg = JpegFixture().file;
  Put16be(&jpeg[FrameHeaderAt(jpeg) + 5], kClaim);
  Put16be(&jpeg[FrameHeaderAt(jpeg) + 7], kClaim);
  File tiff = TiffFixture(kWidth, kHeight, true).file;
  for (int entry : {0, 1, 7}) Put32le(&tiff[8 + 2 + 12 * entry + 8], kClaim);  // width, height, rows per strip
  const Fixture claims[] = {{"claim.png", "PNG", png, 0},
                            {"claim.gif", "GIF", gif, 0},
                            {"claim.jpg", "JPEG", jpeg, 0},
                            {"claim.tif", "TIFF", tiff, 0}};
  for (const Fixture& claim : claims) {
    SCOPED_TRACE(claim.name);
    Size probed = Probe(Write(claim.name, claim.file));
    EXPECT_TRUE(probed.ok && probed.width == kClaim && probed.height == kClaim) << probed.error;
    EXPECT_EQ(Read(claim.name, claim.file).error, std::string(claim.kind) + ": the file is cut short");
  }
}

// Sized and read as viewers show it: EXIF orientations 5 to 8 turn the picture a
// quarter. Orientation 6 turns it clockwise: the stored picture's left column is
// the top row shown, from the bottom up.
TEST_F(ProbePictureSizeTest, JpegTurnedByItsExifOrientation) {
  Picture stored;
  Failure failure;
  ASSERT_TRUE(ReadPictureFile("stored.jpg", JpegFixture().file, &stored, &failure)) << failure.text;
  for (uint16_t orientation : {1, 3, 6, 8}) {
    SCOPED_TRACE(orientation);
    Fixture turned = JpegFixture(orientation);
    bool quarter = orientation >= 5;
    Size probed = Probe(Write(turned.name, turned.file));
    EXPECT_TRUE(probed.ok) << probed.error;
    EXPECT_EQ(probed.width, quarter ? kHeight : kWidth);
    EXPECT_EQ(probed.height, quarter ? kWidth : kHeight);
    Picture shown;
    ASSERT_TRUE(ReadPictureFile(turned.name, turned.file, &shown, &failure)) << failure.text;
    EXPECT_EQ(shown.width, probed.width);
    EXPECT_EQ(shown.height, probed.height);
    if (orientation != 6) continue;
    for (uint32_t y = 0; y < shown.height; ++y) {
      for (uint32_t x = 0; x < shown.width; ++x) {
        size_t from = (size_t{kHeight - 1 - x} * kWidth + y) * kRgbaBytes,
               to = (size_t{y} * shown.width + x) * kRgbaBytes;
        ASSERT_EQ(memcmp(&stored.pixels[from], &shown.pixels[to], kRgbaBytes), 0) << x << ", " << y;
      }
    }
  }
}

// The picture is the screen, with the image on it and the rest in the background
// colour; an image with a colour table of its own gets the background colour added.
TEST_F(ProbePictureSizeTest, GifIsItsScreenWithTheImageOnIt) {
  constexpr int kScreenWidth = 40, kScreenHeight = 30, kLeft = 3, kTop = 4, kImageWidth = 10, kImageHeight = 8;
  constexpr uint8_t kBackground = 5;
  for (bool ownColours : {false, true}) {
    SCOPED_TRACE(ownColours ? "a table of its own" : "the global table");
    Fixture fixture =
        GifFixture({kScreenWidth, kScreenHeight, kBackground, kLeft, kTop, kImageWidth, kImageHeight, ownColours, 2});
    Size probed = Probe(Write(fixture.name, fixture.file));
    EXPECT_TRUE(probed.ok && probed.width == kScreenWidth && probed.height == kScreenHeight) << probed.error;
    Picture picture;
    Failure failure;
    ASSERT_TRUE(ReadPictureFile(fixture.name, fixture.file, &picture, &failure)) << failure.text;
    ASSERT_EQ(picture.width, uint32_t{kScreenWidth});
    ASSERT_EQ(picture.height, uint32_t{kScreenHeight});
    EXPECT_EQ(picture.frames, 2u);
    // The reds take indices 0 to 3 (their index bits), the background colour the next.
    uint8_t background = ownColours ? 4 : kBackground, mask = ownColours ? 3 : 0xFF;
    EXPECT_EQ(picture.palette[size_t{3} * background], kBackground);
    EXPECT_EQ(picture.palette[size_t{3} * background + 2], kBackground);
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        bool inside = x >= kLeft && x < kLeft + kImageWidth && y >= kTop && y < kTop + kImageHeight;
        uint8_t want = inside ? PixelAt(x - kLeft, y - kTop) & mask : background;
        ASSERT_EQ(picture.pixels[static_cast<size_t>(y * kScreenWidth + x)], want) << x << ", " << y;
      }
    }
  }
}

}  // namespace
