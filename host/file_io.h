// Whole-file reads and writes with messages a user can act on, and the few folder
// and file facts that a batch plans with.
#pragma once

#include <stdint.h>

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

// Paths are narrow strings in the system's code page, as the command line, the C
// library and the plug-ins take them. std::filesystem on Windows reads a narrow
// string byte by byte instead, which breaks a name such as 表 (95 5C in code page
// 932) at its second byte, a backslash; paths go between the two through these.
std::filesystem::path FilesystemPath(const std::string& path);
std::string NarrowPath(const std::filesystem::path& path);

// Lower-case extension with its dot (".png"), or "".
std::string ExtensionOf(const std::string& path);
