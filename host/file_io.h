// Whole-file reads and writes with messages a user can act on.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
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

// Paths are narrow strings in the system's code page, as the command line, the C
// library and the plug-ins take them. std::filesystem on Windows reads a narrow
// string byte by byte instead, which breaks a name such as 表 (95 5C in code page
// 932) at its second byte, a backslash; paths go between the two through these.
std::filesystem::path FilesystemPath(const std::string& path);
std::string NarrowPath(const std::filesystem::path& path);

// Lower-case extension with its dot (".png"), or "".
std::string ExtensionOf(const std::string& path);
