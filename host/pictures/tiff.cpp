// TIFF files, read through libtiff: the first page, and how many pages there are.
// Palette pages of 1 to 8 bits in strips keep their indices; every other page goes
// through libtiff's RGBA reader, 16-bit grey and colour samples through a row
// routine of ours that rounds them.
#include <stdio.h>
#include <string.h>
#include <tiffio.h>

#include <memory>

#include "bytes.h"
#include "pictures/format.h"

namespace {

constexpr const char* kExtensions[] = {".tif", ".tiff", nullptr};
constexpr const char* kNoExtensions[] = {nullptr};

bool HasSignature(ByteView file) { return StartsWith(file, "II*\0", 4) || StartsWith(file, "MM\0*", 4); }

// A TIFF of 64-bit offsets, which pcxconv does not read.
bool HasBigSignature(ByteView file) { return StartsWith(file, "II+\0", 4) || StartsWith(file, "MM\0+", 4); }

// The first image file directory, the values it points to, and the strips or
// tiles of the first page.
bool IsCutShort(ByteView file) {
  constexpr uint64_t kHeaderSize = 8, kEntrySize = 12;
  constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;
  constexpr uint16_t kShort = 3, kLong = 4;
  constexpr uint8_t kTypeSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  if (file.size < kHeaderSize) return true;
  bool bigEndian = file.data[0] == 'M';
  auto get16 = [&](uint64_t at) { return bigEndian ? Get16be(file.data + at) : Get16le(file.data + at); };
  auto get32 = [&](uint64_t at) { return bigEndian ? Get32be(file.data + at) : Get32le(file.data + at); };
  uint64_t directory = get32(4);
  if (directory + 2 > file.size) return true;
  uint64_t entries = get16(directory);
  if (directory + 2 + entries * kEntrySize > file.size) return true;
  // Where each array of offsets and of byte counts lies, its element type and
  // length.
  uint64_t offsetsAt = 0, countsAt = 0, offsetCount = 0, countCount = 0;
  uint16_t offsetsType = 0, countsType = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    uint64_t entry = directory + 2 + i * kEntrySize;
    uint16_t tag = get16(entry), type = get16(entry + 2);
    uint64_t count = get32(entry + 4);
    uint64_t size = count * (type < sizeof kTypeSizes ? kTypeSizes[type] : 1);
    uint64_t valueAt = size > 4 ? get32(entry + 8) : entry + 8;
    if (valueAt + size > file.size) return true;
    if (tag == kStripOffsets || tag == kTileOffsets) offsetsAt = valueAt, offsetsType = type, offsetCount = count;
    if (tag == kStripByteCounts || tag == kTileByteCounts) countsAt = valueAt, countsType = type, countCount = count;
  }
  // Pieces with an offset and a byte count; the reader judges arrays of unlike lengths.
  uint64_t pieces = offsetCount < countCount ? offsetCount : countCount;
  bool known = (offsetsType == kShort || offsetsType == kLong) && (countsType == kShort || countsType == kLong);
  for (uint64_t i = 0; known && i < pieces; ++i) {
    auto value = [&](uint64_t at, uint16_t type) { return type == kShort ? get16(at + 2 * i) : get32(at + 4 * i); };
    if (uint64_t{value(offsetsAt, offsetsType)} + value(countsAt, countsType) > file.size) return true;
  }
  return false;
}

struct TiffSource {
  ByteView file;
  uint64_t at;
};

tmsize_t ReadTiffBytes(thandle_t handle, void* out, tmsize_t wanted) {
  TiffSource* source = static_cast<TiffSource*>(handle);
  uint64_t left = source->at < source->file.size ? source->file.size - source->at : 0;
  uint64_t count = left < static_cast<uint64_t>(wanted) ? left : static_cast<uint64_t>(wanted);
  memcpy(out, source->file.data + source->at, count);
  source->at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence) {
  TiffSource* source = static_cast<TiffSource*>(handle);
  uint64_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->file.size : 0;
  source->at = base + offset;
  return source->at;
}

int CloseTiff(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->file.size; }

// The file is in memory already: libtiff reads the strips straight from it.
int MapTiff(thandle_t handle, void** base, toff_t* size) {
  TiffSource* source = static_cast<TiffSource*>(handle);
  *base = const_cast<uint8_t*>(source->file.data);
  *size = source->file.size;
  return 1;
}

void UnmapTiff(thandle_t, void*, toff_t) {}

// libtiff's messages are its own words: none reaches the user. But some of its
// decoders (CCITT's, JPEG's) fill in what is missing where their data end, and
// only warn: such a warning, the only kind that says "premature", refuses the
// file as cut short.
struct TiffWarnings {
  bool dataMissing = false;
};

int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

int NoteWarning(TIFF*, void* warnings, const char*, const char* format, va_list arguments) {
  char text[512];
  vsnprintf(text, sizeof text, format, arguments);
  if (strstr(text, "remature")) static_cast<TiffWarnings*>(warnings)->dataMissing = true;
  return 1;
}

// What one byte of a page's coded data decodes to at the most, by compression:
// bytes of samples, pixels, or rows. Other compressions, whose data can decode to
// ever more (LZMA's, Zstandard's), are not read.
enum class Decoded { SampleBytes, Pixels, Rows };
struct CodedRatio {
  uint16_t compression;
  Decoded unit;
  uint64_t mostPerByte;
};
constexpr CodedRatio kCodedRatios[] = {
    {COMPRESSION_NONE, Decoded::SampleBytes, 1},
    {COMPRESSION_PACKBITS, Decoded::SampleBytes, 128 / 2},  // a run of 128 bytes in 2
    {COMPRESSION_LZW, Decoded::SampleBytes, kLzwMostBytesPerByte},
    {COMPRESSION_ADOBE_DEFLATE, Decoded::SampleBytes, kDeflateMostBytesPerByte},
    {COMPRESSION_DEFLATE, Decoded::SampleBytes, kDeflateMostBytesPerByte},
    {COMPRESSION_JPEG, Decoded::Pixels, kJpegMostPixelsPerByte},
    {COMPRESSION_OJPEG, Decoded::Pixels, kJpegMostPixelsPerByte},
    // A bit at the least for a row: two-dimensional coding gives a row like the
    // one above it in one bit.
    {COMPRESSION_CCITTRLE, Decoded::Rows, 8},
    {COMPRESSION_CCITTRLEW, Decoded::Rows, 8},
    {COMPRESSION_CCITTFAX3, Decoded::Rows, 8},
    {COMPRESSION_CCITTFAX4, Decoded::Rows, 8},
};

// The most samples a pixel of a page read may have: WIC's widest formats have
// eight channels. libtiff takes memory for every sample of a strip or tile, so
// that a file of a few hundred bytes claiming thousands would cost gigabytes.
constexpr uint16_t kMostSamples = 8;

bool Fail(FailureKind kind, Failure* failure) {
  *failure = {kind, ""};
  return false;
}

bool Damaged(Failure* failure) { return Fail(FailureKind::Damaged, failure); }

bool ReadPalette(TIFF* tiff, uint16_t bits, Picture* picture, Failure* failure) {
  uint16_t *red, *green, *blue;
  if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return Damaged(failure);
  picture->kind = PixelKind::Indexed;
  picture->palette.assign(size_t{3} * kPaletteColours, 0);
  for (size_t i = 0; i < 1u << bits; ++i) {
    picture->palette[3 * i] = RoundSample16(red[i]);
    picture->palette[3 * i + 1] = RoundSample16(green[i]);
    picture->palette[3 * i + 2] = RoundSample16(blue[i]);
  }
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
  picture->pixels.resize(size_t{picture->width} * picture->height);
  for (uint32_t y = 0; y < picture->height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return Damaged(failure);
    UnpackIndices(row.data(), picture->width, bits, &picture->pixels[size_t{y} * picture->width]);
  }
  return true;
}

// A put routine of libtiff's RGBA reader for 16-bit grey or colour samples,
// with or without alpha: `w` x `h` pixels from `pp` to `raster`, the skews (in
// pixels) taking each to its next row.
void PutRounded16(TIFFRGBAImage* image, uint32_t* raster, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t fromSkew,
                  int32_t toSkew, unsigned char* pp) {
  const uint16_t* sample = reinterpret_cast<const uint16_t*>(pp);
  uint32_t samples = image->samplesperpixel;
  bool grey = image->photometric != PHOTOMETRIC_RGB;
  bool whiteIsZero = image->photometric == PHOTOMETRIC_MINISWHITE;
  uint32_t alphaAt = grey ? 1 : 3;
  for (; h > 0; --h) {
    for (uint32_t x = 0; x < w; ++x, sample += samples) {
      uint8_t r = RoundSample16(whiteIsZero ? 65535 - sample[0] : sample[0]);
      uint8_t g = grey ? r : RoundSample16(sample[1]);
      uint8_t b = grey ? r : RoundSample16(sample[2]);
      uint8_t a = samples > alphaAt ? RoundSample16(sample[alphaAt]) : 255;
      *raster++ = uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
    }
    raster += toSkew;
    sample += static_cast<int64_t>(fromSkew) * samples;
  }
}

bool ReadRgba(TIFF* tiff, Picture* picture, Failure* failure) {
  char message[1024];
  TIFFRGBAImage image;
  // Stopping at the first strip or tile that fails to decode, which the reader
  // would otherwise leave unfilled.
  if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 1, message)) {
    return Fail(FailureKind::NotRead, failure);
  }
  std::unique_ptr<TIFFRGBAImage, decltype(&TIFFRGBAImageEnd)> end(&image, TIFFRGBAImageEnd);
  bool sixteenBits = image.bitspersample == 16 && image.isContig &&
                     (image.photometric == PHOTOMETRIC_RGB || image.photometric == PHOTOMETRIC_MINISBLACK ||
                      image.photometric == PHOTOMETRIC_MINISWHITE);
  if (sixteenBits) image.put.contig = PutRounded16;
  image.req_orientation = ORIENTATION_TOPLEFT;
  picture->kind = PixelKind::Rgba;
  // Each pixel is one 32-bit word, red in its low byte: red, green, blue, alpha in
  // memory on this little-endian machine.
  picture->pixels.resize(size_t{picture->width} * picture->height * kRgbaBytes);
  uint32_t* raster = reinterpret_cast<uint32_t*>(picture->pixels.data());
  return TIFFRGBAImageGet(&image, raster, picture->width, picture->height) || Damaged(failure);
}

const CodedRatio* CodedRatioOf(uint16_t compression) {
  for (const CodedRatio& ratio : kCodedRatios) {
    if (ratio.compression == compression) return &ratio;
  }
  return nullptr;
}

// Whether the whole file's bytes, every strip or tile of the page among them, can
// hold a page of `width` x `height` pixels of `samples` x `bits`.
bool CanHoldPage(uint64_t fileSize, const CodedRatio& ratio, uint64_t samples, uint64_t bits, uint64_t width,
                 uint64_t height) {
  uint64_t claimed = ratio.unit == Decoded::SampleBytes ? width * height * samples * bits / 8
                     : ratio.unit == Decoded::Pixels    ? width * height
                                                        : height;
  return CanHold(fileSize, ratio.mostPerByte, claimed);
}

bool Read(ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  TiffSource source{file, 0};
  TiffWarnings warnings;
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!options) throw std::bad_alloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), NoteWarning, &warnings);
  std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(
      TIFFClientOpenExt("picture", "r", &source, ReadTiffBytes, RefuseWrite, SeekTiff, CloseTiff, TiffSize, MapTiff,
                        UnmapTiff, options.get()),
      TIFFClose);
  if (!tiff) return Damaged(failure);
  uint32_t width = 0, height = 0;
  uint16_t photometric = 0, bits = 1, samples = 1, compression = COMPRESSION_NONE;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
  picture->width = width;
  picture->height = height;
  if (width == 0 || height == 0) return Damaged(failure);
  if (!FitsPcx(width, height)) return Fail(FailureKind::TooLarge, failure);
  const CodedRatio* ratio = CodedRatioOf(compression);
  if (samples > kMostSamples || !ratio) return Fail(FailureKind::NotRead, failure);
  if (sizeOnly) return true;
  if (!CanHoldPage(file.size, *ratio, samples, bits, width, height)) return Fail(FailureKind::CutShort, failure);
  bool palette =
      photometric == PHOTOMETRIC_PALETTE && samples == 1 && bits <= 8 && (8 % bits) == 0 && !TIFFIsTiled(tiff.get());
  bool ok = palette ? ReadPalette(tiff.get(), bits, picture, failure) : ReadRgba(tiff.get(), picture, failure);
  if (warnings.dataMissing) return Fail(FailureKind::CutShort, failure);
  picture->frames = TIFFNumberOfDirectories(tiff.get());
  return ok;
}

}  // namespace

extern const Format kTiffFormat = {"TIFF", kExtensions, HasSignature, IsCutShort, Read, nullptr};
extern const Format kBigTiffFormat = {"BigTIFF", kNoExtensions, HasBigSignature, nullptr, nullptr, nullptr};
