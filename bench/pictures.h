// The pictures the benchmarks time: four kinds that stress the run-length code
// differently, all made here, the same on every run; and how the benchmark
// programs load the plug-ins.
#pragma once

#include <stdint.h>

#include <string>

#include "pcx_fixtures.h"
#include "plugin.h"
#include "plugins/plugin_loader.h"

enum class PictureKind { kPhoto, kFlat, kNoise, kSmooth };

struct PictureKindName {
  PictureKind kind;
  const char* name;
};
// photo: smooth gradients with noise, quantised to 256 colours (short runs and
// literals mixed); flat: large areas of one colour (long runs); noise: random
// pixels (literals, a quarter of them needing a count byte); smooth: a rendered
// field without noise, quantised to 256 colours (runs of every length, about 8 on
// average).
constexpr PictureKindName kPictureKinds[] = {{PictureKind::kPhoto, "photo"},
                                             {PictureKind::kFlat, "flat"},
                                             {PictureKind::kNoise, "noise"},
                                             {PictureKind::kSmooth, "smooth"}};

// The kind called `name`; null if there is none.
const PictureKindName* FindPictureKind(const char* name);

constexpr uint32_t kBenchWidth = 4096;
constexpr uint32_t kBenchHeight = 4096;

struct Picture {
  uint32_t width;
  uint32_t height;
  Bytes pixels;   // top row first, width bytes per row
  Bytes palette;  // 256 entries of red, green, blue
};

Picture MakePicture(PictureKind kind, uint32_t width, uint32_t height);

// The picture as a host holds it for an encode: header and palette, and bottom-up
// rows that are the picture's own pixels turned upside down in place (the
// benchmark width is a multiple of four, so no row has fill bytes). A run of an
// encode then holds no second copy of the pixels.
struct HostBitmap {
  Bytes header;  // 40 bytes, then 256 RGBQUAD entries
  Bytes rows;
  PluginWord headerTable[1];
  PluginWord bitsTable[1];
  PluginImage image;
};
static_assert(kBenchWidth % 4 == 0, "rows without fill bytes");

// Takes the pixels of *picture.
void MakeHostBitmap(Picture* picture, HostBitmap* host);

// The picture as a PCX file, each scan line coded by itself.
Bytes PictureFile(const Picture& picture);

// <folder>/<name>.pcx
std::string PictureFilePath(const std::string& folder, const PictureKindName& kind);

// Writes the PCX file of each kind to its path; false if one cannot be written.
bool WritePictureFiles(const std::string& folder);

// Loads the plug-in `name` ("picload", "picsave") from the running program's
// folder; on failure prints the reason after `program` on standard error.
bool LoadBesideProgram(const char* program, const char* name, LoadedPlugin* plugin);
