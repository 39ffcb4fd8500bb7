#include <windows.h>

#include <algorithm>
#include <thread>

#include "run/cores.h"

unsigned ProcessCores() {
  DWORD_PTR process = 0, system = 0;
  // The mask of the process's processor group, as a program of one group sees it.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process) {
    return static_cast<unsigned>(__builtin_popcountll(process));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}
