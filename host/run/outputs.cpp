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

}  // namespace

OutputDecision DecideOutput(const Job& job, bool force) {
  OutputDecision decision;
  int64_t inputTime = 0, outputTime = 0;
  if (LastWriteTime(job.input, &inputTime)) decision.placement.modified = inputTime;
  std::error_code failed;
  fs::file_status output = fs::symlink_status(job.output, failed);
  if (!fs::exists(output)) {
    decision.write = true;
    return decision;
  }
  if (IsLink(job.output)) {
    decision.result = Left(Outcome::Failed, job,
                           " is a link, which pcxconv neither writes through nor replaces (with --force neither)");
    return decision;
  }
  if (fs::equivalent(job.input, job.output, failed)) {
    decision.result = {
        Outcome::Failed,
        {FailureKind::Refused, PathText(job.input) + ": its output " + PathText(job.output) + " is this very file"},
        ""};
    return decision;
  }
  if (IsReadOnly(job.output)) {
    decision.result = Left(Outcome::Failed, job,
                           " is read-only: pcxconv does not replace it (with --force neither); make it writable first");
    return decision;
  }
  decision.placement.replace = true;
  bool known = LastWriteTime(job.output, &outputTime);
  if (known && !force && SameTime(outputTime, inputTime)) {
    decision.result = Left(Outcome::UpToDate, job, " is up to date");
  } else if (known && !force && outputTime > inputTime) {
    // Of two files that would each be the other's output, the newer may be the one
    // edited since; the run took the older for the input.
    bool eachOthers = FormatOfName(WithExtension(job.output, OutputExtensionFor(FormatOfName(job.output)))) ==
                      FormatOfName(job.input);
    std::string instead =
        eachOthers ? "; to convert it instead, write: pcxconv " + PathText(job.output) + " " + PathText(job.input) : "";
    decision.result =
        Left(Outcome::Failed, job,
             " is newer than it and was not made from it: it is left alone" + instead + "; --force replaces it");
  } else {
    decision.write = true;  // stale, forced, or of no time that can be told
  }
  return decision;
}
