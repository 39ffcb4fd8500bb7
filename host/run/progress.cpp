/*
 * Keeps a one-line bar on standard error by redrawing it in place, wiping it before each message
 * and drawing it again below.
 */
#include "run/progress.h"

#include <stdio.h>

#include "files/console.h"

namespace {

constexpr size_t kBarWidth = 40;

void DrawBar(const Progress& progress) {
  // Rounds down: 1 of 3 fills 13 cells. `done` must not pass `total`, or the blanks' count below
  // wraps.
  size_t filled = kBarWidth * progress.done / progress.total;
  std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, ' ');
  fprintf(stderr, "\r[%s] %zu/%zu", bar.c_str(), progress.done, progress.total);
  fflush(stderr);
}

// 70 blanks: 43 cover the bar, brackets and space, 27 the counts.
void ClearBar() { fprintf(stderr, "\r%*s\r", static_cast<int>(kBarWidth) + 30, ""); }

}  // namespace

Progress StartProgress(size_t total, bool wanted) {
  // No bar for zero jobs, which keeps DrawBar from dividing by zero.
  Progress progress{total, 0, wanted && total > 0 && IsTerminal(stderr)};
  if (progress.showBar) DrawBar(progress);
  return progress;
}

void Say(const Progress& progress, const std::string& line) {
  if (progress.showBar) ClearBar();
  Print(stderr, "pcxconv: %s\n", line.c_str());
  if (progress.showBar) DrawBar(progress);
}

void Advance(Progress* progress) {
  ++progress->done;
  if (progress->showBar) DrawBar(*progress);
}

void EndProgress(const Progress& progress) {
  if (progress.showBar) fputc('\n', stderr);
}
