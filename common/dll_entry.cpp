// The entry routine of each DLL, and the stack canary that -fstack-protector-strong
// checks. The DLLs are linked without the C runtime's and GCC's start-up code
// (cmake/plugin.cmake), so this routine is the first and only code of theirs that
// runs at load: it seeds the canary and does nothing else; unloading and the
// thread notifications do nothing. Every notification succeeds. GCC's own canary
// (libssp) would seed itself through CryptAcquireContext, which loads a
// cryptographic provider DLL under the loader lock; so the DLLs carry their own.
#include <stdint.h>
#include <x86intrin.h>

#include "platform.h"

namespace {

// MurmurHash3's finaliser: each input bit changes each output bit with a chance
// close to one half, so that seeds which differ in a few low bits (two clocks read
// a moment apart, neighbouring thread ids) give unrelated guards.
inline uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

// A protected frame that overwrote its canary: the process cannot be trusted any
// more, so it ends at once, reported as a stack buffer overrun, without running
// any more of its code.
[[noreturn]] void EndProcessOnOverrun() {
  if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
    __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE));
  }
  TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  __builtin_unreachable();
}

// 32 bits that differ between processes and between loads in one process, from
// cheap values that need no library of their own: the clocks (the time-stamp
// counter only where the processor has one), the ids, and where the system put
// this thread's stack and the DLL. No canary here: the frame that sets the guard
// cannot check it on return.
__attribute__((no_stack_protector, noinline)) uint32_t RandomGuard(HINSTANCE dll) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  uint64_t cycles = IsProcessorFeaturePresent(PF_RDTSC_INSTRUCTION_AVAILABLE) ? __rdtsc() : 0;
  const uint32_t seeds[] = {now.dwLowDateTime,
                            now.dwHighDateTime,
                            counter.LowPart,
                            static_cast<uint32_t>(counter.HighPart),
                            static_cast<uint32_t>(cycles),
                            static_cast<uint32_t>(cycles >> 32),
                            GetCurrentProcessId(),
                            GetCurrentThreadId(),
                            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&now)),
                            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dll))};
  uint32_t guard = 0;
  for (uint32_t seed : seeds) guard = Mix(guard ^ seed);
  return guard;
}

}  // namespace

extern "C" {

// Seeded by the entry routine, before any code that checks it can run.
uintptr_t __stack_chk_guard;

[[noreturn]] void __stack_chk_fail() { EndProcessOnOverrun(); }

// A checked copy (_FORTIFY_SOURCE) that would have written past its object.
[[noreturn]] void __chk_fail() { EndProcessOnOverrun(); }

// The image's entry point (-Wl,--entry): called by the system's loader, with no
// protected frame below it.
__attribute__((no_stack_protector)) BOOL WINAPI DllEntryPoint(HINSTANCE dll, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) __stack_chk_guard = RandomGuard(dll);
  return TRUE;
}

}  // extern "C"
