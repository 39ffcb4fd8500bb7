// Paths, whole-file reads and writes, the file calls under them and the few folder
// and file facts that a batch plans with, with messages a user can act on.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Reads all of `path`; on failure false with the reason in *error.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* contents, std::string* error);

// Reads the first `size` bytes of `path`, fewer when the file is shorter.
bool ReadFileStart(const std::string& path, size_t size, std::vector<uint8_t>* contents, std::string* error);

// Writes `contents` to a temporary file beside `path` (TemporaryNameOf) and moves
// it into place when complete, so that a failed or interrupted write never leaves
// half a picture under the target's name nor costs the file it would replace.
// When it replaces a file, the data is flushed to the disk before the move and the
// move itself written through, so that a power cut leaves the old file or the new
// one; a failed flush fails the write. On failure *error says why, in words that
// follow "cannot write FILE: ".
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& contents, std::string* error);

// The temporary files that a write makes beside an output (here and in picsave)
// are named "<output's name>.~XXXXXXXXA.tmp", in hexadecimal digits. Given the name
// of a file, the name of the output it was made for, or "" when it is no such
// file. One found means that a write was cut short by the end of its process.
std::string OutputNameOfTemporary(const std::string& name);

// Folds the case of `path` as a file system that ignores case does: two paths
// that fold alike name one file there.
std::string CaseFolded(const std::string& path);

// Why a C library call failed with `errorNumber`, and why a std::filesystem call
// failed: in the tool's own words, the same on every system; a code it has no
// words for follows in brackets.
std::string FileErrorText(int errorNumber);
std::string FileErrorText(const std::error_code& code);

// Whether the disk that holds `path` has fewer than `bytes` bytes free. Used to
// explain a failed write that reported no reason of its own.
bool DiskLacksSpace(const std::string& path, uint64_t bytes);

// "the folder F does not exist" when the folder that would hold `path` does not;
// otherwise "".
std::string WhyFolderIsMissing(const std::string& path);

// What a folder walk finds. A link (a symbolic link; on Windows also a junction or
// a mount point) is never taken for what it leads to, so that a walk stays in the
// folders it was given and cannot loop.
enum class EntryKind { File, Folder, FolderLink, FileLink, Other };
struct FolderEntry {
  std::string name;
  EntryKind kind;
};

// The entries of `folder`, without "." and ".."; false with *error when it cannot
// be read.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error);

// When `path` was last written, in the finest steps the system keeps (to compare
// two files by); false when it cannot be examined.
bool LastWriteTime(const std::string& path, int64_t* time);

// Whether names in `folder` (or, while it does not exist, in the nearest folder
// above it that does) are found whatever their case: always on Windows, and
// elsewhere where the file system folds case (FAT, exFAT, a casefolded folder).
bool FolderIgnoresCase(const std::string& folder);

// Paths are strings in UTF-8 on Windows, converted from and to the UTF-16 names
// that the system uses, whatever its code page (see wide_text.h); elsewhere they
// are the bytes as given. Paths go to and from std::filesystem through these, and
// every file is opened, made, removed and renamed by its UTF-16 name on Windows.
// The plug-ins take paths in the ANSI code page instead: see ansi_paths.h.
std::filesystem::path FilesystemPath(const std::string& path);
std::string NarrowPath(const std::filesystem::path& path);

// fopen by the file's UTF-16 name on Windows.
FILE* OpenFile(const std::string& path, const char* mode);

// Removes a file; false when it cannot.
bool RemoveFile(const std::string& path);

// Renames `from` to `to`, which it replaces; false with *error if that fails. A
// file that it replaces is kept until `from` is on the disk, as WriteWholeFile
// keeps it.
bool MoveReplacing(const std::string& from, const std::string& to, std::string* error);

// Why the last system call failed, in the tool's words (never the system's own
// text, which Windows gives in the ANSI code page): GetLastError on Windows, errno
// elsewhere.
std::string LastErrorText();

// Lower-case extension with its dot (".png"), or "".
std::string ExtensionOf(const std::string& path);
