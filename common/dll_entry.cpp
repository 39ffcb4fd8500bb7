// The entry routine of each DLL, and the stack canary that -fstack-protector-strong
// checks. GCC's own canary (libssp) seeds itself at load through
// CryptAcquireContext, which loads a cryptographic provider DLL under the loader
// lock; so the DLLs carry their own. Loading seeds it from cheap values that
// differ between processes and loads, as MSVC's start-up code does, and does
// nothing else; unloading does nothing. Every notification succeeds.
#include <stdint.h>

#include "platform.h"

namespace {

// Until the seeding, the value that the checks of the start-up code's calls see.
constexpr uintptr_t kUnseededGuard = 0xBB40E64Eu;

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

// No canary here: the frame that changes the guard cannot check it on return.
__attribute__((no_stack_protector, noinline)) uintptr_t CheapSeed() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  uintptr_t seed = now.dwLowDateTime ^ now.dwHighDateTime;
  seed ^= GetCurrentProcessId() ^ GetCurrentThreadId() ^ GetTickCount();
  seed ^= counter.LowPart ^ static_cast<uintptr_t>(counter.HighPart);
  seed ^= reinterpret_cast<uintptr_t>(&now);  // where the system put this thread's stack
  return seed == kUnseededGuard ? seed + 1 : seed;
}

}  // namespace

extern "C" {

uintptr_t __stack_chk_guard = kUnseededGuard;

[[noreturn]] void __stack_chk_fail() { EndProcessOnOverrun(); }

// A checked copy (_FORTIFY_SOURCE) that would have written past its object.
[[noreturn]] void __chk_fail() { EndProcessOnOverrun(); }

// The C runtime's start-up code calls this after its own set-up, with no protected
// frame below it.
__attribute__((no_stack_protector)) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) __stack_chk_guard = CheapSeed();
  return TRUE;
}

}  // extern "C"
