// pcxbench: writes the benchmark pictures, and runs single plug-in calls for tools
// that watch a whole process (strace -c, /usr/bin/time -v, heaptrack).
//   pcxbench write FOLDER         photo.pcx, flat.pcx and noise.pcx into FOLDER
//   pcxbench decode FILE [COUNT]  decodes FILE COUNT times (default 1)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "pictures.h"
#include "plugin_loader.h"

namespace {

int Decode(const char* path, int count) {
  LoadedPlugin decoder;
  std::string error;
  if (!LoadPlugin(ExecutableDirectory() + PluginFileName("picload"), &decoder, &error) || !decoder.decode) {
    fprintf(stderr, "pcxbench: %s\n", error.empty() ? "picload has no decoder" : error.c_str());
    return 1;
  }
  int failed = 0;
  for (int i = 0; i < count && !failed; ++i) {
    PluginImage image = {};
    if (decoder.decode(path, &image) != 1) {
      fprintf(stderr, "pcxbench: %s was not decoded\n", path);
      failed = 1;
    } else {
      ReleaseDecoded(image);
    }
  }
  UnloadPlugin(&decoder);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "write") == 0) {
    if (WritePictureFiles(argv[2])) return 0;
    fprintf(stderr, "pcxbench: cannot write the pictures into %s\n", argv[2]);
    return 1;
  }
  if ((argc == 3 || argc == 4) && strcmp(argv[1], "decode") == 0) {
    return Decode(argv[2], argc == 4 ? atoi(argv[3]) : 1);
  }
  fprintf(stderr, "usage: pcxbench write FOLDER | pcxbench decode FILE [COUNT]\n");
  return 2;
}
