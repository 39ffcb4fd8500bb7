// Scan lines at the edges of picsave's loops, for the tests that run them directly
// and through the exports. A step of the vector loop codes the units that start
// in its 16 pixels and reads 48: their runs end by pixel 31, and the next step
// starts at pixel 16, or by pixel 47, and the next one starts after them; or
// pixels 15 to 47 are one run, which the step codes as up to 16 units of 63 after
// the units before it. The line's last 47 pixels or fewer are copied first. The
// plain loop looks at 8 pixels at a time and codes a long run as up to 8 units of
// 63 at once.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pcx_fixtures.h"

struct Line {
  std::string what;
  Bytes pixels;
};

// Pixels after a run: beyond a few steps more, a line only repeats steps seen.
constexpr uint32_t kMostAfter = 70;

// Lines of `width` pixels: one value; lone pixels; pairs; runs of each length
// around a step's edges at each offset around them, with lone pixels before and
// after (the run's value below 0xC0 among values that need a count byte, and the
// other way round); and two runs one after the other.
inline std::vector<Line> StepEdgeLines(uint32_t width) {
  const std::string of = " in " + std::to_string(width);
  std::vector<Line> lines = {{"one value" + of, Bytes(width, 0x00)},
                             {"one high value" + of, Bytes(width, 0xFF)},
                             {"lone pixels" + of, Alternating(width, 0xFF, 0x00)},
                             {"pairs" + of, Bytes(width)}};
  for (size_t i = 0; i < width; ++i) lines.back().pixels[i] = i / 2 % 2 ? 0xC7 : 0x10;
  for (uint32_t length : {2u,  7u,  8u,  9u,  15u, 16u, 17u, 31u,  32u,  33u,   34u,   46u,   47u,   48u,
                          49u, 62u, 63u, 64u, 65u, 80u, 81u, 126u, 127u, 1007u, 1008u, 1009u, 1071u, 2016u}) {
    for (uint32_t before : {0u, 1u, 7u, 14u, 15u, 16u, 17u, 31u, 32u, 33u, 46u, 47u, 48u}) {
      if (before + length > width || width - before - length > kMostAfter) continue;
      const std::string what = "run of " + std::to_string(length) + " after " + std::to_string(before) + of;
      const uint32_t after = width - before - length;
      for (bool high : {false, true}) {
        const uint8_t run = high ? 0xC5 : 0x41, lone = high ? 0x01 : 0xC1, other = lone + 1;
        Bytes pixels = Alternating(before, lone, other);
        const Bytes runPixels(length, run), afterPixels = Alternating(after, other, lone);
        pixels.insert(pixels.end(), runPixels.begin(), runPixels.end());
        pixels.insert(pixels.end(), afterPixels.begin(), afterPixels.end());
        lines.push_back({what + (high ? ", high run" : ""), pixels});
      }
    }
  }
  // Runs that end where the next begins, at each offset of a step.
  for (uint32_t second : {20u, 40u}) {
    for (uint32_t first = 1; first + second <= width && first <= 50; ++first) {
      if (width - first - second > kMostAfter) continue;
      Bytes pixels(first, 0x07);
      pixels.resize(first + second, 0xD0);
      const Bytes rest = Alternating(width - first - second, 0x07, 0xD0);
      pixels.insert(pixels.end(), rest.begin(), rest.end());
      lines.push_back({"runs of " + std::to_string(first) + " and " + std::to_string(second) + of, pixels});
    }
  }
  return lines;
}

// Every width up to a few steps and a tail, some that hold runs across a step's
// look-ahead with steps after them, and widths around one and two of the longest
// runs a step codes.
inline std::vector<uint32_t> StepEdgeWidths() {
  std::vector<uint32_t> widths;
  for (uint32_t width = 1; width <= 70; ++width) widths.push_back(width);
  for (uint32_t width :
       {80u, 96u, 111u, 128u, 129u, 150u, 1007u, 1008u, 1009u, 1040u, 1041u, 1050u, 2016u, 2017u, 2049u, 2050u}) {
    widths.push_back(width);
  }
  return widths;
}
