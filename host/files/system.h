// The system's file calls under files/, in one variant per system:
// files/system_posix.cpp and files/system_windows.cpp (by UTF-16 names there,
// whatever the ANSI code page). A call that can fail returns 0 or the system's own
// code for why (errno; GetLastError on Windows), which SystemErrorText words.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "files/path.h"

using SystemError = int;
using FileHandle = intptr_t;  // a descriptor, or a HANDLE

std::string SystemErrorText(SystemError code);
bool AlreadyExists(SystemError code);
SystemError LastSystemError();

// The path that environment variable `variable` holds (by its UTF-16 value on
// Windows), or an empty one.
Path EnvironmentPath(const char* variable);

// The calling thread's number, unique in the system while it runs.
uint32_t ThreadNumber();

FILE* OpenToRead(const Path& path);

// Makes standard input or output pass bytes as they are: on Windows the C library
// would change line ends in them otherwise.
void MakeBinary(FILE* stream);

// A new file, never one that exists.
SystemError CreateNewFile(const Path& path, FileHandle* file);
// An existing file, to flush it.
SystemError OpenToFlush(const Path& path, FileHandle* file);
SystemError WriteAll(FileHandle file, const uint8_t* data, size_t size);
SystemError FlushToDisk(FileHandle file);
SystemError CloseFile(FileHandle file);
bool RemoveFile(const Path& path);

// Renames `from` to `to`. With `replace` a file at `to` is replaced; without it an
// existing `to` refuses the move (AlreadyExists), so that a file that another
// program made there meanwhile is never lost. With `durably` the move is on the
// disk when it returns.
SystemError MoveIntoPlace(const Path& from, const Path& to, bool replace, bool durably);

// When `path` was last written, in the finest steps the system keeps (nanoseconds
// since 1970 natively, 100 ns since 1601 on Windows); false when it cannot be
// examined. A link is not followed.
bool LastWriteTime(const Path& path, int64_t* time);

// When `path` last changed as a file: natively its status change time, on
// Windows its change time, each set by the system at every write and rename and
// never by a program; in LastWriteTime's steps.
bool LastChangeTime(const Path& path, int64_t* time);

// Gives an open file that time of last writing.
SystemError SetLastWriteTime(FileHandle file, int64_t time);

// Steps of the times above per second, and the coarsest steps a file system
// keeps times in (FAT's two seconds).
extern const int64_t kTimeStepsPerSecond;
constexpr int64_t kCoarsestTimeSeconds = 2;

// Gives an open file the permission bits of `model`, and its owner and group where
// the process may set them; natively only (Windows files keep their folder's
// access rules, and a read-only one is never replaced).
void CarryPermissions(const Path& model, FileHandle file);

// Whether the user may not write `path`: no write permission (natively), or the
// read-only attribute (on Windows).
bool IsReadOnly(const Path& path);

// Whether `path` is a symbolic link, or on Windows any name surrogate (a link, a
// junction, a mount point), which a write would go through.
bool IsLink(const Path& path);

// Whether the disk that holds `path` has fewer than `bytes` bytes free, or (where
// the system counts them) no free file entry for the new file a write makes.
bool DiskLacksSpace(const Path& path, uint64_t bytes);

// What a folder walk finds. A link (a symbolic link; on Windows also a junction or
// a mount point) is never taken for what it leads to, so that a walk stays in the
// folders it was given and cannot loop.
enum class EntryKind { File, Folder, FolderLink, FileLink, Other };
struct FolderEntry {
  Path name;
  EntryKind kind;
};

// The entries of `folder`, without "." and "..".
SystemError ListFolder(const Path& folder, std::vector<FolderEntry>* entries);

// The memory that a batch's conversions may take: natively the free physical memory
// (MemAvailable, with the caches the kernel would give up); on Windows the lesser
// of that and the free address space of this 32-bit process. UINT64_MAX when
// unknown.
uint64_t FreeMemory();

// Whether names in `folder` (or, while it does not exist, in the nearest folder
// above it that does) are found whatever their case: always on Windows, and
// elsewhere where the file system folds case (FAT, exFAT, a casefolded folder).
bool FolderIgnoresCase(const Path& folder);
