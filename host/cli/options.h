// The command line of pcxconv.
#pragma once

#include <string>
#include <vector>

enum class Command { Convert, Info, Demo };

// What a run reports: -q only failures; -v also each file it skips and why.
enum class Verbosity { Quiet, Normal, Verbose };

// Exit statuses, as --help lists them.
constexpr int kExitDone = 0;           // everything done; skipped files count as done
constexpr int kExitFileFailed = 1;     // a file failed
constexpr int kExitUsage = 2;          // the command line was refused
constexpr int kExitInterrupted = 130;  // Ctrl-C, as a shell reports a program ended by SIGINT

struct Options {
  Command command = Command::Convert;
  std::vector<std::string> files;
  std::string outputFolder;  // -o: the outputs go into this folder; the demo's folder
  bool recursive = false;    // -r: folders stand for the files of their subfolders too
  unsigned jobs = 0;         // -j; 0: as many as the processor has cores, as memory allows
  bool force = false;
  bool dither = false;
  Verbosity verbosity = Verbosity::Normal;
  std::string pluginFolder;  // --plugins; empty: the environment or the executable's folder
};

// Parses argv into *options. Returns -1 when the tool should go on, otherwise the
// exit status (after --help, --version or a usage error, already printed).
int ParseOptions(int argc, char** argv, Options* options);
