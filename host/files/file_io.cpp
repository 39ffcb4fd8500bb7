#include "files/file_io.h"

#include <errno.h>

#include <memory>

#include "files/system.h"
#include "temporary_name.h"

namespace {

namespace fs = std::filesystem;

Failure InputOutput(const std::string& text) { return {FailureKind::InputOutput, text}; }

// Closed on every way out, std::bad_alloc's from a file-sized buffer included.
struct FileCloser {
  void operator()(FILE* stream) const { fclose(stream); }
};
using OpenFile = std::unique_ptr<FILE, FileCloser>;

// Makes a temporary file in the target's folder, skipping names that cut-short
// writes left; false when none can be made.
bool CreateTemporary(const Path& path, Path* temporary, FileHandle* file) {
  for (uint32_t attempt = 0; attempt < temporary::kAttempts; ++attempt) {
    char name[temporary::kNameLength + 1];
    temporary::WriteName(ThreadNumber(), attempt, name);
    *temporary = path.parent_path() / name;
    SystemError code = CreateNewFile(*temporary, file);
    if (!code) return true;
    if (!AlreadyExists(code)) return false;
  }
  return false;
}

bool Exists(const Path& path) {
  std::error_code failed;
  return fs::exists(fs::symlink_status(path, failed));
}

bool ReadToEnd(FILE* stream, std::vector<uint8_t>* contents, Failure* failure) {
  contents->clear();
  uint8_t chunk[64 * 1024];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, stream)) > 0) contents->insert(contents->end(), chunk, chunk + got);
  if (!ferror(stream)) return true;
  *failure = InputOutput("cannot read it: " + ErrorNumberText(errno));
  return false;
}

Failure MadeMeanwhile() {
  return {FailureKind::Refused, "another program made a file of that name meanwhile; it is kept"};
}

// What a written file, still open, takes before its move to `target`: the time it
// was asked for; when `replacing`, the old file's permissions, and the disk, since
// a file that replaces another must be whole there before the old one goes.
SystemError Finish(const Path& target, FileHandle file, const Placement& placement, bool replacing, Failure* failure) {
  if (replacing) CarryPermissions(target, file);
  SystemError code = placement.modified ? SetLastWriteTime(file, *placement.modified) : 0;
  if (code) {
    *failure = InputOutput("cannot set its time: " + SystemErrorText(code));
    return code;
  }
  // A new name has no old file to lose, so only a replacing write waits for the disk.
  if (replacing && (code = FlushToDisk(file)) != 0) {
    *failure = InputOutput("its data could not be flushed to the disk (" + SystemErrorText(code) + ")");
  }
  return code;
}

// The move of a finished file; `replacing` when the caller replaces a file there.
bool PutInPlace(const Path& from, const Path& to, const Placement& placement, bool replacing, Failure* failure) {
  int64_t now = 0;
  if (replacing && placement.replacedTime && LastWriteTime(to, &now) && now != *placement.replacedTime) {
    *failure = {FailureKind::Refused, "another program wrote it meanwhile; that file is kept"};
    return false;
  }
  bool replace = placement.replace;
  SystemError code = MoveIntoPlace(from, to, replace, replacing);
  if (!code) return true;
  *failure = AlreadyExists(code) && !replace
                 ? MadeMeanwhile()
                 : InputOutput("it cannot take the place of the old file: " + SystemErrorText(code));
  return false;
}

}  // namespace

bool ReadWholeFile(const Path& path, std::vector<uint8_t>* contents, Failure* failure) {
  OpenFile file(OpenToRead(path));
  if (!file) {
    *failure = InputOutput("cannot open it: " + ErrorNumberText(errno));
    return false;
  }
  // The whole file in one block of its size, where growing a block as it came
  // would hold up to twice its size at once.
  std::error_code failed;
  uintmax_t size = fs::file_size(path, failed);
  if (!failed) contents->reserve(size);
  return ReadToEnd(file.get(), contents, failure);
}

bool ReadStandardInput(std::vector<uint8_t>* contents, Failure* failure) {
  MakeBinary(stdin);
  return ReadToEnd(stdin, contents, failure);
}

bool WriteStandardOutput(const std::vector<uint8_t>& contents, Failure* failure) {
  MakeBinary(stdout);
  bool ok = fwrite(contents.data(), 1, contents.size(), stdout) == contents.size() && fflush(stdout) == 0;
  if (!ok) *failure = InputOutput("cannot write it: " + ErrorNumberText(errno));
  return ok;
}

bool ReadFileStart(const Path& path, size_t most, std::vector<uint8_t>* contents, bool* whole, Failure* failure) {
  OpenFile file(OpenToRead(path));
  if (!file) {
    *failure = InputOutput("cannot open it: " + ErrorNumberText(errno));
    return false;
  }
  contents->resize(most + 1);
  size_t got = fread(contents->data(), 1, contents->size(), file.get());
  bool ok = !ferror(file.get());
  if (!ok) *failure = InputOutput("cannot read it: " + ErrorNumberText(errno));
  *whole = got <= most;
  contents->resize(got < most ? got : most);
  return ok;
}

bool WriteWholeFile(const Path& path, const std::vector<uint8_t>& contents, const Placement& placement,
                    Failure* failure) {
  bool replacing = placement.replace && Exists(path);
  Path temporary;
  FileHandle file;
  bool beside = CreateTemporary(path, &temporary, &file);
  if (!beside) {
    // A file written in place would be half a file until the write is done.
    if (Exists(path)) {
      *failure = InputOutput("no temporary file can be made beside it, and it is never written over in place");
      return false;
    }
    temporary = path;
    SystemError code = CreateNewFile(path, &file);
    if (code) {
      *failure = AlreadyExists(code) ? MadeMeanwhile() : InputOutput(SystemErrorText(code));
      return false;
    }
  }
  SystemError code = WriteAll(file, contents.data(), contents.size());
  // Not every system reports a full disk as such (Wine's C library says EINVAL).
  if (code) *failure = InputOutput(DiskLacksSpace(path, contents.size()) ? "the disk is full" : SystemErrorText(code));
  if (!code) code = Finish(path, file, placement, replacing, failure);
  SystemError closed = CloseFile(file);
  if (!code && closed) *failure = InputOutput(SystemErrorText(code = closed));
  bool placed = !code && (!beside || PutInPlace(temporary, path, placement, replacing, failure));
  if (!placed) RemoveFile(temporary);
  return placed;
}

bool MoveWholeFile(const Path& from, const Path& to, const Placement& placement, Failure* failure) {
  bool replacing = placement.replace && Exists(to);
  FileHandle file;
  SystemError code = OpenToFlush(from, &file);
  if (code) {
    *failure = InputOutput("cannot put it in place: " + SystemErrorText(code));
    return false;
  }
  code = Finish(to, file, placement, replacing, failure);
  SystemError closed = CloseFile(file);
  if (!code && closed) *failure = InputOutput("cannot put it in place: " + SystemErrorText(code = closed));
  return !code && PutInPlace(from, to, placement, replacing, failure);
}

std::string WhyFolderIsMissing(const Path& path) {
  std::error_code failed;
  Path folder = fs::absolute(path, failed).parent_path();
  if (fs::is_directory(folder, failed)) return "";
  return "the folder " + PathText(folder) + " does not exist";
}

std::vector<Path> TemporaryFilesIn(const Path& folder) {
  std::vector<FolderEntry> entries;
  std::vector<Path> left;
  if (ListFolder(folder.empty() ? Path(".") : folder, &entries)) return left;
  for (const FolderEntry& entry : entries) {
    std::string name = PathText(entry.name);
    if (entry.kind == EntryKind::File && temporary::IsName(name.data(), name.size()))
      left.push_back(folder / entry.name);
  }
  return left;
}
