// picload: reads a PCX file into an 8-bit bitmap that the host then owns.
#include <string.h>

#include "bitmap_layout.h"
#include "buffered_file.h"
#include "bytes.h"
#include "cpu_features.h"
#include "header_check.h"
#include "image_data.h"
#include "pcx_layout.h"
#include "pcx_rules.h"
#include "platform.h"
#include "plugin.h"
#include "plugin_info.h"

namespace {

// "PCX Dec" and "PCXファイル展開" (code page 932).
const char kName[] = "PCX Dec";
const char kDescription[] = "PCX\x83\x74\x83\x40\x83\x43\x83\x8b\x93\x57\x8a\x4a";

// The result block: header, palette and rows.
SIZE_T ResultBlockSize(const pcx::Geometry& g) { return bmp::kRowsOffset + SIZE_T{g.rowsSize}; }

HGLOBAL AllocateHostBlock(SIZE_T size) { return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size); }

// Reads NPlanes and BytesPerLine and works out the sizes of the call, as
// pcx::CheckGeometry rules. A file size that cannot be had reads as 0xFFFFFFFF,
// beyond any need, and the decode goes on.
bool ReadGeometry(HANDLE file, const uint8_t* header, pcx::Geometry* geometry) {
  if (SetFilePointer(file, pcx::NPlanes, nullptr, FILE_BEGIN) != pcx::NPlanes) return false;
  uint8_t fields[pcx::kPlaneFieldsSize];
  DWORD got = 0;
  if (!ReadFile(file, fields, sizeof fields, &got, nullptr) || got != sizeof fields) return false;
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  uint64_t fileSize = (uint64_t{high} << 32) | low;
  return pcx::CheckGeometry(Get32le(header + bmp::biWidth), Get32le(header + bmp::biHeight), fields[0],
                            Get16le(fields + (pcx::BytesPerLine - pcx::NPlanes)), fileSize,
                            geometry) == pcx::Refusal::None;
}

// Reads image data and palette into `picture`, laid out as the result block: the
// palette after the header's place, the rows after the palette. The picture
// starts zeroed. Its scratch comes from `heap`.
bool ReadPicture(HANDLE file, HANDLE heap, const pcx::Geometry& g, uint8_t* picture) {
  uint8_t* scratch = static_cast<uint8_t*>(HeapAlloc(heap, 0, kScratchSize));
  if (!scratch) return false;
  if (SetFilePointer(file, pcx::kHeaderSize, nullptr, FILE_BEGIN) != pcx::kHeaderSize) return false;
  BufferedReader reader;
  StartReader(&reader, file, scratch, kReadBufferSize);
  if (!DecodeImage(DetectCpuFeatures(), &reader, scratch + kChunkOffset, g, picture + bmp::kRowsOffset)) return false;

  // The trailer follows the last unit needed, with nothing skipped in between.
  uint8_t marker;
  if (!ReadByte(&reader, &marker) || marker != pcx::kPaletteMarker) return false;
  for (size_t i = 0; i < pcx::kPaletteEntries; ++i) {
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
int32_t HandOver(const uint8_t* header, const pcx::Geometry& g, uint8_t* block, const uint8_t* picture,
                 PluginImage* image) {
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
  pcx::Geometry geometry;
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
