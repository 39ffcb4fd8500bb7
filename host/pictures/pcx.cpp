// PCX files of every kind that programs write, read by a reader of our own. A
// conversion reads the files that picload takes through picload (run/convert.cpp),
// so that what pcxconv reads the host reads too; this reader takes the others.
//
//   BitsPerPixel x NPlanes   picture        colours
//   1 x 1                    2 colours      Colormap entries 0 and 1; black and white where the two are alike
//   1 x 2, 1 x 3, 1 x 4      4, 8, 16       the Colormap
//   2 x 1                    4 colours      the Colormap, or the CGA settings in it
//   4 x 1                    16 colours     the Colormap
//   8 x 1                    256 colours    the trailer (marker 12, 768 bytes) right after the image data,
//                                           else 769 bytes from the end with only zero bytes before it
//   8 x 3, 8 x 4             true colour    planes of red, green, blue, and alpha
//   24 x 1                   true colour    red, green, blue of each pixel in turn
//
// A scan line is NPlanes planes of BytesPerLine bytes, pixels packed leftmost in
// the high bits; plane k gives the bits of an index from k x BitsPerPixel on.
// Encoding 1 codes the scan lines as one stream of run-length units (pcx_layout.h),
// Encoding 0 stores them as they are. A Colormap of 48 zero bytes stands for the 16
// standard colours. The CGA settings: byte 0, bits 7 to 4, the background colour,
// one of the 16; byte 3, bit 7 colour burst off (cyan, red, grey), else bit 6
// (cyan, magenta, grey, or green, red, brown), and bit 5 their bright forms. A
// Colormap holds them when its bytes 4 to 11 are zero, where four colours of their
// own would leave the last two black. The picture spans Xmin to Xmax and Ymin to
// Ymax, in 16 bits; the Version changes nothing.
#include "pictures/pcx.h"

#include <string.h>

#include <algorithm>

#include "bytes.h"
#include "files/file_io.h"
#include "pcx_layout.h"
#include "pcx_rules.h"

namespace {

constexpr const char* kExtensions[] = {".pcx", nullptr};
constexpr uint8_t kEncodingNone = 0;
constexpr uint32_t kPackedTrueColourBits = 24;
constexpr uint32_t kHeaderColours = 16;

// The 16 colours of the CGA, and the EGA's default palette.
constexpr uint8_t kStandardColours[kHeaderColours][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};
constexpr uint32_t kBlack = 0, kWhite = 15, kBright = 8;

// The CGA settings, as bytes of the Colormap, and the standard colours 1 to 3 of
// each foreground set.
constexpr uint32_t kCgaBackground = 0;  // its high four bits
constexpr uint32_t kCgaForeground = 3;
constexpr uint32_t kCgaUnusedFrom = 4, kCgaUnusedTo = 12;
constexpr uint8_t kCgaBurstOff = 0x80, kCgaCyanSet = 0x40, kCgaBright = 0x20;
constexpr uint8_t kCgaGreenRedBrown[3] = {2, 4, 6}, kCgaCyanMagentaGrey[3] = {3, 5, 7}, kCgaCyanRedGrey[3] = {3, 4, 7};

// What the header says, unchecked.
struct PcxLayout {
  uint32_t width;
  uint32_t height;
  uint32_t bits;          // BitsPerPixel, of each plane
  uint32_t planes;        // NPlanes
  uint32_t bytesPerLine;  // of each plane
  uint64_t scanLine;      // NPlanes x BytesPerLine
  bool runLength;
};

// Manufacturer 10, then a version, an encoding and a bit depth that PCX files have.
bool HasSignature(ByteView file) {
  if (file.size <= pcx::BitsPerPixel || file.data[pcx::Manufacturer] != pcx::kManufacturerZsoft) return false;
  uint8_t version = file.data[pcx::Version], bits = file.data[pcx::BitsPerPixel];
  return version <= pcx::kVersionWithPalette && version != 1 && file.data[pcx::Encoding] <= pcx::kEncodingRunLength &&
         (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == kPackedTrueColourBits);
}

PcxLayout LayoutOf(const uint8_t* header) {
  PcxLayout layout;
  layout.width = static_cast<uint16_t>(Get16le(header + pcx::Xmax) - Get16le(header + pcx::Xmin) + 1);
  layout.height = static_cast<uint16_t>(Get16le(header + pcx::Ymax) - Get16le(header + pcx::Ymin) + 1);
  layout.bits = header[pcx::BitsPerPixel];
  layout.planes = header[pcx::NPlanes];
  layout.bytesPerLine = Get16le(header + pcx::BytesPerLine);
  layout.scanLine = uint64_t{layout.planes} * layout.bytesPerLine;
  layout.runLength = header[pcx::Encoding] != kEncodingNone;
  return layout;
}

bool IsTrueColour(const PcxLayout& layout) {
  return (layout.bits == 8 && (layout.planes == 3 || layout.planes == 4)) ||
         (layout.bits == kPackedTrueColourBits && layout.planes == 1);
}

bool IsIndexed(const PcxLayout& layout) {
  bool fewColours = layout.bits <= 4 && layout.planes >= 1 && layout.bits * layout.planes <= 4;
  return fewColours || (layout.bits == 8 && layout.planes == 1);
}

bool HasTrailer(const PcxLayout& layout) { return layout.bits == 8 && layout.planes == 1; }

// The offset right after the image data, or 0 when the file ends first.
uint64_t EndOfData(ByteView file, const PcxLayout& layout) {
  uint64_t decoded = layout.scanLine * layout.height;
  if (layout.runLength) return pcx::EndOfImageData(file.data, file.size, decoded);
  return decoded <= file.size - pcx::kHeaderSize ? pcx::kHeaderSize + decoded : 0;
}

// The palette bytes after the marker of a 256-colour picture's trailer whose image
// data ends at `end`; null when the file holds none.
const uint8_t* FindTrailer(ByteView file, uint64_t end) {
  if (end < file.size && file.data[end] == pcx::kPaletteMarker && file.size - end >= pcx::kTrailerSize) {
    return file.data + end + 1;
  }
  if (file.size - end < pcx::kTrailerSize) return nullptr;
  uint64_t marker = file.size - pcx::kTrailerSize;
  if (file.data[marker] != pcx::kPaletteMarker) return nullptr;
  for (uint64_t at = end; at < marker; ++at) {
    if (file.data[at] != 0) return nullptr;
  }
  return file.data + marker + 1;
}

// The header, the image data, and a palette trailer whose marker follows the data
// but whose 768 bytes do not all.
bool IsCutShort(ByteView file) {
  if (file.size < pcx::kHeaderSize) return true;
  PcxLayout layout = LayoutOf(file.data);
  uint64_t end = EndOfData(file, layout);
  if (end == 0) return true;
  return HasTrailer(layout) && end < file.size && file.data[end] == pcx::kPaletteMarker &&
         file.size - end < pcx::kTrailerSize;
}

bool Fail(FailureKind kind, Failure* failure) {
  *failure = {kind, ""};
  return false;
}

// Where the image data is read: a unit may run on into the next scan line, as
// picload takes it.
struct ImageData {
  uint64_t at;
  uint32_t run;  // of the last unit, still to give
  uint8_t value;
};

// The next scan line of the image data into `line`; false when the file ends first.
bool NextScanLine(ByteView file, const PcxLayout& layout, ImageData* data, std::vector<uint8_t>* line) {
  if (!layout.runLength) {
    if (file.size - data->at < line->size()) return false;
    memcpy(line->data(), file.data + data->at, line->size());
    data->at += line->size();
    return true;
  }
  size_t filled = 0;
  while (filled < line->size()) {
    if (data->run == 0) {
      if (data->at >= file.size) return false;
      uint8_t byte = file.data[data->at++];
      data->run = 1;
      data->value = byte;
      if (pcx::IsCountByte(byte)) {
        if (data->at >= file.size) return false;
        data->run = byte & pcx::kCountMask;
        data->value = file.data[data->at++];
      }
      continue;
    }
    size_t count = std::min<size_t>(data->run, line->size() - filled);
    memset(line->data() + filled, data->value, count);
    filled += count;
    data->run -= static_cast<uint32_t>(count);
  }
  return true;
}

// Row `y` of the picture from its scan line.
void PutRow(const PcxLayout& layout, const uint8_t* line, uint32_t y, Picture* picture) {
  size_t plane = layout.bytesPerLine;
  if (picture->kind == PixelKind::Rgba) {
    uint8_t* out = &picture->pixels[size_t{y} * layout.width * kRgbaBytes];
    bool packed = layout.bits == kPackedTrueColourBits;
    for (uint32_t x = 0; x < layout.width; ++x, out += kRgbaBytes) {
      for (uint32_t c = 0; c < 3; ++c) out[c] = packed ? line[3 * x + c] : line[c * plane + x];
      out[3] = layout.planes == 4 ? line[3 * plane + x] : 255;
    }
    return;
  }
  uint8_t* out = &picture->pixels[size_t{y} * layout.width];
  for (uint32_t x = 0; x < layout.width; ++x) {
    uint32_t index = 0;
    for (uint32_t k = 0; k < layout.planes; ++k) {
      index |= PackedIndex(line + k * plane, x, layout.bits) << (k * layout.bits);
    }
    out[x] = static_cast<uint8_t>(index);
  }
}

void PutColour(const uint8_t* rgb, uint32_t index, std::vector<uint8_t>* palette) {
  memcpy(&(*palette)[size_t{3} * index], rgb, 3);
}

// The colours of a picture of up to 16, from the header.
std::vector<uint8_t> HeaderColours(const uint8_t* header, const PcxLayout& layout) {
  const uint8_t* map = header + pcx::Colormap;
  auto zero = [map](uint32_t from, uint32_t to) {
    return std::all_of(map + from, map + to, [](uint8_t b) { return b == 0; });
  };
  uint32_t count = 1u << (layout.bits * layout.planes);
  std::vector<uint8_t> palette(size_t{3} * kPaletteColours, 0);
  if (count == 2 && memcmp(map, map + 3, 3) == 0) {
    // Pillow writes both black.
    PutColour(kStandardColours[kBlack], 0, &palette);
    PutColour(kStandardColours[kWhite], 1, &palette);
  } else if (layout.bits == 2 && zero(kCgaUnusedFrom, kCgaUnusedTo)) {
    uint8_t settings = map[kCgaForeground];
    const uint8_t* set = settings & kCgaBurstOff  ? kCgaCyanRedGrey
                         : settings & kCgaCyanSet ? kCgaCyanMagentaGrey
                                                  : kCgaGreenRedBrown;
    PutColour(kStandardColours[map[kCgaBackground] >> 4], 0, &palette);
    for (uint32_t i = 0; i < 3; ++i) {
      PutColour(kStandardColours[set[i] + (settings & kCgaBright ? kBright : 0)], i + 1, &palette);
    }
  } else if (zero(0, pcx::kColormapSize)) {
    for (uint32_t i = 0; i < count; ++i) PutColour(kStandardColours[i], i, &palette);
  } else {
    memcpy(palette.data(), map, size_t{3} * count);
  }
  return palette;
}

// The header alone, for the size; the kinds above, each plane wide enough for a row.
bool ReadLayout(ByteView file, PcxLayout* layout, Picture* picture, Failure* failure) {
  if (file.size < pcx::kHeaderSize) return Fail(FailureKind::Damaged, failure);
  *layout = LayoutOf(file.data);
  picture->width = layout->width;
  picture->height = layout->height;
  if (!FitsPcx(picture->width, picture->height)) return Fail(FailureKind::TooLarge, failure);
  if (!IsIndexed(*layout) && !IsTrueColour(*layout)) return Fail(FailureKind::NotRead, failure);
  if (uint64_t{layout->bytesPerLine} * 8 < uint64_t{layout->width} * layout->bits) {
    return Fail(FailureKind::Damaged, failure);
  }
  return true;
}

bool Read(ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  PcxLayout layout{};
  if (!ReadLayout(file, &layout, picture, failure)) return false;
  if (sizeOnly) return true;
  // Before any memory is taken: the file is long enough to code the scan lines.
  uint64_t decoded = layout.scanLine * layout.height;
  if ((layout.runLength ? pcx::ShortestImageData(decoded) : decoded) > file.size - pcx::kHeaderSize) {
    return Fail(FailureKind::Damaged, failure);
  }
  picture->kind = IsTrueColour(layout) ? PixelKind::Rgba : PixelKind::Indexed;
  picture->pixels.assign(size_t{layout.width} * layout.height * BytesPerPixel(picture->kind), 0);
  std::vector<uint8_t> line(layout.scanLine);
  ImageData data{pcx::kHeaderSize, 0, 0};
  for (uint32_t y = 0; y < layout.height; ++y) {
    if (!NextScanLine(file, layout, &data, &line)) return Fail(FailureKind::Damaged, failure);
    PutRow(layout, line.data(), y, picture);
  }
  if (picture->kind == PixelKind::Indexed && !HasTrailer(layout)) {
    picture->palette = HeaderColours(file.data, layout);
  } else if (picture->kind == PixelKind::Indexed) {
    const uint8_t* trailer = FindTrailer(file, data.at);
    if (trailer) picture->palette.assign(trailer, trailer + pcx::kPaletteSize);
  }
  return true;
}

}  // namespace

extern const Format kPcxFormat = {"PCX", kExtensions, HasSignature, IsCutShort, Read, nullptr};

bool ReadPaletteFile(const Path& path, std::vector<uint8_t>* palette, Failure* failure) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file, failure)) return false;
  ByteView bytes{file.data(), file.size()};
  const uint8_t* trailer = file.size() == pcx::kPaletteSize ? file.data() : nullptr;
  if (!trailer && HasSignature(bytes) && file.size() >= pcx::kHeaderSize && HasTrailer(LayoutOf(file.data()))) {
    uint64_t end = EndOfData(bytes, LayoutOf(file.data()));
    if (end) trailer = FindTrailer(bytes, end);
  }
  if (!trailer) {
    *failure = {FailureKind::Damaged,
                "no palette in it: neither a 256-colour PCX file with its palette nor a file of 768 bytes (256 times "
                "red, green, blue)"};
    return false;
  }
  palette->assign(trailer, trailer + pcx::kPaletteSize);
  return true;
}

bool IsTrueColourPcx(ByteView file) {
  return HasSignature(file) && file.size >= pcx::kHeaderSize && IsTrueColour(LayoutOf(file.data));
}
