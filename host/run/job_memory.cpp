#include "run/job_memory.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "files/file_io.h"
#include "pictures/picture_probe.h"
#include "plugins/pcx_inspect.h"

namespace {

// Bytes per pixel at the peak of a conversion, measured on 3000 x 3000 and
// 6000 x 4000 pictures and rounded up. A decode holds the plug-in's block, the
// tool's copy of it, the picture and the file written: 3.4 measured. An encode
// holds the picture as red, green, blue and alpha, the quantizer's tables, the
// indices and the bitmap handed to picsave: 12 with libimagequant, 14.5 with the
// Windows Imaging Component. It also holds the whole input file while reading it.
constexpr uint64_t kDecodeBytesPerPixel = 4;
constexpr uint64_t kEncodeBytesPerPixel = 16;
// Besides the pixels: the codecs' own state, buffers and the thread's stack.
constexpr uint64_t kJobBaseBytes = 8u << 20;

// The part of free memory that the estimates may fill: they are rough, the heap
// and the libraries need room of their own, and a 32-bit address space fragments,
// so that a picture-sized block needs more free space than its size.
constexpr uint64_t kUsableShareNumerator = 3;
constexpr uint64_t kUsableShareDenominator = 4;

#if !defined(_WIN32)
// MemAvailable of /proc/meminfo, in bytes: free memory and the caches the kernel
// would give up; else the free pages.
uint64_t AvailablePhysicalMemory() {
  std::vector<uint8_t> text;
  std::string error;
  const char kField[] = "MemAvailable:";
  if (ReadWholeFile("/proc/meminfo", &text, &error)) {
    std::string meminfo(text.begin(), text.end());
    size_t at = meminfo.find(kField);
    if (at != std::string::npos) return strtoull(meminfo.c_str() + at + sizeof kField - 1, nullptr, 10) * 1024;
  }
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : UINT64_MAX;
}
#endif

}  // namespace

JobMemory EstimateJobMemory(const Job& job) {
  JobMemory need{kJobBaseBytes, 0, 0};
  std::string error;
  bool decoding = FileKindOf(job.input) == FileKind::Pcx;
  bool known = decoding ? PcxPictureSize(job.input, &need.width, &need.height, &error)
                        : ProbePictureSize(job.input, &need.width, &need.height, &error);
  if (!known) return JobMemory{kJobBaseBytes, 0, 0};
  uint64_t pixels = uint64_t{need.width} * need.height;
  if (decoding) {
    need.bytes += kDecodeBytesPerPixel * pixels;
  } else {
    std::error_code failed;
    uintmax_t fileSize = std::filesystem::file_size(FilesystemPath(job.input), failed);
    need.bytes += kEncodeBytesPerPixel * pixels + (failed ? 0 : fileSize);
  }
  return need;
}

uint64_t MemoryForJobs() {
#if defined(_WIN32)
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  uint64_t free = status.ullAvailPhys < status.ullAvailVirtual ? status.ullAvailPhys : status.ullAvailVirtual;
#else
  // A 64-bit address space is no limit; the memory is.
  uint64_t free = AvailablePhysicalMemory();
#endif
  return free == UINT64_MAX ? free : free / kUsableShareDenominator * kUsableShareNumerator;
}
