// Fuzz target: any bytes as a file, decoded through picload's DPDecode, once by
// the plug-in as built (its vector loops, where the processor has them) and once
// by the build that always takes the plain loops.
//
// A plain second reading of the format, written for clarity rather than speed,
// says what each decode must give: the same verdict, and on success blocks of
// exactly the sizes the header implies holding the same header, palette and rows.
// A rejected file must leave the host's record as it was. The rules that
// pcxconv's info judges a file by (pcx::JudgeFile) must give the same verdict.
//
// The bytes after the header also go as units straight through every unit loop
// this processor has, the ones the plug-in does not take here included: each must
// decode what a walk of the units it consumed gives, storing nothing at or past
// the limit it was given.
#include <string.h>

#include <algorithm>
#include <vector>

#include "bitmap_layout.h"
#include "buffered_file.h"
#include "bytes.h"
#include "cpu_features.h"
#include "fuzz_support.h"
#include "pcx_layout.h"
#include "pcx_rules.h"
#include "plugin.h"
#include "unit_loops.h"

namespace {

LoadedPlugin picload, picloadPlain;
MemoryFile input;

struct Reading {
  bool accepted;
  uint8_t header[bmp::kHeaderSize];
  uint8_t palette[bmp::kPaletteSize];
  std::vector<uint8_t> rows;
};

// Walks the units from offset 128 until `decoded` bytes are produced, handing each
// produced byte to `put` with its position. Returns the offset after the last unit
// used, or 0 when the data ends first.
template <typename Put>
size_t WalkUnits(const uint8_t* data, size_t size, uint64_t decoded, Put put) {
  size_t at = pcx::kHeaderSize;
  uint64_t produced = 0;
  while (produced < decoded) {
    if (at >= size) return 0;
    uint8_t count = 1, value = data[at++];
    if (pcx::IsCountByte(value)) {
      if (at >= size) return 0;
      count = value & pcx::kCountMask;
      value = data[at++];
    }
    for (uint8_t i = 0; i < count && produced < decoded; ++i) put(produced++, value);
  }
  return at;
}

bool IsSupportedKind(const uint8_t* data, size_t size) {
  return size >= pcx::NPlanes + pcx::kPlaneFieldsSize && data[pcx::Manufacturer] == pcx::kManufacturerZsoft &&
         data[pcx::Version] == pcx::kVersionWithPalette && data[pcx::Encoding] == pcx::kEncodingRunLength &&
         data[pcx::BitsPerPixel] == pcx::kBitsPerPixel && Get16le(data + pcx::Xmin) == 0 &&
         Get16le(data + pcx::Ymin) == 0 && data[pcx::NPlanes] == 1;
}

Reading Read(const uint8_t* data, size_t size) {
  Reading reading{};
  if (!IsSupportedKind(data, size)) return reading;
  uint32_t width = (Get16le(data + pcx::Xmax) + 1u) & 0xFFFF;
  uint32_t height = (Get16le(data + pcx::Ymax) + 1u) & 0xFFFF;
  uint64_t lineLength = uint64_t{data[pcx::NPlanes]} * Get16le(data + pcx::BytesPerLine);
  uint64_t decoded = lineLength * height;
  uint64_t stride = (width + 3) / 4 * 4;
  // A choice of this decoder: scan lines must hold the width.
  if (lineLength < width) return reading;

  size_t marker = WalkUnits(data, size, decoded, [](uint64_t, uint8_t) {});
  if (marker == 0 || marker + pcx::kTrailerSize > size || data[marker] != pcx::kPaletteMarker) return reading;

  reading.accepted = true;
  Put32le(reading.header + bmp::biSize, bmp::kHeaderSize);
  Put32le(reading.header + bmp::biWidth, width);
  Put32le(reading.header + bmp::biHeight, height);
  Put16le(reading.header + bmp::biPlanes, 1);
  Put16le(reading.header + bmp::biBitCount, 8);
  for (uint32_t i = 0; i < pcx::kPaletteEntries; ++i) {
    const uint8_t* rgb = data + marker + 1 + 3 * i;
    uint8_t* quad = reading.palette + bmp::kQuadSize * i;
    quad[bmp::rgbRed] = rgb[0];
    quad[bmp::rgbGreen] = rgb[1];
    quad[bmp::rgbBlue] = rgb[2];
  }
  reading.rows.assign(stride * height, 0);
  WalkUnits(data, size, decoded, [&](uint64_t position, uint8_t value) {
    uint64_t line = position / lineLength, column = position % lineLength;
    if (column < width) reading.rows[(height - 1 - line) * stride + column] = value;
  });
  return reading;
}

// A record whose every word is set, so that any word written shows.
constexpr PluginWord kUntouched = 0x5A5A5A00;

void CheckHandedOver(const PluginImage& image, const Reading& want) {
  Check(image.hostReserved == kUntouched, "hostReserved written");
  Check(image.param1 == 48 && image.param2 == 0 && image.param3 == 0, "param1 to param3");
  Check(image.imageCount == 1, "imageCount");
  const PluginWord* headerTable = reinterpret_cast<const PluginWord*>(image.headerTable);
  const PluginWord* bitsTable = reinterpret_cast<const PluginWord*>(image.bitsTable);
  // One entry each: 4 bytes on the Windows target, an address wide here.
  Check(AllocatedSize(headerTable) == sizeof(PluginWord) && AllocatedSize(bitsTable) == sizeof(PluginWord),
        "a table is not a one-entry block");
  const uint8_t* block = reinterpret_cast<const uint8_t*>(headerTable[0]);
  Check(bitsTable[0] == headerTable[0] + bmp::kRowsOffset, "rows do not follow the palette");
  Check(AllocatedSize(block) == bmp::kRowsOffset + want.rows.size(), "result block size");
  Check(memcmp(block, want.header, bmp::kHeaderSize) == 0, "bitmap header");
  Check(memcmp(block + bmp::kPaletteOffset, want.palette, bmp::kPaletteSize) == 0, "palette");
  Check(want.rows.empty() || memcmp(block + bmp::kRowsOffset, want.rows.data(), want.rows.size()) == 0, "rows");
  ReleaseDecoded(image);
}

// Every loop that the processor offers, the plain one first.
std::vector<CpuFeatures> LoopsOfThisProcessor() {
  const CpuFeatures has = DetectCpuFeatures();
  std::vector<CpuFeatures> loops = {{false, false, false}};
  if (has.sse2) loops.push_back({true, false, false});
  if (has.ssse3) loops.push_back({true, true, false});
  if (has.avx2) loops.push_back({true, true, true});
  return loops;
}

const std::vector<CpuFeatures> kLoops = LoopsOfThisProcessor();
constexpr uint8_t kGuard = 0xEE;

// The units of data[0, size) in a read buffer of their own, decoded by each loop
// from a start, a stop and a limit that the header's DPI fields choose.
void CheckLoops(const uint8_t* data, size_t size) {
  if (size < pcx::kHeaderSize) return;
  const uint32_t produced = Get16le(data + pcx::HDpi) % 512;
  const uint32_t stop = produced + Get16le(data + pcx::VDpi) % 4096;
  const uint32_t limit = stop + data[pcx::Reserved] % 2 * kOutputSlack;
  std::vector<uint8_t> buffer(data + pcx::kHeaderSize, data + size);
  const uint32_t end = static_cast<uint32_t>(buffer.size());
  buffer.resize(end + kInputSlack, kGuard);
  for (const CpuFeatures& cpu : kLoops) {
    BufferedReader reader;
    StartReader(&reader, nullptr, buffer.data(), static_cast<uint32_t>(buffer.size()));
    reader.end = end;
    std::vector<uint8_t> out(limit + 64, kGuard);
    const uint32_t result = DecodeBufferedUnits(cpu, &reader, out.data(), produced, stop, limit);
    std::vector<uint8_t> want;
    uint32_t at = 0;
    while (at < reader.next) {
      uint8_t count = 1, value = buffer[at++];
      if (pcx::IsCountByte(value)) {
        count = value & pcx::kCountMask;
        value = buffer[at++];
      }
      want.insert(want.end(), count, value);
    }
    Check(at == reader.next, "a loop stopped inside a unit");
    Check(result == produced + want.size() && result <= limit, "a loop's output has the wrong length");
    Check(std::equal(want.begin(), want.end(), out.begin() + produced), "a loop decoded other bytes");
    Check(std::all_of(out.begin(), out.begin() + produced, [](uint8_t b) { return b == kGuard; }) &&
              std::all_of(out.begin() + limit, out.end(), [](uint8_t b) { return b == kGuard; }),
          "a loop stored before its start or at its limit");
    Check(result >= stop || end - reader.next <= kBlockSize || limit - result < kRoomLeft, "a loop stopped early");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  picload = LoadPluginOrAbort("picload");
  picloadPlain = LoadPluginOrAbort("picload_plain");
  input = CreateMemoryFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReplaceContents(input, data, size);
  Reading want = Read(data, size);
  pcx::Geometry geometry;
  uint64_t trailerAt = 0;
  Check((pcx::JudgeFile(data, size, &geometry, &trailerAt) == pcx::Refusal::None) == want.accepted,
        "pcxconv's info and picload judge a file differently");
  for (const LoadedPlugin* plugin : {&picload, &picloadPlain}) {
    PluginImage image;
    PluginWord* words = reinterpret_cast<PluginWord*>(&image);
    for (size_t i = 0; i < sizeof image / sizeof *words; ++i) words[i] = kUntouched + i;
    const PluginImage before = image;

    int32_t result = plugin->decode(input.path.c_str(), &image);
    Check(result == (want.accepted ? kDPSuccess : kDPFailure),
          want.accepted ? "a good file rejected" : "a bad file accepted");
    if (result == kDPSuccess) {
      CheckHandedOver(image, want);
    } else {
      Check(memcmp(&image, &before, sizeof image) == 0, "record changed by a rejected file");
    }
  }
  CheckLoops(data, size);
  return 0;
}
