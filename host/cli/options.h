// The command line of pcxconv.
#pragma once

#include <string>
#include <vector>

#include "files/path.h"
#include "run/schedule.h"

enum class Command { Convert, Info, Demo };

struct Options {
  Command command = Command::Convert;
  std::vector<Path> files;
  Path outputFolder;       // -o: the outputs go into this folder; the demo's folder
  bool recursive = false;  // -r: folders stand for the files of their subfolders too
  unsigned jobs = 0;       // -j; 0: as many as the processor has cores, as memory allows
  bool force = false;
  bool dither = false;
  Verbosity verbosity = Verbosity::Normal;
  Path pluginFolder;               // --plugins; empty: the environment or the executable's folder
  Path paletteFile;                // --palette: the colours of 8-bit PCX pictures whose file holds none
  std::string standardOutputKind;  // --to: "png", "bmp" or "pcx" for OUT "-"; empty: by IN's kind
  Path filesFrom;                  // --files-from: the list of the files and folders to convert; "-": standard input
  bool nulSeparated = false;       // -0: the list's names end in NUL bytes, not in line ends
  bool json = false;               // --json: a JSON line for each file and one for the run on standard output
};

// Parses argv into *options. Returns -1 when the tool should go on, otherwise the
// exit status (after --help, --version or a usage error, already printed).
int ParseOptions(int argc, char** argv, Options* options);
