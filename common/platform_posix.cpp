// The Win32 subset over POSIX. A file handle is the descriptor itself; a private
// heap is a list of blocks from the C heap that HeapDestroy frees together.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

int DescriptorOf(HANDLE file) { return static_cast<int>(reinterpret_cast<intptr_t>(file)); }

bool Synchronize(int descriptor) {
  int result;
  do {
    result = fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// The folder that holds `path`: a rename is on the disk only once its folder is.
bool SynchronizeFolderOf(const char* path) {
  char folder[PATH_MAX];
  const char* slash = strrchr(path, '/');
  size_t length = slash ? static_cast<size_t>(slash - path) : 0;
  if (length >= sizeof folder) return false;
  if (!slash) {
    strcpy(folder, ".");
  } else if (length == 0) {
    strcpy(folder, "/");
  } else {
    memcpy(folder, path, length);
    folder[length] = '\0';
  }
  int descriptor;
  do {
    descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return false;
  bool synchronized = Synchronize(descriptor);
  close(descriptor);
  return synchronized;
}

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

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  struct stat status;
  if (fstat(DescriptorOf(file), &status) != 0) return INVALID_FILE_SIZE;
  uint64_t size = static_cast<uint64_t>(status.st_size);
  if (size_high) *size_high = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE file) { return Synchronize(DescriptorOf(file)); }

BOOL CloseHandle(HANDLE object) {
  // The descriptor is released even when close reports EINTR; never retry.
  return close(DescriptorOf(object)) == 0 || errno == EINTR;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags) {
  // Only the replacing move is provided; rename(2) replaces in one step. Written
  // through, it returns once the folder that now names the file is on the disk; a
  // failure then comes after the move.
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) return FALSE;
  if (rename(existing, replaced) != 0) return FALSE;
  return !(flags & MOVEFILE_WRITE_THROUGH) || SynchronizeFolderOf(replaced);
}

DWORD GetFullPathNameA(LPCSTR path, DWORD size, char* buffer, char** file_part) {
  // The path made absolute against the current folder, as the system resolves a
  // relative one; the file part is what follows its last separator.
  char folder[PATH_MAX];
  bool relative = path[0] != '/';
  if (relative && !getcwd(folder, sizeof folder)) return 0;
  size_t prefix = relative ? strlen(folder) + 1 : 0;
  size_t length = prefix + strlen(path);
  if (length + 1 > size) return static_cast<DWORD>(length + 1);
  if (relative) {
    memcpy(buffer, folder, prefix - 1);
    buffer[prefix - 1] = '/';
  }
  memcpy(buffer + prefix, path, strlen(path) + 1);
  char* slash = strrchr(buffer, '/');
  if (file_part) *file_part = slash[1] ? slash + 1 : nullptr;
  return static_cast<DWORD>(length);
}

DWORD GetFileAttributesA(LPCSTR path) {
  // The name itself, not what a symbolic link names: the move replaces the name.
  struct stat status;
  if (lstat(path, &status) != 0) return INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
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
