// What a run tells the user while it goes: a line for each failure (and each skip,
// when asked), above a progress bar that shows when standard error is a terminal.
// The callers hold a lock of their own around each call.
#pragma once

#include <stddef.h>

#include <string>

struct Progress {
  size_t total = 0;
  size_t done = 0;
  bool showBar = false;
};

// A bar for `total` jobs, shown when `wanted` and standard error is a terminal.
Progress StartProgress(size_t total, bool wanted);

// Prints "pcxconv: LINE" to standard error, above the bar.
void Say(const Progress& progress, const std::string& line);

// One more job done.
void Advance(Progress* progress);

// Leaves the bar's line.
void EndProgress(const Progress& progress);
