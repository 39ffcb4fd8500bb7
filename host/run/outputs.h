// What a run does with an output that is there already. An output that a run
// writes gets the time of last writing of its input, so that it tells later runs
// what it was made from:
//   - none there: written;
//   - the input's time: up to date, left alone;
//   - older than its input: stale, written again, as make would;
//   - newer, with another time: not made from this input (another program, or
//     another input of the same name): left alone and named, until --force;
//   - read-only, or a link: never replaced, with --force neither.
#pragma once

#include "files/file_io.h"
#include "run/outcome.h"
#include "run/plan.h"

struct OutputDecision {
  bool write = false;   // write the output
  Placement placement;  // how, when written
  JobResult result;     // what comes of the job, when not written
};

OutputDecision DecideOutput(const Job& job, bool force);
