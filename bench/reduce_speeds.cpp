// reduce_speeds: pcxconv's colour reduction at each of libimagequant's speed
// settings, time against closeness, to choose the setting by.
//   reduce_speeds [--repeats N] PICTURE...
// Reads each picture as pcxconv does and reduces it N times (default 5) at every
// speed from 1 to 10, without and with dither, on this one thread; prints the
// median CPU time of the thread and wall time of a reduction, and the PSNR of the
// result against the picture over red, green and blue.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/file_io.h"
#include "pictures/read_picture.h"
#include "pictures/reduce_colours.h"

namespace {

constexpr int kDefaultRepeats = 5;
constexpr int kSlowestSpeed = 1;
constexpr int kFastestSpeed = 10;

double Seconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Of the reduced picture's colours against the true-colour one's.
double Psnr(const Picture& original, const Picture& reduced) {
  double squares = 0;
  size_t count = size_t{original.width} * original.height;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* colour = &reduced.palette[3 * size_t{reduced.pixels[i]}];
    for (int c = 0; c < 3; ++c) {
      double error = static_cast<double>(original.pixels[i * kRgbaBytes + c]) - colour[c];
      squares += error * error;
    }
  }
  double mean = squares / (3.0 * static_cast<double>(count));
  return mean > 0 ? 10 * log10(255.0 * 255.0 / mean) : INFINITY;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = kDefaultRepeats;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--repeats") == 0) {
    repeats = atoi(argv[2]);
    first = 3;
  }
  if (first >= argc || repeats < 1) {
    fprintf(stderr, "usage: reduce_speeds [--repeats N] PICTURE...\n");
    return 2;
  }
  printf("%-24s %-6s %5s %10s %10s %8s\n", "picture", "dither", "speed", "cpu ms", "wall ms", "PSNR dB");
  for (int a = first; a < argc; ++a) {
    Path path = PathOfText(argv[a]);
    std::vector<uint8_t> file;
    Picture original;
    Failure failure;
    if (!ReadWholeFile(path, &file, &failure) || !ReadPictureFile(path, file, &original, &failure)) {
      fprintf(stderr, "%s: %s\n", argv[a], failure.text.c_str());
      return 1;
    }
    if (original.kind != PixelKind::Rgba) {
      fprintf(stderr, "%s: a palette picture, which is not reduced\n", argv[a]);
      return 1;
    }
    std::string name = path.filename().string();
    for (bool dither : {false, true}) {
      for (int speed = kSlowestSpeed; speed <= kFastestSpeed; ++speed) {
        std::vector<double> cpu, wall;
        double psnr = 0;
        for (int r = 0; r < repeats; ++r) {
          Picture picture = original;
          double cpuStart = Seconds(CLOCK_THREAD_CPUTIME_ID), wallStart = Seconds(CLOCK_MONOTONIC);
          if (!ReduceToPaletteAtSpeed(&picture, dither, speed, &failure)) {
            fprintf(stderr, "%s: %s\n", argv[a], failure.text.c_str());
            return 1;
          }
          cpu.push_back(Seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
          wall.push_back(Seconds(CLOCK_MONOTONIC) - wallStart);
          psnr = Psnr(original, picture);
        }
        printf("%-24s %-6s %5d %10.1f %10.1f %8.2f\n", name.c_str(), dither ? "yes" : "no", speed, Median(cpu) * 1e3,
               Median(wall) * 1e3, psnr);
        fflush(stdout);
      }
    }
  }
  return 0;
}
