// Paths, whole-file reads and writes, and the file calls under them, with messages
// a user can act on.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Reads all of `path`; on failure false with the reason in *error.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* contents, std::string* error);

// Writes `contents` to `path` through PartialPath(path) (see FinishPartial).
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& contents, std::string* error);

// Outputs are written under a name of their own beside the target and put in its
// place only when complete: a failed or interrupted write never leaves half a
// picture under the target's name, nor costs an earlier file that --force would
// have replaced.
std::string PartialPath(const std::string& path);

// When `written`, renames PartialPath(path) to `path`, which it replaces; false
// with *error if that fails. Otherwise removes the partial file. Returns whether
// `path` now holds the new file.
bool FinishPartial(const std::string& path, bool written, std::string* error);

// Why a C library call failed with `errorNumber`, a full disk named as such.
std::string FileErrorText(int errorNumber);

// Whether the disk that holds `path` has fewer than `bytes` bytes free. Used to
// explain a failed write that reported no reason of its own.
bool DiskLacksSpace(const std::string& path, uint64_t bytes);

// "the folder F does not exist" when the folder that would hold `path` does not;
// otherwise "".
std::string WhyFolderIsMissing(const std::string& path);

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

// Renames `from` to `to`, which it replaces; false with *error if that fails.
bool MoveReplacing(const std::string& from, const std::string& to, std::string* error);

// Why a call failed, in the C library's words (never the system's own text, which
// Windows gives in the ANSI code page): as from std::filesystem, and from
// GetLastError on Windows or errno elsewhere.
std::string ErrorText(const std::error_code& error);
std::string LastErrorText();

// Lower-case extension with its dot (".png"), or "".
std::string ExtensionOf(const std::string& path);
