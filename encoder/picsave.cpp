// picsave: writes a host's 8-bit bitmap to a PCX file.
#include <string.h>

#include "bitmap_layout.h"
#include "buffered_file.h"
#include "bytes.h"
#include "cpu_features.h"
#include "pcx_layout.h"
#include "platform.h"
#include "plugin.h"
#include "plugin_info.h"
#include "row_encoder.h"
#include "temporary_name.h"

namespace {

// "PCX Enc" and "PCXファイル保存" (code page 932).
const char kName[] = "PCX Enc";
const char kDescription[] = "PCX\x83\x74\x83\x40\x83\x43\x83\x8b\x95\xdb\x91\xb6";

// Large enough that writing costs a few system calls per megabyte.
constexpr uint32_t kWriteBufferSize = 64 * 1024;

struct Picture {
  uint32_t width;          // W
  uint32_t height;         // H
  uint8_t planes;          // the low byte of biPlanes
  uint32_t stride;         // S
  const uint8_t* palette;  // 256 RGBQUAD entries
  const uint8_t* rows;     // H rows of S bytes, bottom row first
};

// The file being written: a temporary one beside the target, which then replaces
// it; or, when none can be had and no file is at the target, the target itself.
struct Target {
  HANDLE file;
  bool temporary;
  char temporaryPath[MAX_PATH];
};

HGLOBAL AllocateWorkBlock(SIZE_T size) { return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size); }

// Takes the picture from the first entries of the host's tables. Refuses pictures
// that the plug-in cannot read safely: no columns, rows stored top-down, other bit
// depths (whose rows and palette are smaller), and sizes beyond 32 bits.
bool ReadHostPicture(const PluginImage& image, Picture* picture) {
  const uint8_t* header = reinterpret_cast<const uint8_t*>(*reinterpret_cast<const PluginWord*>(image.headerTable));
  const uint8_t* rows = reinterpret_cast<const uint8_t*>(*reinterpret_cast<const PluginWord*>(image.bitsTable));
  int32_t width = static_cast<int32_t>(Get32le(header + bmp::biWidth));
  int32_t height = static_cast<int32_t>(Get32le(header + bmp::biHeight));
  if (width < 1 || height < 0 || Get16le(header + bmp::biBitCount) != bmp::kBitCount) return false;
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) + 1 > UINT32_MAX) return false;
  *picture = Picture{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                     header[bmp::biPlanes],        static_cast<uint32_t>(bmp::RowStride(static_cast<uint32_t>(width))),
                     header + bmp::kPaletteOffset, rows};
  return true;
}

// Makes a temporary file in the target's folder under a name of fixed length
// (common/temporary_name.h), skipping names that a cut-short save left. The
// system finds where the folder part of the path ends: in double-byte code pages
// a trail byte may look like a separator, so the path is never searched here.
bool CreateTemporary(const char* path, char* name, HANDLE* file) {
  char* filePart = nullptr;
  DWORD length = GetFullPathNameA(path, MAX_PATH, name, &filePart);
  if (length == 0 || length >= MAX_PATH || !filePart) return false;
  size_t folder = static_cast<size_t>(filePart - name);
  if (folder + temporary::kNameLength >= MAX_PATH) return false;
  for (uint32_t attempt = 0; attempt < temporary::kAttempts; ++attempt) {
    temporary::WriteName(GetCurrentThreadId(), attempt, name + folder);
    *file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (*file != INVALID_HANDLE_VALUE) return true;
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

// A file that is there already is never written over in place, which would leave
// half a picture under its name if the save failed: without a temporary file, only
// a new name is written, and a failed one is removed.
bool CreateTarget(const char* path, Target* target) {
  target->temporary = CreateTemporary(path, target->temporaryPath, &target->file);
  if (!target->temporary) {
    target->file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  }
  return target->file != INVALID_HANDLE_VALUE;
}

// Closes the file. A written temporary file takes the target's place; one that was
// not written, cannot be flushed or cannot be moved is removed, and the target
// keeps its old bytes. Over an old picture the new bytes reach the disk before the
// move, and the move before the call returns: a power cut then leaves the old
// picture or the whole new one, never the new name over bytes that were not
// written. A new name has no picture to lose and is not flushed, which would about
// double the time of the save.
bool FinishTarget(const char* path, Target* target, bool written) {
  if (!target->temporary) {
    CloseHandle(target->file);
    if (!written) DeleteFileA(path);
    return written;
  }
  bool replacing = written && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  if (replacing) written = FlushFileBuffers(target->file) != 0;
  CloseHandle(target->file);
  DWORD move = replacing ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_REPLACE_EXISTING;
  if (written && MoveFileExA(target->temporaryPath, path, move)) return true;
  DeleteFileA(target->temporaryPath);
  return false;
}

bool WriteHeader(BufferedWriter* writer, const Picture& picture) {
  uint8_t header[pcx::kHeaderSize] = {};
  header[pcx::Manufacturer] = pcx::kManufacturerZsoft;
  header[pcx::Version] = pcx::kVersionWithPalette;
  header[pcx::Encoding] = pcx::kEncodingRunLength;
  header[pcx::BitsPerPixel] = pcx::kBitsPerPixel;
  // Each 16-bit field takes the low 16 bits of its value: a height of 0 gives Ymax
  // 0xFFFF, which a reader takes back as height 0.
  Put16le(header + pcx::Xmax, picture.width - 1);
  Put16le(header + pcx::Ymax, picture.height - 1);
  Put16le(header + pcx::HDpi, picture.width);
  Put16le(header + pcx::VDpi, picture.height);
  header[pcx::NPlanes] = picture.planes;
  Put16le(header + pcx::BytesPerLine, picture.width);  // odd widths too: no padding
  Put16le(header + pcx::PaletteInfo, pcx::kPaletteInfoColour);
  for (uint8_t byte : header) {
    if (!WriteByte(writer, byte)) return false;
  }
  return true;
}

// The top row is the last in memory, so the scan lines walk down through the bitmap
// a row at a time, and the processor's prefetcher, which follows a walk up through
// memory, starts again at every row: a bitmap that other work has pushed out of the
// caches is then read at the pace of memory. So the rows below the one being coded
// are asked for ahead: the next one, and at least kPrefetchAhead bytes of them. Rows
// of at most kPrefetchedRowsAbove bytes, several to a page, and rows wider than
// kPrefetchedRowsAtMost the prefetcher follows well, and asking for them costs time.
constexpr size_t kPrefetchAhead = size_t{8} * 1024;
constexpr size_t kPrefetchedRowsAbove = 256;
constexpr size_t kPrefetchedRowsAtMost = size_t{16} * 1024;

// One scan line per row, top row (host row H - 1) first, each coded by itself
// straight from the host's row: its first W bytes, never its fill bytes.
bool WriteScanLines(BufferedWriter* writer, const Picture& picture, UnitLoop loop) {
  const size_t stride = picture.stride;
  const bool prefetch = stride > kPrefetchedRowsAbove && stride <= kPrefetchedRowsAtMost;
  const size_t ahead = stride > kPrefetchAhead ? stride : kPrefetchAhead;
  // The bitmap from this offset on has been asked for.
  size_t requested = size_t{picture.height} * stride;
  for (uint32_t k = picture.height; k-- > 0;) {
    const size_t offset = size_t{k} * stride;
    const size_t wanted = offset > ahead ? offset - ahead : 0;
    if (prefetch && wanted < requested) {
      PrefetchBytes(picture.rows + wanted, picture.rows + requested, loop);
      requested = wanted;
    }
    if (EncodeRow(picture.rows + offset, static_cast<int32_t>(picture.width), loop, writer) == 0) return false;
  }
  return true;
}

// The marker, then red, green and blue of each entry; rgbReserved stays behind.
bool WriteTrailer(BufferedWriter* writer, const uint8_t* palette) {
  if (!WriteByte(writer, pcx::kPaletteMarker)) return false;
  for (size_t i = 0; i < pcx::kPaletteEntries; ++i) {
    const uint8_t* quad = palette + i * bmp::kQuadSize;
    if (!WriteByte(writer, quad[bmp::rgbRed]) || !WriteByte(writer, quad[bmp::rgbGreen]) ||
        !WriteByte(writer, quad[bmp::rgbBlue])) {
      return false;
    }
  }
  return true;
}

// Every byte must reach the file: a refused write anywhere fails the call.
int32_t WritePcx(const char* path, const Picture& picture, UnitLoop loop, uint8_t* buffer) {
  Target target;
  if (!CreateTarget(path, &target)) return kDPFailure;
  BufferedWriter writer;
  StartWriter(&writer, target.file, buffer, kWriteBufferSize);
  bool written = WriteHeader(&writer, picture) && WriteScanLines(&writer, picture, loop) &&
                 WriteTrailer(&writer, picture.palette) && FlushWriter(&writer);
  return FinishTarget(path, &target, written) ? kDPSuccess : kDPFailure;
}

}  // namespace

DP_EXPORT int32_t DP_CALL DPGetInfo(PluginInfo* info) {
  FillPluginInfo(info, kKindEncoder, kName, kDescription);
  return kDPSuccess;
}

DP_EXPORT int32_t DP_CALL DPEncode(const char* path, PluginImage* image) {
  Picture picture;
  if (!ReadHostPicture(*image, &picture)) return kDPFailure;
  uint8_t* buffer = static_cast<uint8_t*>(AllocateWorkBlock(kWriteBufferSize));
  if (!buffer) return kDPFailure;
  int32_t result = WritePcx(path, picture, ChooseUnitLoop(DetectCpuFeatures()), buffer);
  GlobalFree(buffer);
  return result;
}
