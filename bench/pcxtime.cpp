// pcxtime: times the plug-ins' exports as a host calls them, in a process of its
// own: natively against the shared libraries, and as a Windows program (under
// Wine) against the DLLs, so that the two can be compared on the same files.
//   pcxtime [--heap cold|warm] [--repeats N] [--plain] FOLDER
// Decodes photo.pcx, flat.pcx, noise.pcx and smooth.pcx of FOLDER N times each
// (default 15) and encodes each picture, as its decode handed it over, N times to
// a new file FOLDER/encoded.pcx; prints the median time and page faults of one
// call.
// Pictures missing from FOLDER are written there first. --plain times the
// test-only builds whose calls take the plain loops (picload_plain,
// picsave_plain), as on a processor without the vector instructions.
//
// --heap holds the C heap of the native program in one state for the whole run:
//   cold (the default): every block of 64 KiB or more is a mapping of its own,
//        returned on free, as a 32-bit Windows heap hands large blocks to
//        VirtualAlloc and back, so every picture-sized block a call touches is
//        fresh pages;
//   warm: freed blocks stay with the process and serve the next call.
// The Windows program runs on the process heap as it is, which is cold.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>
#else
#include <malloc.h>
#include <sys/resource.h>
#endif

#include "pictures.h"

namespace {

constexpr int kDefaultRepeats = 15;

#if defined(_WIN32)
constexpr const char* kProgram = "Windows program, DLLs";
constexpr const char* kWindowsHeap =
    "as the process has it: cold (blocks above 508 KiB come from VirtualAlloc and go back on free)";

uint64_t PageFaults() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PageFaultCount : 0;
}
#else
constexpr const char* kProgram = "native program, shared libraries";

uint64_t PageFaults() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_minflt);
}

// Sets glibc's heap to the state `name` and says what that is; null for an
// unknown name or a setting the C library refuses.
const char* HoldHeap(const std::string& name) {
  if (name == "cold" && mallopt(M_MMAP_THRESHOLD, 64 * 1024) == 1) return "cold (glibc, M_MMAP_THRESHOLD 64 KiB)";
  if (name == "warm" && mallopt(M_MMAP_THRESHOLD, 1 << 30) == 1 && mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1)
    return "warm (glibc, M_MMAP_THRESHOLD and M_TRIM_THRESHOLD 1 GiB)";
  return nullptr;
}
#endif

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Figures {
  double milliseconds;
  double pageFaults;
};

// The medians of `repeats` calls of `call`, with `prepare` run untimed before
// each; false as soon as a call fails.
template <typename Prepare, typename Call>
bool Measure(int repeats, Prepare prepare, Call call, Figures* median) {
  std::vector<double> times, faults;
  for (int i = 0; i < repeats; ++i) {
    prepare();
    uint64_t faultsBefore = PageFaults();
    auto start = std::chrono::steady_clock::now();
    bool done = call();
    auto end = std::chrono::steady_clock::now();
    if (!done) return false;
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    faults.push_back(static_cast<double>(PageFaults() - faultsBefore));
  }
  *median = {Median(times), Median(faults)};
  return true;
}

bool FileExists(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file) fclose(file);
  return file != nullptr;
}

// Writes the pictures unless all of them are there already.
bool HavePictures(const std::string& folder) {
  for (const PictureKindName& kind : kPictureKinds) {
    if (!FileExists(PictureFilePath(folder, kind))) return WritePictureFiles(folder);
  }
  return true;
}

// Wine counts no page faults for a Windows program: after a run of work, a count
// of none means that the system keeps none.
void PrintRow(const char* call, const char* picture, const Figures& figures) {
  printf("| %s | %s | %.2f | ", call, picture, figures.milliseconds);
  if (PageFaults() > 0) {
    printf("%.0f |\n", figures.pageFaults);
  } else {
    printf("- |\n");
  }
}

// Times every picture of `folder`; false, with the reason on standard error, when
// a call fails.
bool TimeCalls(const LoadedPlugin& decoder, const LoadedPlugin& encoder, const std::string& folder, int repeats) {
  std::string written = folder + "/encoded.pcx";
  printf("| call | picture | ms | page faults |\n|---|---|---:|---:|\n");
  for (const PictureKindName& kind : kPictureKinds) {
    std::string path = PictureFilePath(folder, kind);
    auto decode = [&](PluginImage* image) { return decoder.decode(path.c_str(), image) == kDPSuccess; };
    Figures figures = {};
    bool decoded = Measure(
        repeats, [] {},
        [&] {
          PluginImage image = {};
          bool done = decode(&image);
          if (done) ReleaseDecoded(image);
          return done;
        },
        &figures);
    PluginImage image = {};
    if (!decoded || !decode(&image)) {
      fprintf(stderr, "pcxtime: %s was not decoded\n", path.c_str());
      return false;
    }
    PrintRow("decode", kind.name, figures);
    // Each encode makes a new file: replacing one costs the file system more
    // (ext4, for one, then writes the new data out at once).
    bool encoded = Measure(
        repeats, [&] { remove(written.c_str()); },
        [&] { return encoder.encode(written.c_str(), &image) == kDPSuccess; }, &figures);
    ReleaseDecoded(image);
    remove(written.c_str());
    if (!encoded) {
      fprintf(stderr, "pcxtime: %s was not written\n", written.c_str());
      return false;
    }
    PrintRow("encode", kind.name, figures);
    fflush(stdout);
  }
  return true;
}

int Usage() {
#if defined(_WIN32)
  fprintf(stderr, "usage: pcxtime [--repeats N] [--plain] FOLDER\n");
#else
  fprintf(stderr, "usage: pcxtime [--heap cold|warm] [--repeats N] [--plain] FOLDER\n");
#endif
  return 2;
}

int Run(int argc, char** argv) {
  std::string folder;
  int repeats = kDefaultRepeats;
  bool plain = false;
#if !defined(_WIN32)
  std::string heap = "cold";
#endif
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--repeats" && i + 1 < argc) {
      repeats = atoi(argv[++i]);
    } else if (argument == "--plain") {
      plain = true;
#if !defined(_WIN32)
    } else if (argument == "--heap" && i + 1 < argc) {
      heap = argv[++i];
#endif
    } else if (folder.empty() && argument.compare(0, 2, "--") != 0) {
      folder = argument;
    } else {
      return Usage();
    }
  }
  if (folder.empty() || repeats < 1) return Usage();
#if defined(_WIN32)
  const char* heapState = kWindowsHeap;
#else
  // Before anything of size is allocated, so that every picture-sized block
  // meets the heap in this state.
  const char* heapState = HoldHeap(heap);
  if (!heapState) {
    fprintf(stderr, "pcxtime: the heap cannot be held %s\n", heap.c_str());
    return Usage();
  }
#endif
  if (!HavePictures(folder)) {
    fprintf(stderr, "pcxtime: cannot write the pictures into %s\n", folder.c_str());
    return 1;
  }

  LoadedPlugin decoder, encoder;
  bool done = LoadBesideProgram("pcxtime", plain ? "picload_plain" : "picload", &decoder) &&
              LoadBesideProgram("pcxtime", plain ? "picsave_plain" : "picsave", &encoder);
  if (done) {
    printf("pcxtime: %s%s; heap %s; medians of %d calls each\n\n", kProgram, plain ? " (the plain builds)" : "",
           heapState, repeats);
    done = TimeCalls(decoder, encoder, folder, repeats);
  }
  UnloadPlugin(&encoder);
  UnloadPlugin(&decoder);
  return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
