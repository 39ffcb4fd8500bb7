// The platform calls the plug-ins make. On Windows these are the real Win32
// functions. Elsewhere a small layer over POSIX provides the same subset with the
// same contracts: files by handle and by name, global memory (the C heap, so a host
// releases handed-over blocks with free()), and private heaps that release all
// their blocks at once. The layer keeps no global state; the last error of a
// thread is its errno.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else

#include <stddef.h>
#include <stdint.h>

typedef int BOOL;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef size_t SIZE_T;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef const char* LPCSTR;

#define TRUE 1
#define FALSE 0

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(0xFFFFFFFF))
#define INVALID_FILE_SIZE (static_cast<DWORD>(0xFFFFFFFF))
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(0xFFFFFFFF))

// CreateFileA
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u

// SetFilePointer
#define FILE_BEGIN 0u

// MoveFileExA
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// GetFileAttributesA
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

// GetLastError
#define ERROR_GEN_FAILURE 31u
#define ERROR_FILE_EXISTS 80u

// The longest path that the ANSI file functions take, with its NUL.
#define MAX_PATH 260

// GlobalAlloc
#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u

// HeapAlloc
#define HEAP_ZERO_MEMORY 0x00000008u

extern "C" {

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share_mode, void* security, DWORD disposition, DWORD attributes,
                   HANDLE template_file);
BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* bytes_read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* bytes_written, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE object);
DWORD GetFileAttributesA(LPCSTR path);
BOOL MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags);
DWORD GetFullPathNameA(LPCSTR path, DWORD size, char* buffer, char** file_part);
BOOL DeleteFileA(LPCSTR path);
DWORD GetLastError(void);
DWORD GetCurrentThreadId(void);

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
HGLOBAL GlobalFree(HGLOBAL block);

HANDLE HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);
void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T size);
BOOL HeapDestroy(HANDLE heap);

}  // extern "C"

#endif
