// Whole-file reads and writes with messages a user can act on.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Reads all of `path`; on failure false with the reason in *error.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* contents, std::string* error);

// Creates or truncates `path` and writes `contents`. A failed write removes what
// was begun, so no half-written picture stays behind.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& contents, std::string* error);

// Why a C library call failed with `errorNumber`, a full disk named as such.
std::string FileErrorText(int errorNumber);

// Whether the disk that holds `path` has fewer than `bytes` bytes free. Used to
// explain a failed write that reported no reason of its own.
bool DiskLacksSpace(const std::string& path, uint64_t bytes);

// Lower-case extension with its dot (".png"), or "".
std::string ExtensionOf(const std::string& path);
