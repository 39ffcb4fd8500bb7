// Fuzz target: any host picture encoded through picsave's DPEncode and read back
// through picload's DPDecode.
//
// The input is the host's bitmap as it lies in memory: 40 header bytes (biWidth,
// biHeight, biPlanes, biBitCount... as they come), 1024 palette bytes, then the
// bytes of the rows, repeated as often as the header's S x H needs (zero-filled
// where the input ends early). Pictures beyond a bound are skipped. Every block is
// exactly as large as the host's picture, so that ASan sees any read beyond it.
//
// An encode must change no host memory and leave nothing in the folder but the
// target. A picture within the input contract (a width of 1 or more, a height of
// 0 or more, 8 bits per pixel) must be written, and a written file must be exactly
// the file the format asks for and must decode back to the same pixels and palette.
// The build whose calls take the plain loops must give the same result and file.
// Each row also goes straight through every build of the row encoder's loops that
// this processor has, the ones the plug-in does not take here included, and must
// give the units of the reference coder.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bitmap_layout.h"
#include "buffered_file.h"
#include "bytes.h"
#include "cpu_features.h"
#include "fuzz_support.h"
#include "pcx_fixtures.h"
#include "pcx_layout.h"
#include "plugin.h"
#include "row_encoder.h"

namespace {

// At most 8 KiB of rows: the shapes that matter show in small pictures, and these
// run many times faster (large files are the unit tests' business). Widths go up
// to 2^17, beyond what the 16-bit header fields hold.
constexpr uint64_t kMaxRowsSize = 1u << 13;
constexpr int32_t kMaxWidth = 1 << 17;

LoadedPlugin picsave;
LoadedPlugin picsavePlain;
LoadedPlugin picload;
std::string folder;
std::string target;

// The host's memory for one picture, every part a block of its own size.
struct HostMemory {
  std::unique_ptr<uint8_t[]> bitmap;  // header and palette
  std::unique_ptr<uint8_t[]> rows;
  size_t rowsSize;
  std::unique_ptr<PluginWord[]> headerTable;  // one entry each
  std::unique_ptr<PluginWord[]> bitsTable;
  std::unique_ptr<PluginImage> image;
};

Bytes Snapshot(const HostMemory& host) {
  Bytes all(host.bitmap.get(), host.bitmap.get() + bmp::kRowsOffset);
  all.insert(all.end(), host.rows.get(), host.rows.get() + host.rowsSize);
  auto append = [&all](const void* start, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(start);
    all.insert(all.end(), bytes, bytes + size);
  };
  append(host.headerTable.get(), sizeof(PluginWord));
  append(host.bitsTable.get(), sizeof(PluginWord));
  append(host.image.get(), sizeof(PluginImage));
  return all;
}

bool OnlyTargetInFolder() {
  DIR* listing = opendir(folder.c_str());
  if (!listing) Fail("cannot list the work folder");
  int others = 0;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "picture.pcx") ++others;
  }
  closedir(listing);
  return others == 0;
}

// The top-down pixels of the host's rows, without fill bytes.
Bytes TopDownPixels(const HostMemory& host, uint32_t width, uint32_t height) {
  size_t stride = bmp::RowStride(width);
  Bytes pixels(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    memcpy(&pixels[size_t{y} * width], host.rows.get() + (height - 1 - y) * stride, width);
  }
  return pixels;
}

// The palette as a file stores it: red, green, blue per entry.
Bytes FilePalette(const uint8_t* quads) {
  Bytes palette;
  for (uint32_t i = 0; i < bmp::kPaletteEntries; ++i) {
    const uint8_t* quad = quads + i * bmp::kQuadSize;
    palette.insert(palette.end(), {quad[bmp::rgbRed], quad[bmp::rgbGreen], quad[bmp::rgbBlue]});
  }
  return palette;
}

void CheckDecodedBack(const HostMemory& host, uint32_t width, uint32_t height) {
  PluginImage image = {};
  Check(picload.decode(target.c_str(), &image) == kDPSuccess, "a written file does not decode");
  const PluginWord* headerTable = reinterpret_cast<const PluginWord*>(image.headerTable);
  const uint8_t* block = reinterpret_cast<const uint8_t*>(headerTable[0]);
  Check(Get32le(block + bmp::biWidth) == (width & 0xFFFF) && Get32le(block + bmp::biHeight) == (height & 0xFFFF),
        "size read back");
  for (uint32_t i = 0; i < bmp::kPaletteEntries; ++i) {
    const uint8_t* want = host.bitmap.get() + bmp::kPaletteOffset + i * bmp::kQuadSize;
    const uint8_t* have = block + bmp::kPaletteOffset + i * bmp::kQuadSize;
    Check(memcmp(want, have, 3) == 0 && have[bmp::rgbReserved] == 0, "palette read back");
  }
  // Fill bytes come back as zeros, whatever the host's held.
  size_t stride = bmp::RowStride(width);
  const uint8_t* rows = block + bmp::kRowsOffset;
  for (size_t i = 0; i < host.rowsSize; ++i) {
    Check(rows[i] == (i % stride < width ? host.rows[i] : 0), "pixels read back");
  }
  ReleaseDecoded(image);
}

// The loops this processor has, the plain one first.
std::vector<UnitLoop> LoopsOfThisProcessor() {
  const CpuFeatures has = DetectCpuFeatures();
  std::vector<UnitLoop> loops = {UnitLoop::kPlain};
  if (has.ssse3) loops.push_back(UnitLoop::kVector);
  if (has.avx2) loops.push_back(UnitLoop::kVectorAvx2);
  return loops;
}

const std::vector<UnitLoop> kLoops = LoopsOfThisProcessor();

// Each row through each loop, into a buffer that it never fills: the units of the
// reference coder, and their number.
void CheckLoops(const Bytes& pixels, uint32_t width, uint32_t height) {
  Bytes buffer(2 * size_t{width} + 1);
  for (uint32_t y = 0; y < height; ++y) {
    const Bytes row(pixels.begin() + ptrdiff_t(size_t{y} * width), pixels.begin() + ptrdiff_t(size_t{y + 1} * width));
    const Bytes want = RunLengthCode(row, width, 1);
    for (UnitLoop loop : kLoops) {
      BufferedWriter writer;
      StartWriter(&writer, nullptr, buffer.data(), static_cast<uint32_t>(buffer.size()));
      Check(EncodeRow(row.data(), static_cast<int32_t>(width), loop, &writer) == static_cast<int32_t>(want.size()) &&
                writer.used == want.size() && std::equal(want.begin(), want.end(), buffer.begin()),
            "a loop of the row encoder and the reference disagree");
    }
  }
}

void RemoveFolder() {
  unlink(target.c_str());
  rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  picsave = LoadPluginOrAbort("picsave");
  picsavePlain = LoadPluginOrAbort("picsave_plain");
  picload = LoadPluginOrAbort("picload");
  const char* temporary = getenv("TMPDIR");
  std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/pcx-fuzz-XXXXXX";
  if (!mkdtemp(&pattern[0])) Fail("cannot make a work folder");
  folder = pattern;
  target = folder + "/picture.pcx";
  atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostMemory host;
  host.bitmap.reset(new uint8_t[bmp::kRowsOffset]());
  memcpy(host.bitmap.get(), data, size < bmp::kRowsOffset ? size : bmp::kRowsOffset);
  const uint8_t* header = host.bitmap.get();
  int32_t width = static_cast<int32_t>(Get32le(header + bmp::biWidth));
  int32_t height = static_cast<int32_t>(Get32le(header + bmp::biHeight));
  bool inContract = width >= 1 && height >= 0 && Get16le(header + bmp::biBitCount) == bmp::kBitCount;
  if (width >= 1 && height >= 0) {
    uint64_t rowsSize = bmp::RowStride(static_cast<uint32_t>(width)) * static_cast<uint32_t>(height);
    if (width > kMaxWidth || rowsSize > kMaxRowsSize) return 0;
    host.rowsSize = rowsSize;
  } else {
    host.rowsSize = 0;  // no rows to read: any read of them is caught
  }
  host.rows.reset(new uint8_t[host.rowsSize]());
  if (size > bmp::kRowsOffset) {
    for (size_t i = 0; i < host.rowsSize; ++i) host.rows[i] = data[bmp::kRowsOffset + i % (size - bmp::kRowsOffset)];
  }
  host.headerTable.reset(new PluginWord[1]{reinterpret_cast<PluginWord>(host.bitmap.get())});
  host.bitsTable.reset(new PluginWord[1]{reinterpret_cast<PluginWord>(host.rows.get())});
  host.image.reset(new PluginImage{0xA0, 0xA1, 0xA2, 0xA3, 1, reinterpret_cast<PluginWord>(host.headerTable.get()),
                                   reinterpret_cast<PluginWord>(host.bitsTable.get())});
  const Bytes before = Snapshot(host);

  unlink(target.c_str());
  const int32_t plainResult = picsavePlain.encode(target.c_str(), host.image.get());
  const Bytes plainFile = ReadContents(target);
  unlink(target.c_str());
  int32_t result = picsave.encode(target.c_str(), host.image.get());
  Check(Snapshot(host) == before, "host memory changed");
  Check(OnlyTargetInFolder(), "a temporary file left behind");
  Check(result == plainResult && ReadContents(target) == plainFile, "the vector and the plain loops disagree");
  if (inContract) Check(result == kDPSuccess, "a picture within the contract not written");
  if (result != kDPSuccess) {
    Check(access(target.c_str(), F_OK) != 0, "a failed encode left a file");
    return 0;
  }

  uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  const Bytes pixels = TopDownPixels(host, w, h);
  CheckLoops(pixels, w, h);
  Bytes want = ExpectedPcx(pixels, w, h, FilePalette(header + bmp::kPaletteOffset));
  want[pcx::NPlanes] = header[bmp::biPlanes];
  Check(ReadContents(target) == want, "the file is not what the format asks for");
  // Only one plane matches the rows that were written; other counts of planes are
  // files of another kind.
  if (header[bmp::biPlanes] == 1 && w <= 0xFFFF && h <= 0xFFFF) CheckDecodedBack(host, w, h);
  return 0;
}
