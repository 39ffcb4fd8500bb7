// pcxbench: writes the benchmark pictures, and runs single plug-in calls for tools
// that watch a whole process (strace -c, /usr/bin/time -v, heaptrack).
//   pcxbench write FOLDER              photo.pcx, flat.pcx, noise.pcx and smooth.pcx
//                                      into FOLDER
//   pcxbench decode FILE [COUNT]       decodes FILE COUNT times (default 1)
//   pcxbench encode KIND FILE [COUNT]  encodes the picture KIND (photo, flat,
//                                      noise, smooth) to FILE COUNT times (default 1)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "pictures.h"

namespace {

bool Decode(const LoadedPlugin& decoder, const char* path, int count) {
  for (int i = 0; i < count; ++i) {
    PluginImage image = {};
    if (decoder.decode(path, &image) != 1) {
      fprintf(stderr, "pcxbench: %s was not decoded\n", path);
      return false;
    }
    ReleaseDecoded(image);
  }
  return true;
}

bool Encode(const LoadedPlugin& encoder, const char* kind, const char* path, int count) {
  const PictureKindName* k = FindPictureKind(kind);
  if (!k) {
    fprintf(stderr, "pcxbench: no picture kind %s\n", kind);
    return false;
  }
  Picture picture = MakePicture(k->kind, kBenchWidth, kBenchHeight);
  HostBitmap host;
  MakeHostBitmap(&picture, &host);
  for (int i = 0; i < count; ++i) {
    if (encoder.encode(path, &host.image) != 1) {
      fprintf(stderr, "pcxbench: %s was not written\n", path);
      return false;
    }
  }
  return true;
}

int Run(int argc, char** argv) {
  LoadedPlugin plugin;
  bool done = false;
  if (argc == 3 && strcmp(argv[1], "write") == 0) {
    done = WritePictureFiles(argv[2]);
    if (!done) fprintf(stderr, "pcxbench: cannot write the pictures into %s\n", argv[2]);
  } else if ((argc == 3 || argc == 4) && strcmp(argv[1], "decode") == 0) {
    done = LoadBesideProgram("pcxbench", "picload", &plugin) && Decode(plugin, argv[2], argc == 4 ? atoi(argv[3]) : 1);
  } else if ((argc == 4 || argc == 5) && strcmp(argv[1], "encode") == 0) {
    done = LoadBesideProgram("pcxbench", "picsave", &plugin) &&
           Encode(plugin, argv[2], argv[3], argc == 5 ? atoi(argv[4]) : 1);
  } else {
    fprintf(stderr, "usage: pcxbench write FOLDER | decode FILE [COUNT] | encode KIND FILE [COUNT]\n");
    return 2;
  }
  UnloadPlugin(&plugin);
  return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
