/*
 * Stands between the plug-in code and the platform layer: under the linker's --wrap, a call to
 * CreateFileA lands in __wrap_CreateFileA, and __real_CreateFileA names the function it replaced.
 * A fallible wrapper first asks ShouldFail, which logs the call and, if its index is armed, has
 * the wrapper return the platform's failure value without reaching the real layer. Otherwise the
 * real call runs, and an opened file, heap or global block is entered in the one ledger that the
 * query functions read.
 */
#include "fault_platform.h"

#include <errno.h>

#include <map>
#include <set>

#include "platform.h"

namespace {

// One test program at a time drives the plug-in code from one thread.
struct Ledger {
  unsigned calls = 0;
  // Absolute indexes, counted from the last reset; an index armed twice is held once and fails one
  // call.
  std::set<unsigned> failing;
  FailedCall failed;
  std::vector<FailedCall> log;
  int handles = 0;
  int heaps = 0;
  std::map<const void*, size_t> globals;
};
Ledger ledger;

// Counts a fallible call and tells whether it is the one to fail.
bool ShouldFail(const char* function, size_t size = 0, unsigned flags = 0) {
  ledger.log.push_back(FailedCall{function, size, flags});
  // The index is tested before it is counted, so the first call after a reset has index 0. With 3
  // calls seen, ArmFault(0) stores 3; the next call finds 3 in the set, fails, and leaves calls at
  // 4.
  bool fail = ledger.failing.count(ledger.calls++) != 0;
  if (fail) {
    ledger.failed = ledger.log.back();
    // The thread's last error, as a real failure sets it (and never "file exists").
    errno = EIO;
  }
  return fail;
}

}  // namespace

// Also zeroes the open counts, so reset only when nothing is open: a handle opened before and
// closed after takes the count to -1.
void ResetFaults() { ledger = Ledger{}; }
void ArmFault(unsigned index) { ledger.failing.insert(ledger.calls + index); }
unsigned FallibleCalls() { return ledger.calls; }
FailedCall LastFailedCall() { return ledger.failed; }
// Refers to the live log: later calls extend it and a reset empties it, so copy it to keep a
// snapshot.
const std::vector<FailedCall>& FallibleCallLog() { return ledger.log; }
int OpenHandles() { return ledger.handles; }
int LiveHeaps() { return ledger.heaps; }
size_t LiveGlobalBlocks() { return ledger.globals.size(); }
size_t GlobalBlockSize(const void* block) {
  auto found = ledger.globals.find(block);
  // A live block allocated with size zero gives 0 as well.
  return found == ledger.globals.end() ? 0 : found->second;
}

extern "C" {

HANDLE __real_CreateFileA(LPCSTR, DWORD, DWORD, void*, DWORD, DWORD, HANDLE);
BOOL __real_ReadFile(HANDLE, void*, DWORD, DWORD*, void*);
BOOL __real_WriteFile(HANDLE, const void*, DWORD, DWORD*, void*);
DWORD __real_SetFilePointer(HANDLE, LONG, LONG*, DWORD);
BOOL __real_FlushFileBuffers(HANDLE);
BOOL __real_CloseHandle(HANDLE);
DWORD __real_GetFileAttributesA(LPCSTR);
DWORD __real_GetFullPathNameA(LPCSTR, DWORD, char*, char**);
BOOL __real_MoveFileExA(LPCSTR, LPCSTR, DWORD);
BOOL __real_DeleteFileA(LPCSTR);
HGLOBAL __real_GlobalAlloc(UINT, SIZE_T);
HGLOBAL __real_GlobalFree(HGLOBAL);
HANDLE __real_HeapCreate(DWORD, SIZE_T, SIZE_T);
void* __real_HeapAlloc(HANDLE, DWORD, SIZE_T);
BOOL __real_HeapDestroy(HANDLE);

HANDLE __wrap_CreateFileA(LPCSTR path, DWORD access, DWORD share, void* security, DWORD disposition, DWORD attributes,
                          HANDLE templateFile) {
  if (ShouldFail("CreateFileA")) return INVALID_HANDLE_VALUE;
  HANDLE file = __real_CreateFileA(path, access, share, security, disposition, attributes, templateFile);
  if (file != INVALID_HANDLE_VALUE) ++ledger.handles;
  return file;
}

BOOL __wrap_ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* done, void* overlapped) {
  if (ShouldFail("ReadFile")) {
    // Cleared so that a caller that looks at the count sees nothing transferred; the buffer and
    // the file position stay as they were.
    if (done) *done = 0;
    return FALSE;
  }
  return __real_ReadFile(file, buffer, size, done, overlapped);
}

BOOL __wrap_WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* done, void* overlapped) {
  if (ShouldFail("WriteFile")) {
    if (done) *done = 0;
    return FALSE;
  }
  return __real_WriteFile(file, buffer, size, done, overlapped);
}

DWORD __wrap_SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method) {
  if (ShouldFail("SetFilePointer")) return INVALID_SET_FILE_POINTER;
  return __real_SetFilePointer(file, distance, high, method);
}

BOOL __wrap_FlushFileBuffers(HANDLE file) {
  if (ShouldFail("FlushFileBuffers")) return FALSE;
  return __real_FlushFileBuffers(file);
}

DWORD __wrap_GetFileAttributesA(LPCSTR path) {
  if (ShouldFail("GetFileAttributesA")) return INVALID_FILE_ATTRIBUTES;
  return __real_GetFileAttributesA(path);
}

DWORD __wrap_GetFullPathNameA(LPCSTR path, DWORD size, char* buffer, char** filePart) {
  if (ShouldFail("GetFullPathNameA")) return 0;
  return __real_GetFullPathNameA(path, size, buffer, filePart);
}

BOOL __wrap_CloseHandle(HANDLE file) {
  // Closing, like freeing a block and destroying a heap, does not pass through ShouldFail, so it
  // cannot be armed and does not shift the indexes of later calls.
  --ledger.handles;
  return __real_CloseHandle(file);
}

BOOL __wrap_MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags) {
  if (ShouldFail("MoveFileExA", 0, flags)) return FALSE;
  return __real_MoveFileExA(existing, replaced, flags);
}

BOOL __wrap_DeleteFileA(LPCSTR path) {
  if (ShouldFail("DeleteFileA")) return FALSE;
  return __real_DeleteFileA(path);
}

HGLOBAL __wrap_GlobalAlloc(UINT flags, SIZE_T size) {
  if (ShouldFail("GlobalAlloc", size)) return nullptr;
  HGLOBAL block = __real_GlobalAlloc(flags, size);
  if (block) ledger.globals[block] = size;
  return block;
}

HGLOBAL __wrap_GlobalFree(HGLOBAL block) {
  ledger.globals.erase(block);
  return __real_GlobalFree(block);
}

HANDLE __wrap_HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum) {
  if (ShouldFail("HeapCreate")) return nullptr;
  HANDLE heap = __real_HeapCreate(options, initial, maximum);
  if (heap) ++ledger.heaps;
  return heap;
}

void* __wrap_HeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  if (ShouldFail("HeapAlloc", size)) return nullptr;
  // Blocks from a heap are not tracked one by one; they end with their heap, which the heap count
  // covers.
  return __real_HeapAlloc(heap, flags, size);
}

BOOL __wrap_HeapDestroy(HANDLE heap) {
  --ledger.heaps;
  return __real_HeapDestroy(heap);
}

}  // extern "C"
