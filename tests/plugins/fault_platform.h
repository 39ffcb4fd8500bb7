// A platform layer for native test programs that can make any fallible calls
// fail, and that keeps count of what is open. The program is linked with
// --wrap for each platform function, so the plug-in code calls these wrappers,
// which pass on to the real layer.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// Forgets everything: no fault armed, counts start from zero.
void ResetFaults();

// The call with this index among the fallible calls from now on (0 = the next
// one) fails as the platform would report it. Each call arms one more fault.
void ArmFault(unsigned index);

// Fallible calls seen since ResetFaults: opening, reading, writing, seeking,
// flushing, looking a file up, moving, deleting and every allocation.
unsigned FallibleCalls();

// A fallible call: the function, the size (for allocations, else 0) and the flags
// (for moves, else 0).
struct FailedCall {
  std::string function;
  size_t size;
  unsigned flags = 0;
};
// The last call that was made to fail.
FailedCall LastFailedCall();
// Every fallible call since ResetFaults, in order, failed or not.
const std::vector<FailedCall>& FallibleCallLog();

int OpenHandles();
int LiveHeaps();
size_t LiveGlobalBlocks();
// The size asked for when the live global block at `block` was allocated; 0 if none.
size_t GlobalBlockSize(const void* block);
