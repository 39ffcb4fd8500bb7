#include <sched.h>

#include <algorithm>
#include <thread>

#include "run/cores.h"

unsigned ProcessCores() {
  cpu_set_t set;
  // A mask beyond cpu_set_t's 1024 processors is refused: then all of them.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}
