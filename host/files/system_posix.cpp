// The file calls natively: POSIX, paths as the bytes given.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "files/failure.h"
#include "files/file_io.h"
#include "files/system.h"

namespace fs = std::filesystem;

namespace {

// Same-named entries compared in the other case, ASCII letters only: enough to
// tell whether a folder folds case.
std::string OtherCase(const std::string& name) {
  std::string other = name;
  for (char& c : other) c = static_cast<char>(islower(static_cast<unsigned char>(c)) ? toupper(c) : tolower(c));
  return other;
}

}  // namespace

Path PathOfText(const std::string& text) { return Path(text); }

std::string PathText(const Path& path) { return path.native(); }

std::string CaseFolded(const Path& path) {
  std::string folded = path.native();
  for (char& c : folded) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return folded;
}

std::string SystemErrorText(SystemError code) { return ErrorNumberText(code); }

bool AlreadyExists(SystemError code) { return code == EEXIST; }

SystemError LastSystemError() { return errno; }

Path EnvironmentPath(const char* variable) {
  const char* value = getenv(variable);
  return value ? Path(value) : Path();
}

uint32_t ThreadNumber() { return static_cast<uint32_t>(gettid()); }

FILE* OpenToRead(const Path& path) { return fopen(path.c_str(), "rb"); }

void MakeBinary(FILE*) {}

SystemError CreateNewFile(const Path& path, FileHandle* file) {
  *file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return *file < 0 ? errno : 0;
}

SystemError OpenToFlush(const Path& path, FileHandle* file) {
  *file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  return *file < 0 ? errno : 0;
}

SystemError WriteAll(FileHandle file, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(static_cast<int>(file), data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

SystemError FlushToDisk(FileHandle file) { return fsync(static_cast<int>(file)) == 0 ? 0 : errno; }

SystemError CloseFile(FileHandle file) { return close(static_cast<int>(file)) == 0 ? 0 : errno; }

bool RemoveFile(const Path& path) { return unlink(path.c_str()) == 0; }

SystemError MoveIntoPlace(const Path& from, const Path& to, bool replace, bool durably) {
  int moved = replace ? rename(from.c_str(), to.c_str())
                      : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  // A file system without the flag: a second name that cannot be made over a file,
  // then the first name gone.
  if (moved != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    moved = link(from.c_str(), to.c_str());
    if (moved == 0) unlink(from.c_str());
  }
  if (moved != 0) return errno;
  if (!durably) return 0;
  // The new name is on the disk once its folder is. The data is there already and
  // the move done, so a failure here has nothing left to keep, and is not reported.
  std::error_code failed;
  Path folder = fs::absolute(to, failed).parent_path();
  int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle >= 0) {
    fsync(handle);
    close(handle);
  }
  return 0;
}

const int64_t kTimeStepsPerSecond = 1000000000;

bool LastWriteTime(const Path& path, int64_t* time) {
  struct stat facts;
  if (lstat(path.c_str(), &facts) != 0) return false;
  *time = int64_t{facts.st_mtim.tv_sec} * kTimeStepsPerSecond + facts.st_mtim.tv_nsec;
  return true;
}

bool LastChangeTime(const Path& path, int64_t* time) {
  struct stat facts;
  if (lstat(path.c_str(), &facts) != 0) return false;
  *time = int64_t{facts.st_ctim.tv_sec} * kTimeStepsPerSecond + facts.st_ctim.tv_nsec;
  return true;
}

SystemError SetLastWriteTime(FileHandle file, int64_t time) {
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;  // the time of last access stays
  times[1].tv_sec = time / kTimeStepsPerSecond;
  times[1].tv_nsec = time % kTimeStepsPerSecond;
  return futimens(static_cast<int>(file), times) == 0 ? 0 : errno;
}

void CarryPermissions(const Path& model, FileHandle file) {
  struct stat facts;
  if (stat(model.c_str(), &facts) != 0) return;
  fchmod(static_cast<int>(file), facts.st_mode & 07777);
  // Another owner takes privileges to give; a group of the user's own does not.
  if (fchown(static_cast<int>(file), facts.st_uid, facts.st_gid) != 0) {
    if (fchown(static_cast<int>(file), static_cast<uid_t>(-1), facts.st_gid) == 0) return;
  }
  // The bits again: a change of owner may clear set-user-ID and set-group-ID ones.
  fchmod(static_cast<int>(file), facts.st_mode & 07777);
}

bool IsReadOnly(const Path& path) { return access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS); }

bool IsLink(const Path& path) {
  struct stat facts;
  return lstat(path.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode);
}

bool DiskLacksSpace(const Path& path, uint64_t bytes) {
  std::error_code failed;
  Path folder = fs::absolute(path, failed).parent_path();
  struct statvfs disk;
  if (failed || statvfs(folder.c_str(), &disk) != 0) return false;
  // A file system without a fixed number of inodes (btrfs) reports none at all.
  bool noInode = disk.f_files > 0 && disk.f_favail == 0;
  return uint64_t{disk.f_bavail} * disk.f_frsize < bytes || noInode;
}

SystemError ListFolder(const Path& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::error_code failed;
  for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed)) {
    std::error_code ignored;
    EntryKind kind = entry->is_symlink(ignored)
                         ? (entry->is_directory(ignored) ? EntryKind::FolderLink : EntryKind::FileLink)
                     : entry->is_directory(ignored)    ? EntryKind::Folder
                     : entry->is_regular_file(ignored) ? EntryKind::File
                                                       : EntryKind::Other;
    entries->push_back({entry->path().filename(), kind});
  }
  return failed ? failed.value() : 0;
}

uint64_t FreeMemory() {
  // A 64-bit address space is no limit; the memory is.
  std::vector<uint8_t> text;
  Failure failure;
  const char kField[] = "MemAvailable:";
  if (ReadWholeFile("/proc/meminfo", &text, &failure)) {
    std::string meminfo(text.begin(), text.end());
    size_t at = meminfo.find(kField);
    if (at != std::string::npos) return strtoull(meminfo.c_str() + at + sizeof kField - 1, nullptr, 10) * 1024;
  }
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : UINT64_MAX;
}

bool FolderIgnoresCase(const Path& folder) {
  std::error_code failed;
  Path at = fs::absolute(folder.empty() ? Path(".") : folder, failed);
  while (!fs::is_directory(at, failed) && at.has_relative_path()) at = at.parent_path();
  // A name found again under its other case, as the same file.
  auto foundInOtherCase = [&](const Path& entry) {
    std::string name = entry.filename().native();
    std::string other = OtherCase(name);
    return other != name && fs::equivalent(entry, entry.parent_path() / other, failed) && !failed;
  };
  for (fs::directory_iterator entry(at, failed), end; !failed && entry != end; entry.increment(failed)) {
    if (OtherCase(entry->path().filename().native()) != entry->path().filename().native()) {
      return foundInOtherCase(entry->path());
    }
  }
  // No name with a letter inside: the folder's own name in the folder above.
  return at.has_relative_path() && foundInOtherCase(at);
}
