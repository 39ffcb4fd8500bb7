// What a run does with an output that is there already. An output that a run
// writes gets the time of last writing of its input, so that it tells later runs
// what it was made from:
//   - none there: written;
//   - the input's time: up to date, left alone;
//   - older than its input, and written before the input last changed: stale,
//     written again, as make would;
//   - of another time, and newer, or written since the input last changed: not
//     made from this input (but by another program, or from another input of
//     the same name, another run's maybe): left alone and named, until --force;
//   - read-only, or a link: never replaced, with --force neither.
#pragma once

#include "files/file_io.h"
#include "run/outcome.h"
#include "run/plan.h"

// The run decides for every job before any is converted, so that an output that
// another program (another run) makes meanwhile is never one it decided to
// replace: the final move refuses it (files/file_io.h).
//
// Sets job->planned for a job whose output is left alone, else job->placement.
void DecideOutput(bool force, Job* job);
