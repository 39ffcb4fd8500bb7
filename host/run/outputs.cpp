#include "run/outputs.h"

#include "files/system.h"
#include "pictures/format.h"

namespace {

namespace fs = std::filesystem;

JobResult Left(Outcome outcome, const Job& job, const std::string& why) {
  return {outcome, {FailureKind::Refused, PathText(job.input) + ": " + PathText(job.output) + why}, ""};
}

// Equal times, or the input's time as a file system that keeps coarser steps
// stored it: whole seconds, rounded down, two of them on FAT.
bool SameTime(int64_t output, int64_t input) {
  int64_t coarsest = kCoarsestTimeSeconds * kTimeStepsPerSecond;
  return output == input || (output % kTimeStepsPerSecond == 0 && output <= input && input - output < coarsest);
}

// Of two files that would each be the other's output, the newer may be the one
// edited since; the run took the older for the input, and says how to take the
// other.
std::string OtherWayRound(const Job& job) {
  const Format* output = FormatOfName(job.output);
  if (FormatOfName(WithExtension(job.output, OutputExtensionFor(output))) != FormatOfName(job.input)) return "";
  return "; to convert it instead, write: pcxconv " + PathText(job.output) + " " + PathText(job.input);
}

// What comes of the job when its output is left alone; nothing when it is written.
std::optional<JobResult> Decide(const Job& job, bool force, Placement* placement) {
  int64_t inputTime = 0, outputTime = 0;
  if (LastWriteTime(job.input, &inputTime)) placement->modified = inputTime;
  std::error_code failed;
  if (!fs::exists(fs::symlink_status(job.output, failed))) return std::nullopt;
  if (IsLink(job.output)) {
    return Left(Outcome::Failed, job,
                " is a link, which pcxconv neither writes through nor replaces (with --force neither)");
  }
  if (fs::equivalent(job.input, job.output, failed)) {
    return JobResult{
        Outcome::Failed,
        {FailureKind::Refused, PathText(job.input) + ": its output " + PathText(job.output) + " is this very file"},
        ""};
  }
  if (IsReadOnly(job.output)) {
    return Left(Outcome::Failed, job,
                " is read-only: pcxconv does not replace it (with --force neither); make it writable first");
  }
  int64_t outputChange = 0;
  bool known = LastWriteTime(job.output, &outputTime);
  if (known && !force && SameTime(outputTime, inputTime)) return Left(Outcome::UpToDate, job, " is up to date");
  if (known && !force && outputTime > inputTime) {
    return Left(
        Outcome::Failed, job,
        " is newer than it and was not made from it: it is left alone" + OtherWayRound(job) + "; --force replaces it");
  }
  if (known && !force && LastChangeTime(job.output, &outputChange) && outputChange > inputTime) {
    return Left(Outcome::Failed, job,
                " was written after it last changed, so not from it: it is left alone; --force replaces it");
  }
  // Stale, forced, or of no time that can be told: replaced, if it is still the
  // file that was there when the run decided.
  placement->replace = true;
  if (known) placement->replacedTime = outputTime;
  return std::nullopt;
}

}  // namespace

void DecideOutput(bool force, Job* job) {
  if (job->planned) return;
  std::optional<JobResult> left = Decide(*job, force, &job->placement);
  if (left) job->planned = left;
}
