// What comes of a run's jobs, the summary of them all, and the exit status it
// ends with: one list of statuses, from which the help text is made too.
#pragma once

#include <stddef.h>

#include <string>

#include "files/failure.h"

enum class Outcome {
  Converted,
  UpToDate,  // the output exists and is not older than the input
  Skipped,   // the output exists but is older than the input, or the input is a link a walk does not follow
  Failed,
  NotDone,  // the run was interrupted first
};

struct JobResult {
  Outcome outcome = Outcome::Converted;
  Failure failure{};      // Failed: what and why; UpToDate and Skipped: why, in failure.text
  std::string note{};     // Converted: what the user should know of it ("a.gif: 3 frames; the first is converted")
  std::string details{};  // Converted: how it went, for -v ("a.pcx: read by picload")
};

struct Summary {
  size_t converted = 0;
  size_t failed = 0;
  size_t upToDate = 0;
  size_t skipped = 0;
  size_t notDone = 0;
  bool interrupted = false;
};

// The exit statuses, in the order --help lists them.
struct ExitStatus {
  int code;
  const char* meaning;
};
constexpr int kExitDone = 0;
constexpr int kExitFileFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;  // as a shell reports a program ended by SIGINT
inline constexpr ExitStatus kExitStatuses[] = {
    {kExitDone, "every file is done (those up to date or skipped too)"},
    {kExitFileFailed, "a file failed"},
    {kExitUsage, "the command line was refused"},
    {kExitInterrupted, "interrupted"},
};

int ExitStatusOf(const Summary& summary);

// "3 converted, 1 failed, 12 up to date, 0 skipped in 1.20 s", or how far an
// interrupted run came.
std::string SummaryText(const Summary& summary, double seconds);
