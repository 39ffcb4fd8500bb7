// The Win32 subset over POSIX. A file handle is the descriptor itself; a private
// heap is a list of blocks from the C heap that HeapDestroy frees together.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

int DescriptorOf(HANDLE file) { return static_cast<int>(reinterpret_cast<intptr_t>(file)); }

HANDLE HandleOf(int descriptor) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(descriptor)); }

// Each block of a private heap starts with this link; the caller's bytes follow,
// aligned as malloc aligns.
struct HeapBlock {
  HeapBlock* next;
  alignas(max_align_t) unsigned char data[1];
};
constexpr size_t kHeapBlockOverhead = offsetof(HeapBlock, data);

struct PrivateHeap {
  HeapBlock* blocks;
};

}  // namespace

extern "C" {

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD /*share_mode*/, void* /*security*/, DWORD disposition,
                   DWORD /*attributes*/, HANDLE /*template_file*/) {
  int flags = O_CLOEXEC;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
    flags |= O_RDWR;
  } else if (access & GENERIC_WRITE) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  switch (disposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    default:
      return INVALID_HANDLE_VALUE;
  }
  int descriptor;
  do {
    descriptor = open(path, flags, 0666);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor < 0 ? INVALID_HANDLE_VALUE : HandleOf(descriptor);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* bytes_read, void* /*overlapped*/) {
  unsigned char* next = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  BOOL ok = TRUE;
  while (done < size) {
    ssize_t got = read(DescriptorOf(file), next + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = FALSE;
    if (got <= 0) break;  // end of file: a short read that still succeeds
    done += static_cast<DWORD>(got);
  }
  if (bytes_read) *bytes_read = done;
  return ok;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* bytes_written, void* /*overlapped*/) {
  const unsigned char* next = static_cast<const unsigned char*>(buffer);
  DWORD done = 0;
  BOOL ok = TRUE;
  while (done < size) {
    ssize_t put = write(DescriptorOf(file), next + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ok = FALSE;
      break;
    }
    done += static_cast<DWORD>(put);
  }
  if (bytes_written) *bytes_written = done;
  return ok;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  if (method != FILE_BEGIN || distance_high != nullptr) return INVALID_SET_FILE_POINTER;
  off_t position = lseek(DescriptorOf(file), static_cast<off_t>(distance), SEEK_SET);
  return position < 0 ? INVALID_SET_FILE_POINTER : static_cast<DWORD>(position);
}

BOOL CloseHandle(HANDLE object) {
  // The descriptor is released even when close reports EINTR; never retry.
  return close(DescriptorOf(object)) == 0 || errno == EINTR;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags) {
  // Only the replacing move is provided; rename(2) replaces in one step.
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) return FALSE;
  return rename(existing, replaced) == 0;
}

BOOL DeleteFileA(LPCSTR path) { return unlink(path) == 0; }

DWORD GetLastError(void) {
  // Only the codes that the plug-ins tell apart have values of their own.
  return errno == EEXIST ? ERROR_FILE_EXISTS : ERROR_GEN_FAILURE;
}

DWORD GetCurrentThreadId(void) { return static_cast<DWORD>(gettid()); }

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size) {
  size_t bytes = size ? size : 1;  // a zero-byte block is still a block
  return (flags & GMEM_ZEROINIT) ? calloc(1, bytes) : malloc(bytes);
}

HGLOBAL GlobalFree(HGLOBAL block) {
  free(block);
  return nullptr;
}

HANDLE HeapCreate(DWORD /*options*/, SIZE_T /*initial_size*/, SIZE_T /*maximum_size*/) {
  return calloc(1, sizeof(PrivateHeap));
}

void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
  if (size > SIZE_MAX - kHeapBlockOverhead) return nullptr;
  size_t bytes = kHeapBlockOverhead + size;
  HeapBlock* block = static_cast<HeapBlock*>((flags & HEAP_ZERO_MEMORY) ? calloc(1, bytes) : malloc(bytes));
  if (!block) return nullptr;
  PrivateHeap* owner = static_cast<PrivateHeap*>(heap);
  block->next = owner->blocks;
  owner->blocks = block;
  return block->data;
}

BOOL HeapDestroy(HANDLE heap) {
  PrivateHeap* owner = static_cast<PrivateHeap*>(heap);
  for (HeapBlock* block = owner->blocks; block;) {
    HeapBlock* next = block->next;
    free(block);
    block = next;
  }
  free(owner);
  return TRUE;
}

}  // extern "C"
