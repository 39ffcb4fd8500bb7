// picload: reads a PCX file into an 8-bit bitmap that the host then owns.
#include <string.h>

#include "bitmap_layout.h"
#include "buffered_file.h"
#include "byte_window.h"
#include "bytes.h"
#include "header_check.h"
#include "pcx_layout.h"
#include "platform.h"
#include "plugin.h"
#include "plugin_info.h"

namespace {

// "PCX Dec" and "PCXファイル展開" (code page 932).
const char kName[] = "PCX Dec";
const char kDescription[] = "PCX\x83\x74\x83\x40\x83\x43\x83\x8b\x93\x57\x8a\x4a";

// Large enough that reading costs a few system calls per megabyte.
constexpr uint32_t kReadBufferSize = 64 * 1024;

struct Geometry {
  uint32_t width;           // W
  uint32_t height;          // H
  uint32_t scanLineLength;  // L = NPlanes * BytesPerLine
  uint32_t decodedSize;     // T = L * H
  uint32_t stride;          // S
  uint32_t rowsSize;        // D = S * H
};

struct Picture {
  const uint8_t* decoded;  // T bytes: H scan lines of L bytes, top line first
  const uint8_t* palette;  // 256 RGBQUAD entries
};

HGLOBAL AllocateHostBlock(SIZE_T size) { return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size); }

// Whether the file is long enough to code `decoded` bytes and the trailer after them.
// A shorter file would fail at the marker or in the palette anyway; refusing it
// first keeps a header that claims a huge picture from taking memory. A size that
// cannot be had reads as 0xFFFFFFFF, beyond any need, and the decode goes on.
bool CanHoldImage(HANDLE file, uint64_t decoded) {
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  uint64_t size = (uint64_t{high} << 32) | low;
  return size >= pcx::kHeaderSize + pcx::ShortestImageData(decoded) + pcx::kTrailerSize;
}

// Reads NPlanes and BytesPerLine and works out the sizes of the call. Refuses files
// whose scan lines are shorter than the width (their pixels have no data), files
// whose sizes do not fit in 32 bits and files too short for the picture they claim.
bool ReadGeometry(HANDLE file, const uint8_t* header, Geometry* geometry) {
  if (SetFilePointer(file, pcx::NPlanes, nullptr, FILE_BEGIN) != pcx::NPlanes) return false;
  uint8_t fields[pcx::kPlaneFieldsSize];
  DWORD got = 0;
  if (!ReadFile(file, fields, sizeof fields, &got, nullptr) || got != sizeof fields) return false;

  uint64_t width = Get32le(header + bmp::biWidth);
  uint64_t height = Get32le(header + bmp::biHeight);
  uint64_t scanLine = uint64_t{fields[0]} * Get16le(fields + (pcx::BytesPerLine - pcx::NPlanes));
  uint64_t decoded = scanLine * height;
  uint64_t stride = bmp::RowStride(width);
  uint64_t rows = stride * height;
  if (width > 0 && scanLine < width) return false;
  if (decoded > UINT32_MAX || bmp::kRowsOffset + rows > UINT32_MAX) return false;
  if (!CanHoldImage(file, decoded)) return false;
  *geometry = Geometry{static_cast<uint32_t>(width),   static_cast<uint32_t>(height), static_cast<uint32_t>(scanLine),
                       static_cast<uint32_t>(decoded), static_cast<uint32_t>(stride), static_cast<uint32_t>(rows)};
  return true;
}

// One run-length unit: `count` pixels of `value`. A count byte 0xC0 gives count 0
// and still consumes its value byte. Returns 0 when the file ends or a read fails.
int32_t ReadRunUnit(uint8_t* value, uint8_t* count, BufferedReader* file) {
  uint8_t byte;
  *count = 1;
  if (!ReadByte(file, &byte)) return kDPFailure;
  if (pcx::IsCountByte(byte)) {
    *count = byte & pcx::kCountMask;
    if (!ReadByte(file, &byte)) return kDPFailure;
  }
  *value = byte;
  return kDPSuccess;
}

// Units taken straight from the read buffer, a window of 8 bytes at a time. The
// window is copied as it stands, since its bytes up to the first count byte are
// single-byte units; then the run of that count byte is filled, 16 bytes for a
// short run and 64 for a longer one, whatever its count. Both write past what the
// units give, and the units that follow write over those bytes, so neither needs
// a length test: a step only needs room for a window and a long fill.
constexpr uint32_t kShortFill = 16;
constexpr uint32_t kLongFill = pcx::kCountMask + 1;  // more than any count
constexpr uint32_t kStepRoom = kWindowSize + kLongFill;

// The units that lie whole in the read buffer, as long as the output has room for
// a step. Returns the number of bytes produced.
uint32_t DecodeBufferedUnits(BufferedReader* reader, uint8_t* out, uint32_t room) {
  const uint8_t* buffer = reader->buffer;
  const uint32_t end = reader->end;
  uint32_t next = reader->next;
  uint32_t produced = 0;
  while (room - produced >= kStepRoom && end - next > kWindowSize) {
    uint64_t window = LoadWindow(buffer + next);
    StoreWindow(out + produced, window);
    uint64_t counts = CountBytesOf(window);
    if (counts == 0) {
      next += kWindowSize;
      produced += kWindowSize;
      continue;
    }
    uint32_t literals = FirstNonzeroByte(counts);
    uint8_t count = buffer[next + literals] & pcx::kCountMask;
    uint8_t value = buffer[next + literals + 1];
    next += literals + 2;
    produced += literals;
    memset(out + produced, value, kShortFill);
    if (count > kShortFill) memset(out + produced + kShortFill, value, kLongFill - kShortFill);
    produced += count;
  }
  reader->next = next;
  return produced;
}

// Decodes units until `size` bytes are produced; pixels of the last unit beyond
// that are dropped. Units may run across scan-line ends. Most units are taken
// straight from the read buffer; those that straddle a refill or come within a
// fill of the end go through ReadRunUnit.
bool DecodeUnits(BufferedReader* reader, uint8_t* decoded, uint32_t size) {
  uint32_t produced = 0;
  while (produced < size) {
    produced += DecodeBufferedUnits(reader, decoded + produced, size - produced);
    if (produced == size) break;
    uint8_t value, count;
    if (!ReadRunUnit(&value, &count, reader)) return false;
    uint32_t n = count < size - produced ? count : size - produced;
    memset(decoded + produced, value, n);
    produced += n;
  }
  return true;
}

// Reads image data and palette into scratch memory of `heap`. The decoded data need
// not start zeroed: a picture is only accepted once all T bytes are produced.
bool ReadPicture(HANDLE file, HANDLE heap, const Geometry& g, Picture* picture) {
  uint8_t* decoded = static_cast<uint8_t*>(HeapAlloc(heap, 0, g.decodedSize));
  uint8_t* buffer = decoded ? static_cast<uint8_t*>(HeapAlloc(heap, 0, kReadBufferSize)) : nullptr;
  if (!buffer) return false;
  if (SetFilePointer(file, pcx::kHeaderSize, nullptr, FILE_BEGIN) != pcx::kHeaderSize) return false;
  BufferedReader reader;
  StartReader(&reader, file, buffer, kReadBufferSize);
  if (!DecodeUnits(&reader, decoded, g.decodedSize)) return false;

  // The trailer follows the last unit needed, with nothing skipped in between.
  uint8_t marker;
  if (!ReadByte(&reader, &marker) || marker != pcx::kPaletteMarker) return false;
  uint8_t* palette = static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, bmp::kPaletteSize));
  if (!palette) return false;
  for (uint32_t i = 0; i < pcx::kPaletteEntries; ++i) {
    uint8_t* quad = palette + i * bmp::kQuadSize;
    if (!ReadByte(&reader, quad + bmp::rgbRed) || !ReadByte(&reader, quad + bmp::rgbGreen) ||
        !ReadByte(&reader, quad + bmp::rgbBlue)) {
      return false;
    }
  }
  *picture = Picture{decoded, palette};
  return true;
}

// Top scan line first in the file, bottom row first in the bitmap. Padding and
// further planes are skipped; the fill bytes keep the zeros they start with.
void CopyRows(uint8_t* rows, const uint8_t* decoded, const Geometry& g) {
  for (uint32_t r = 0; r < g.height; ++r) {
    memcpy(rows + size_t{g.height - 1 - r} * g.stride, decoded + size_t{r} * g.scanLineLength, g.width);
  }
}

// Hands the picture to the host: two one-entry tables and one block with header,
// palette and rows. The tables are both had before the record is touched, so a
// failure there leaves the record as it was and nothing behind. If the result
// block cannot be had, the record keeps the two empty tables for the host. The
// rows go from the decoded data straight into the block.
int32_t HandOver(const uint8_t* header, const Geometry& g, const Picture& picture, PluginImage* image) {
  HGLOBAL headerTable = AllocateHostBlock(sizeof(PluginWord));
  HGLOBAL bitsTable = headerTable ? AllocateHostBlock(sizeof(PluginWord)) : nullptr;
  if (!bitsTable) {
    if (headerTable) GlobalFree(headerTable);
    return kDPFailure;
  }
  image->imageCount = 1;
  image->headerTable = reinterpret_cast<PluginWord>(headerTable);
  image->bitsTable = reinterpret_cast<PluginWord>(bitsTable);

  uint8_t* block = static_cast<uint8_t*>(AllocateHostBlock(bmp::kRowsOffset + SIZE_T{g.rowsSize}));
  if (!block) return kDPFailure;
  memcpy(block, header, bmp::kHeaderSize);
  memcpy(block + bmp::kPaletteOffset, picture.palette, bmp::kPaletteSize);
  CopyRows(block + bmp::kRowsOffset, picture.decoded, g);
  *static_cast<PluginWord*>(headerTable) = reinterpret_cast<PluginWord>(block);
  *static_cast<PluginWord*>(bitsTable) = reinterpret_cast<PluginWord>(block + bmp::kRowsOffset);
  image->param1 = kDecodedParam1;
  image->param2 = kDecodedParam2;
  image->param3 = kDecodedParam3;
  return kDPSuccess;
}

}  // namespace

DP_EXPORT int32_t DP_CALL DPGetInfo(PluginInfo* info) {
  FillPluginInfo(info, kKindDecoder, kName, kDescription);
  return kDPSuccess;
}

DP_EXPORT int32_t DP_CALL DPDecode(const char* path, PluginImage* image) {
  uint8_t header[bmp::kHeaderSize];
  if (!CheckPcxHeader(header, path)) return kDPFailure;
  HANDLE file = OpenPcxForReading(path);
  if (file == INVALID_HANDLE_VALUE) return kDPFailure;

  Geometry geometry;
  Picture picture;
  HANDLE heap = ReadGeometry(file, header, &geometry) ? HeapCreate(0, 0, 0) : nullptr;
  bool read = heap && ReadPicture(file, heap, geometry, &picture);
  CloseHandle(file);
  int32_t result = read ? HandOver(header, geometry, picture, image) : kDPFailure;
  if (heap) HeapDestroy(heap);
  return result;
}
