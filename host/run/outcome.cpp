#include "run/outcome.h"

#include <stdio.h>

int ExitStatusOf(const Summary& summary) {
  return summary.interrupted ? kExitInterrupted : summary.failed ? kExitFileFailed : kExitDone;
}

std::string SummaryText(const Summary& summary, double seconds) {
  char text[200];
  if (summary.interrupted) {
    snprintf(text, sizeof text,
             "interrupted after %.2f s: %zu converted, %zu failed, %zu up to date, %zu skipped, %zu not done", seconds,
             summary.converted, summary.failed, summary.upToDate, summary.skipped, summary.notDone);
  } else {
    snprintf(text, sizeof text, "%zu converted, %zu failed, %zu up to date, %zu skipped in %.2f s", summary.converted,
             summary.failed, summary.upToDate, summary.skipped, seconds);
  }
  return text;
}
