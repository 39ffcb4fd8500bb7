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
  picture.palette.assign(3 * kPaletteColours, 0x40);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) picture.pixels.push_back(PixelAt(x, y));
  }
  File file;
  Failure failure;
  EXPECT_TRUE(FormatOfName("picture.png")->write(picture, &file, &failure)) << failure.text;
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

// A GIF with a global colour table of 256 entries; its header runs to the image
// descriptor and the LZW code size after it.
Fixture GifFixture() {
  File file;
  int error = 0;
  GifFileType* gif = EGifOpen(&file, AppendGifBytes, &error);
  ColorMapObject* colours = GifMakeMapObject(256, nullptr);
  EXPECT_TRUE(gif && colours);
  bool ok = EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, colours) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> row(kWidth);
  for (uint32_t y = 0; ok && y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) row[x] = PixelAt(x, y);
    ok = EGifPutLine(gif, row.data(), kWidth) == GIF_OK;
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  GifFreeMapObject(colours);
  return {"picture.gif", "GIF", file, 13 + 3 * 256 + 10 + 1};
}

// A grey JPEG; its header runs to the end of the first scan's header.
Fixture JpegFixture() {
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

File Cut(const File& file, size_t length) { return File(file.begin(), file.begin() + length); }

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

}  // namespace
