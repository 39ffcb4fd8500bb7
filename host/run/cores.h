// The cores that a run keeps busy, shared by its jobs: each running job holds one,
// and a step of a job that spreads over more (the PNG writer's pieces, by
// pictures/png_writer.h) borrows those that no job holds, so that no more threads
// work than there are cores. A batch's last jobs, or a single file, get them all.
// The cores are those the process may run on (ProcessCores), not the machine's.
#pragma once

#include <mutex>

struct CoreBudget {
  std::mutex lock;
  unsigned cores = 1;
  unsigned busy = 0;  // held by running jobs and borrowed by their steps
};

// The cores of the process's affinity mask (as taskset or start /affinity set
// it), at least 1; the system's variant is in cores_posix.cpp or cores_windows.cpp.
unsigned ProcessCores();

// Holds one core for a job; the job returns it with ReturnCores(budget, 1).
void HoldCore(CoreBudget* budget);

// Up to `wanted` more cores for a step, as many as no job holds: 0 when the jobs
// fill them.
unsigned BorrowCores(CoreBudget* budget, unsigned wanted);

void ReturnCores(CoreBudget* budget, unsigned count);
