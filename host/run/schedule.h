// Runs a plan's jobs on several threads, as memory allows.
#pragma once

#include <vector>

#include "run/convert.h"
#include "run/outcome.h"
#include "run/plan.h"

// What a run reports: -q only failures; -v also each file it skips and why.
enum class Verbosity { Quiet, Normal, Verbose };

// Converts every job on up to `threads` threads (the plug-ins keep no state between
// calls, so calls may run side by side; 0: one per core). A job starts only when
// its estimated memory fits beside the running ones; one that fails for memory
// all the same is tried again alone after the others. Failures go to standard
// error as they happen, and skips too when `verbosity` is Verbose. With
// `jsonLines`, each job done also goes to standard output as its JSON line
// (run/outcome.h), each line in one write, and no progress bar shows. An
// interrupt stops the starting of jobs; the running ones end or finish.
Summary RunJobs(const std::vector<Job>& jobs, unsigned threads, Verbosity verbosity, bool jsonLines,
                const ConversionSettings& settings);
