// What comes of a run's jobs, the summary of them all, and the exit status it
// ends with: one list of statuses, from which the help text is made too. With
// --json the same goes out as JSON lines, for programs that spread a run over
// processes and machines and add up what each did.
#pragma once

#include <stddef.h>

#include <string>

#include "files/failure.h"
#include "files/path.h"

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

// The word for `outcome` in JSON lines, and the summary's key that counts it:
// "converted", "up-to-date", "skipped", "failed", "not-done".
const char* OutcomeWord(Outcome outcome);

// One JSON object on one line (without its line end) for a job:
// {"input":"a.pcx","output":"out/a.png","outcome":"converted","reason":"","seconds":0.012}
// "output" is null where the run gave the input none (a file that is missing or
// no picture, a link that a walk does not follow);
// "reason" says why a file failed, was skipped or is up to date, or is the note of
// a converted one, without the input's name in front. Names go as JSON strings:
// UTF-8, and a byte of a native name that is no UTF-8 as the escape \udc80 to
// \udcff of its value, as Python's "surrogateescape" decodes such names.
std::string JsonLine(const Path& input, const Path& output, const JobResult& result, double seconds);

// The run's JSON line:
// {"summary":{"converted":3,"up-to-date":0,"skipped":0,"failed":1,"not-done":0},"interrupted":false,"seconds":1.2}
std::string JsonSummary(const Summary& summary, double seconds);
