#include "run/job_memory.h"

#include <vector>

#include "files/file_io.h"
#include "files/system.h"
#include "pcx_layout.h"
#include "pictures/format.h"
#include "pictures/pcx.h"
#include "pictures/read_picture.h"

namespace {

// Bytes per pixel at the peak of a conversion, measured on 3000 x 3000 and
// 6000 x 4000 pictures and rounded up. A palette picture's conversion holds the
// plug-in's block, the tool's copy of it, the picture and the file written: 3.4
// measured. A colour picture's holds it as red, green, blue and alpha, the
// quantizer's tables, the indices and the bitmap handed to picsave: 12 with
// libimagequant, 14.5 with the Windows Imaging Component. Either also holds the
// whole input file while reading it.
constexpr uint64_t kDecodeBytesPerPixel = 4;
constexpr uint64_t kEncodeBytesPerPixel = 16;
// Besides the pixels: the codecs' own state, buffers and the thread's stack.
constexpr uint64_t kJobBaseBytes = 8u << 20;

// The part of free memory that the estimates may fill: they are rough, the heap
// and the libraries need room of their own, and a 32-bit address space fragments,
// so that a picture-sized block needs more free space than its size.
constexpr uint64_t kUsableShareNumerator = 3;
constexpr uint64_t kUsableShareDenominator = 4;

// Whether `input` is a PCX file of 256 colours or fewer, by its name and header.
bool IsPalettePcx(const Path& input) {
  std::vector<uint8_t> header;
  bool whole = false;
  Failure failure;
  return FormatOfName(input) == &kPcxFormat && ReadFileStart(input, pcx::kHeaderSize, &header, &whole, &failure) &&
         !IsTrueColourPcx({header.data(), header.size()});
}

}  // namespace

JobMemory EstimateJobMemory(const Path& input) {
  JobMemory need{kJobBaseBytes, 0, 0};
  Failure failure;
  if (!ProbePictureSize(input, &need.width, &need.height, &failure)) return JobMemory{kJobBaseBytes, 0, 0};
  uint64_t pixels = uint64_t{need.width} * need.height;
  std::error_code failed;
  uintmax_t fileSize = std::filesystem::file_size(input, failed);
  need.bytes += (IsPalettePcx(input) ? kDecodeBytesPerPixel : kEncodeBytesPerPixel) * pixels + (failed ? 0 : fileSize);
  return need;
}

uint64_t MemoryForJobs() {
  uint64_t free = FreeMemory();
  return free == UINT64_MAX ? free : free / kUsableShareDenominator * kUsableShareNumerator;
}
