// The command line of pcxconv.
#pragma once

#include <string>
#include <vector>

enum class Command { Convert, Info, Demo };

struct Options {
  Command command = Command::Convert;
  std::vector<std::string> files;
  std::string outputFolder;  // -o: the outputs go into this folder; the demo's folder
  bool recursive = false;    // -r: folders stand for the files of their subfolders too
  unsigned jobs = 1;
  bool force = false;
  bool dither = false;
  std::string pluginFolder;  // --plugins; empty: the environment or the executable's folder
};

// Parses argv into *options. Returns -1 when the tool should go on, otherwise the
// exit status (after --help, --version or a usage error, already printed).
int ParseOptions(int argc, char** argv, Options* options);
