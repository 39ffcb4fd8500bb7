// picload: reads a PCX file into an 8-bit bitmap that the host then owns.
#include <string.h>

#include "bitmap_layout.h"
#include "buffered_file.h"
#include "bytes.h"
#include "cpu_features.h"
#include "header_check.h"
#include "pcx_layout.h"
#include "platform.h"
#include "plugin.h"
#include "plugin_info.h"
#include "unit_loops.h"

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

// The result block: header, palette and rows.
SIZE_T ResultBlockSize(const Geometry& g) { return bmp::kRowsOffset + SIZE_T{g.rowsSize}; }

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

// Where scan lines are long, their units are decoded straight into the rows, as
// far as the loops' stores stay within a row; the rest of each line goes through
// a chunk of scratch memory, and from there into the rows. Shorter lines are
// decoded a chunk at a time: for them, the calls of each line would cost more
// than the copy they spare. Either way the decode needs no more than the
// picture's own memory, whatever the scan-line length.
constexpr uint32_t kChunkSize = 16 * 1024;
constexpr uint32_t kShortestDirectRow = 2 * 1024;
// The scratch of a decode: the read buffer and the chunk, each with the slack that
// the unit loops need; the chunk also holds a run that ReadRunUnit adds past it.
constexpr uint32_t kChunkOffset = kReadBufferSize + kInputSlack;
constexpr uint32_t kScratchSize = kChunkOffset + kChunkSize + kRoomLeft;
static_assert(pcx::kLongestRun <= kRoomLeft, "a run read past the chunk fits its slack");

// Decodes units into the chunk until at least `want` bytes are there, and returns
// how many are: at most kRoomLeft more than want. `left` (at least want) is
// what remains of the image data: the loops store nothing past it, so that no
// unit after the one that reaches it is consumed and the trailer comes next; near
// it, units go through ReadRunUnit. Returns 0 when the file ends or a read fails
// first.
uint32_t DecodeAtLeast(CpuFeatures cpu, BufferedReader* reader, uint8_t* chunk, uint32_t want, uint32_t left) {
  const uint32_t limit = left - want >= kRoomLeft ? want + kRoomLeft : left;
  uint32_t produced = 0;
  while (produced < want) {
    produced = DecodeBufferedUnits(cpu, reader, chunk, produced, want, limit);
    if (produced >= want) break;
    uint8_t value, count;
    if (!ReadRunUnit(&value, &count, reader)) return 0;
    memset(chunk + produced, value, count);
    produced += count;
  }
  return produced;
}

// Where the next decoded byte goes: its scan line and its place in it.
struct LinePosition {
  uint32_t line;
  uint32_t column;
};

uint8_t* RowOf(const Geometry& g, uint8_t* rows, uint32_t line) {
  return rows + size_t{g.height - 1 - line} * g.stride;
}

// Puts `size` decoded bytes, which continue the image data at `at`, into the
// bottom-up rows: the first W bytes of each scan line into its row. Padding and
// further planes are dropped; the fill bytes keep the zeros they start with.
void PlaceDecoded(const uint8_t* decoded, uint32_t size, const Geometry& g, uint8_t* rows, LinePosition* at) {
  while (size > 0) {
    uint32_t take = g.scanLineLength - at->column < size ? g.scanLineLength - at->column : size;
    if (at->column < g.width) {
      uint32_t kept = g.width - at->column < take ? g.width - at->column : take;
      memcpy(RowOf(g, rows, at->line) + at->column, decoded, kept);
    }
    decoded += take;
    size -= take;
    at->column += take;
    if (at->column == g.scanLineLength) {
      at->column = 0;
      ++at->line;
    }
  }
}

// Decodes the T bytes of image data into the rows: of a long line, as much as fits
// straight into its row, and then the rest of it (and what the last unit gives of
// the lines after) through the chunk; else a chunk at a time. Bytes past T are
// dropped.
bool DecodeImage(CpuFeatures cpu, BufferedReader* reader, uint8_t* chunk, const Geometry& g, uint8_t* rows) {
  const bool direct = g.width >= kShortestDirectRow;
  LinePosition at = {0, 0};
  for (uint32_t placed = 0; placed < g.decodedSize;) {
    uint32_t want = g.decodedSize - placed;
    if (direct && at.column < g.width) {
      uint32_t column = DecodeBufferedUnits(cpu, reader, RowOf(g, rows, at.line), at.column, g.width, g.width);
      placed += column - at.column;
      at.column = column;
      if (at.column == g.scanLineLength) {
        at.column = 0;
        ++at.line;
        continue;
      }
      want = g.scanLineLength - at.column;
    }
    uint32_t left = g.decodedSize - placed;
    if (want > kChunkSize) want = kChunkSize;
    uint32_t produced = DecodeAtLeast(cpu, reader, chunk, want, left);
    if (produced == 0) return false;
    if (produced > left) produced = left;  // the last run's copies past T
    PlaceDecoded(chunk, produced, g, rows, &at);
    placed += produced;
  }
  return true;
}

// Reads image data and palette into `picture`, laid out as the result block: the
// palette after the header's place, the rows after the palette. The picture
// starts zeroed. Its scratch comes from `heap`.
bool ReadPicture(HANDLE file, HANDLE heap, const Geometry& g, uint8_t* picture) {
  uint8_t* scratch = static_cast<uint8_t*>(HeapAlloc(heap, 0, kScratchSize));
  if (!scratch) return false;
  if (SetFilePointer(file, pcx::kHeaderSize, nullptr, FILE_BEGIN) != pcx::kHeaderSize) return false;
  BufferedReader reader;
  StartReader(&reader, file, scratch, kReadBufferSize);
  if (!DecodeImage(DetectCpuFeatures(), &reader, scratch + kChunkOffset, g, picture + bmp::kRowsOffset)) return false;

  // The trailer follows the last unit needed, with nothing skipped in between.
  uint8_t marker;
  if (!ReadByte(&reader, &marker) || marker != pcx::kPaletteMarker) return false;
  for (uint32_t i = 0; i < pcx::kPaletteEntries; ++i) {
    uint8_t* quad = picture + bmp::kPaletteOffset + i * bmp::kQuadSize;
    if (!ReadByte(&reader, quad + bmp::rgbRed) || !ReadByte(&reader, quad + bmp::rgbGreen) ||
        !ReadByte(&reader, quad + bmp::rgbBlue)) {
      return false;
    }
  }
  return true;
}

// Hands the picture to the host: two one-entry tables and one block with header,
// palette and rows. The tables are both had before the record is touched, so a
// failure there leaves the record as it was. `block` is the result block the
// picture was read into, or null when it was read into scratch memory: then the
// block is asked for now and the picture copied into it, and if it cannot be had,
// the record keeps the two empty tables for the host. On failure the caller still
// owns `block`.
int32_t HandOver(const uint8_t* header, const Geometry& g, uint8_t* block, const uint8_t* picture, PluginImage* image) {
  HGLOBAL headerTable = AllocateHostBlock(sizeof(PluginWord));
  HGLOBAL bitsTable = headerTable ? AllocateHostBlock(sizeof(PluginWord)) : nullptr;
  if (!bitsTable) {
    if (headerTable) GlobalFree(headerTable);
    return kDPFailure;
  }
  image->imageCount = 1;
  image->headerTable = reinterpret_cast<PluginWord>(headerTable);
  image->bitsTable = reinterpret_cast<PluginWord>(bitsTable);

  if (!block) {
    block = static_cast<uint8_t*>(AllocateHostBlock(ResultBlockSize(g)));
    if (!block) return kDPFailure;
    memcpy(block, picture, ResultBlockSize(g));
  }
  memcpy(block, header, bmp::kHeaderSize);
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

  // The picture is read straight into the result block when it can be had now,
  // else into scratch memory of the same layout, and the block is asked for again
  // once the file is read: a host that is short of memory then still learns that
  // the file was good.
  Geometry geometry;
  HANDLE heap = ReadGeometry(file, header, &geometry) ? HeapCreate(0, 0, 0) : nullptr;
  uint8_t* block = heap ? static_cast<uint8_t*>(AllocateHostBlock(ResultBlockSize(geometry))) : nullptr;
  uint8_t* picture = block  ? block
                     : heap ? static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, ResultBlockSize(geometry)))
                            : nullptr;
  bool read = picture && ReadPicture(file, heap, geometry, picture);
  CloseHandle(file);
  int32_t result = read ? HandOver(header, geometry, block, picture, image) : kDPFailure;
  if (!result && block) GlobalFree(block);
  if (heap) HeapDestroy(heap);
  return result;
}
