// Whole-file reads and writes with messages a user can act on. Writes go to a
// temporary file beside the target (common/temporary_name.h) and are moved into
// place when complete, so that a failed or interrupted write never leaves half a
// file under the target's name nor costs the file it would replace.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "files/failure.h"
#include "files/path.h"

// Failures of these say why in words that follow "cannot read FILE: " or
// "cannot write FILE: ".

bool ReadWholeFile(const Path& path, std::vector<uint8_t>* contents, Failure* failure);

// All of standard input, and `bytes` to standard output, as they are.
bool ReadStandardInput(std::vector<uint8_t>* contents, Failure* failure);
bool WriteStandardOutput(const std::vector<uint8_t>& contents, Failure* failure);

// Up to `most` bytes from the start of `path`, and whether the file ended there.
bool ReadFileStart(const Path& path, size_t most, std::vector<uint8_t>* contents, bool* whole, Failure* failure);

// How a written file takes its place.
struct Placement {
  bool replace = false;                   // the caller decided to replace a file there
  std::optional<int64_t> replacedTime{};  // that file's time of last writing then: a file of another is kept
  std::optional<int64_t> modified{};      // the time of last writing it gets (LastWriteTime's steps); none: now
};

// Writes `contents` as `path`. Without placement.replace, a file that appeared
// there meanwhile is kept and the write fails as Refused; so is one that another
// program wrote over the file that was to be replaced. A file that replaces
// another takes its permission bits (and its owner and group, where the process
// may set them), its data reaches the disk before the move, and the move is
// written through, so that a power cut leaves the old file or the new one; a
// failed flush fails the write and keeps the old file. Where no temporary file can
// be made beside the target, a new file is written under its own name, and a file
// that exists is never written over in place: that write fails.
bool WriteWholeFile(const Path& path, const std::vector<uint8_t>& contents, const Placement& placement,
                    Failure* failure);

// Moves the whole file `from` to `to`, as WriteWholeFile moves its temporary file.
bool MoveWholeFile(const Path& from, const Path& to, const Placement& placement, Failure* failure);

// "the folder F does not exist" when the folder that would hold `path` does not;
// otherwise "".
std::string WhyFolderIsMissing(const Path& path);

// The temporary files in `folder` that writes left when their process ended first.
std::vector<Path> TemporaryFilesIn(const Path& folder);
