#include "files/file_io.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "files/wide_text.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// ---- Messages ----

struct ErrorWords {
  int errorNumber;
  const char* text;
};
constexpr ErrorWords kErrorWords[] = {
    {ENOENT, "no such file or folder"},
    {ENOTDIR, "a part of the path is not a folder"},
    {EACCES, "no permission"},
    {EPERM, "no permission"},
    {ENOSPC, "the disk is full"},
#ifdef EDQUOT
    {EDQUOT, "the disk is full"},
#endif
    {EROFS, "the disk is read-only"},
    {EISDIR, "it is a folder"},
    {ENAMETOOLONG, "the name is too long"},
    {EBUSY, "another program has it open"},
    {EIO, "the disk could not read or write it"},
};

#if defined(_WIN32)
// Windows' codes for what the words above say.
struct WindowsErrorMeaning {
  DWORD code;
  int errorNumber;
};
constexpr WindowsErrorMeaning kWindowsErrors[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},   {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_DISK_FULL, ENOSPC},      {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_WRITE_PROTECT, EROFS},   {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},  {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DIRECTORY, ENOTDIR},     {ERROR_CRC, EIO},
};
#endif

const char* WordsFor(int errorNumber) {
  for (const ErrorWords& words : kErrorWords) {
    if (words.errorNumber == errorNumber) return words.text;
  }
  return nullptr;
}

// ---- Writing through a temporary file ----

// The form of a temporary file beside an output: its name, then ".~", eight
// hexadecimal digits (picsave: the thread; the tool: the process), one for the
// attempt, and ".tmp".
constexpr const char kTemporaryMark[] = ".~";
constexpr size_t kTemporaryDigits = 9;
constexpr const char kTemporaryExtension[] = ".tmp";
constexpr uint32_t kTemporaryAttempts = 16;

std::string Hex(uint32_t value, size_t digits) {
  std::string text(digits, '0');
  for (size_t i = digits; i-- > 0; value >>= 4) text[i] = "0123456789abcdef"[value & 0xF];
  return text;
}

#if defined(_WIN32)
using FileHandle = HANDLE;
using SystemError = DWORD;

std::string SystemErrorText(SystemError code) {
  for (const WindowsErrorMeaning& meaning : kWindowsErrors) {
    if (meaning.code == code) return WordsFor(meaning.errorNumber);
  }
  return "Windows error " + std::to_string(code);
}

uint32_t ProcessNumber() { return GetCurrentProcessId(); }

SystemError CreateNewFile(const std::string& path, FileHandle* file) {
  *file =
      CreateFileW(FilesystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return *file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
}

bool AlreadyExists(SystemError code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

SystemError WriteAll(FileHandle file, const uint8_t* data, size_t size) {
  while (size > 0) {
    DWORD part = size < (DWORD{1} << 30) ? static_cast<DWORD>(size) : DWORD{1} << 30;
    DWORD written = 0;
    if (!WriteFile(file, data, part, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_DISK_FULL;
    data += written;
    size -= written;
  }
  return 0;
}

SystemError FlushToDisk(FileHandle file) { return FlushFileBuffers(file) ? 0 : GetLastError(); }

SystemError CloseFile(FileHandle file) { return CloseHandle(file) ? 0 : GetLastError(); }

SystemError OpenToFlush(const std::string& path, FileHandle* file) {
  *file = CreateFileW(FilesystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  return *file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
}

SystemError LastSystemError() { return GetLastError(); }

// The move of a replacing write returns only once it is on the disk.
SystemError MoveIntoPlace(const std::string& from, const std::string& to, bool durably) {
  DWORD flags = MOVEFILE_REPLACE_EXISTING | (durably ? MOVEFILE_WRITE_THROUGH : 0);
  return MoveFileExW(FilesystemPath(from).c_str(), FilesystemPath(to).c_str(), flags) ? 0 : GetLastError();
}

void FlushFolderOf(const std::string&) {}  // MOVEFILE_WRITE_THROUGH did it
#else
using FileHandle = int;
using SystemError = int;

std::string SystemErrorText(SystemError code) { return FileErrorText(code); }

uint32_t ProcessNumber() { return static_cast<uint32_t>(getpid()); }

SystemError CreateNewFile(const std::string& path, FileHandle* file) {
  *file = open(FilesystemPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return *file < 0 ? errno : 0;
}

bool AlreadyExists(SystemError code) { return code == EEXIST; }

SystemError WriteAll(FileHandle file, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(file, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

SystemError FlushToDisk(FileHandle file) { return fsync(file) == 0 ? 0 : errno; }

SystemError CloseFile(FileHandle file) { return close(file) == 0 ? 0 : errno; }

SystemError OpenToFlush(const std::string& path, FileHandle* file) {
  *file = open(FilesystemPath(path).c_str(), O_WRONLY | O_CLOEXEC);
  return *file < 0 ? errno : 0;
}

SystemError LastSystemError() { return errno; }

SystemError MoveIntoPlace(const std::string& from, const std::string& to, bool) {
  return rename(FilesystemPath(from).c_str(), FilesystemPath(to).c_str()) == 0 ? 0 : errno;
}

// Makes the new name durable. The data is on the disk already and the old file
// gone, so a failure here has nothing left to keep, and is not reported.
void FlushFolderOf(const std::string& path) {
  std::error_code failed;
  std::filesystem::path folder = std::filesystem::absolute(FilesystemPath(path), failed).parent_path();
  int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  fsync(handle);
  close(handle);
}
#endif

// Creates "<path>.~PPPPPPPPA.tmp" anew, skipping names that a run cut short left.
SystemError CreateTemporary(const std::string& path, std::string* temporary, FileHandle* file) {
  SystemError code = 0;
  for (uint32_t attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    *temporary =
        path + kTemporaryMark + Hex(ProcessNumber(), kTemporaryDigits - 1) + Hex(attempt, 1) + kTemporaryExtension;
    code = CreateNewFile(*temporary, file);
    if (!AlreadyExists(code)) return code;
  }
  return code;
}

FILE* OpenForReading(const std::string& path, std::string* error) {
  FILE* file = OpenFile(path, "rb");
  if (!file) *error = "cannot open it: " + FileErrorText(errno);
  return file;
}

#if !defined(_WIN32)
// Same-named entries compared in the other case, ASCII letters only: enough to
// tell whether a folder folds case.
std::string OtherCase(const std::string& name) {
  std::string other = name;
  for (char& c : other) c = static_cast<char>(islower(static_cast<unsigned char>(c)) ? toupper(c) : tolower(c));
  return other;
}
#endif

}  // namespace

std::string FileErrorText(int errorNumber) {
  const char* words = WordsFor(errorNumber);
  return words ? words : "error " + std::to_string(errorNumber);
}

std::string FileErrorText(const std::error_code& code) {
  std::error_condition condition = code.default_error_condition();
  if (condition.category() == std::generic_category() && WordsFor(condition.value())) {
    return WordsFor(condition.value());
  }
#if defined(_WIN32)
  if (code.category() == std::system_category()) return SystemErrorText(static_cast<DWORD>(code.value()));
#endif
  return "error " + std::to_string(code.value());
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* contents, std::string* error) {
  FILE* file = OpenForReading(path, error);
  if (!file) return false;
  contents->clear();
  uint8_t chunk[64 * 1024];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) contents->insert(contents->end(), chunk, chunk + got);
  bool ok = !ferror(file);
  if (!ok) *error = "cannot read it: " + FileErrorText(errno);
  fclose(file);
  return ok;
}

bool ReadFileStart(const std::string& path, size_t size, std::vector<uint8_t>* contents, std::string* error) {
  FILE* file = OpenForReading(path, error);
  if (!file) return false;
  contents->resize(size);
  contents->resize(fread(contents->data(), 1, size, file));
  bool ok = !ferror(file);
  if (!ok) *error = "cannot read it: " + FileErrorText(errno);
  fclose(file);
  return ok;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& contents, std::string* error) {
  std::error_code failed;
  bool replacing = std::filesystem::exists(FilesystemPath(path), failed);
  std::string temporary;
  FileHandle file;
  SystemError code = CreateTemporary(path, &temporary, &file);
  if (code) {
    *error = SystemErrorText(code);
    return false;
  }
  code = WriteAll(file, contents.data(), contents.size());
  // Not every system reports a full disk as such (Wine's C library says EINVAL).
  if (code) *error = DiskLacksSpace(path, contents.size()) ? "the disk is full" : SystemErrorText(code);
  // A new name has no old file to lose, so only a replacing write waits for the disk.
  if (!code && replacing && (code = FlushToDisk(file)) != 0) {
    *error = "its data could not be flushed to the disk (" + SystemErrorText(code) + ")";
  }
  SystemError closed = CloseFile(file);
  if (!code && closed) *error = SystemErrorText(code = closed);
  if (!code && (code = MoveIntoPlace(temporary, path, replacing)) != 0) {
    *error = "it cannot take the place of the old file: " + SystemErrorText(code);
  }
  if (code) {
    RemoveFile(temporary);
    return false;
  }
  if (replacing) FlushFolderOf(path);
  return true;
}

std::string OutputNameOfTemporary(const std::string& name) {
  size_t suffixSize = sizeof kTemporaryMark - 1 + kTemporaryDigits + sizeof kTemporaryExtension - 1;
  if (name.size() <= suffixSize) return "";
  size_t markAt = name.size() - suffixSize;
  size_t digitsAt = markAt + sizeof kTemporaryMark - 1;
  size_t extensionAt = digitsAt + kTemporaryDigits;
  if (name.compare(markAt, digitsAt - markAt, kTemporaryMark) != 0 ||
      name.compare(extensionAt, std::string::npos, kTemporaryExtension) != 0) {
    return "";
  }
  for (size_t i = digitsAt; i < extensionAt; ++i) {
    if (!isxdigit(static_cast<unsigned char>(name[i]))) return "";
  }
  return name.substr(0, markAt);
}

std::string CaseFolded(const std::string& path) {
#if defined(_WIN32)
  // As NTFS compares names: each character in upper case, whatever the locale.
  std::wstring wide = FilesystemPath(path).native();
  int size = static_cast<int>(wide.size());
  std::wstring folded(wide.size(), L'\0');
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, &folded[0], size) != size) folded = wide;
  return NarrowPath(folded);
#else
  std::string folded = path;
  for (char& c : folded) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return folded;
#endif
}

bool DiskLacksSpace(const std::string& path, uint64_t bytes) {
  std::error_code failed;
  std::filesystem::path folder = std::filesystem::absolute(FilesystemPath(path), failed).parent_path();
#if defined(_WIN32)
  // Not std::filesystem::space: libstdc++ on Windows takes 0 bytes free for
  // "unknown", so a full disk would never show.
  ULARGE_INTEGER available;
  return !failed && GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) && available.QuadPart < bytes;
#else
  std::filesystem::space_info space = std::filesystem::space(folder, failed);
  return !failed && space.available < bytes;
#endif
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error) {
  entries->clear();
#if defined(_WIN32)
  // libstdc++'s folder iterator on Windows does not tell links from what they
  // lead to; the attributes and reparse tag of each entry do.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((FilesystemPath(folder) / L"*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    *error = SystemErrorText(GetLastError());
    return false;
  }
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    bool folderEntry = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // Symbolic links, junctions and mount points are name surrogates; other reparse
    // points (files held in the cloud, deduplicated ones) are the files themselves.
    // Wine marks a symbolic link to a folder as a reparse point without a tag.
    bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                (IsReparseTagNameSurrogate(found.dwReserved0) || found.dwReserved0 == 0);
    EntryKind kind = link ? (folderEntry ? EntryKind::FolderLink : EntryKind::FileLink)
                          : (folderEntry ? EntryKind::Folder : EntryKind::File);
    entries->push_back({NarrowPath(name), kind});
  } while (FindNextFileW(search, &found));
  DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    *error = SystemErrorText(code);
    return false;
  }
  return true;
#else
  namespace fs = std::filesystem;
  std::error_code failed;
  for (fs::directory_iterator entry(FilesystemPath(folder), failed), end; !failed && entry != end;
       entry.increment(failed)) {
    std::error_code ignored;
    EntryKind kind = entry->is_symlink(ignored)
                         ? (entry->is_directory(ignored) ? EntryKind::FolderLink : EntryKind::FileLink)
                     : entry->is_directory(ignored)    ? EntryKind::Folder
                     : entry->is_regular_file(ignored) ? EntryKind::File
                                                       : EntryKind::Other;
    entries->push_back({NarrowPath(entry->path().filename()), kind});
  }
  if (failed) *error = FileErrorText(failed);
  return !failed;
#endif
}

bool LastWriteTime(const std::string& path, int64_t* time) {
#if defined(_WIN32)
  // libstdc++ on Windows gives whole seconds; a file written within the second of
  // its input would seem as old.
  WIN32_FILE_ATTRIBUTE_DATA facts;
  if (!GetFileAttributesExW(FilesystemPath(path).c_str(), GetFileExInfoStandard, &facts)) return false;
  *time =
      static_cast<int64_t>(uint64_t{facts.ftLastWriteTime.dwHighDateTime} << 32 | facts.ftLastWriteTime.dwLowDateTime);
  return true;
#else
  std::error_code failed;
  *time = std::filesystem::last_write_time(FilesystemPath(path), failed).time_since_epoch().count();
  return !failed;
#endif
}

bool FolderIgnoresCase(const std::string& folder) {
#if defined(_WIN32)
  (void)folder;
  return true;
#else
  namespace fs = std::filesystem;
  std::error_code failed;
  fs::path at = fs::absolute(FilesystemPath(folder.empty() ? "." : folder), failed);
  while (!fs::is_directory(at, failed) && at.has_relative_path()) at = at.parent_path();
  // A name found again under its other case, as the same file.
  auto foundInOtherCase = [&](const fs::path& entry) {
    std::string name = entry.filename().string();
    std::string other = OtherCase(name);
    return other != name && fs::equivalent(entry, entry.parent_path() / other, failed) && !failed;
  };
  for (fs::directory_iterator entry(at, failed), end; !failed && entry != end; entry.increment(failed)) {
    if (OtherCase(entry->path().filename().string()) != entry->path().filename().string()) {
      return foundInOtherCase(entry->path());
    }
  }
  // No name with a letter inside: the folder's own name in the folder above.
  return at.has_relative_path() && foundInOtherCase(at);
#endif
}

std::string ExtensionOf(const std::string& path) {
  std::string extension = NarrowPath(FilesystemPath(path).extension());
  for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::filesystem::path FilesystemPath(const std::string& path) {
#if defined(_WIN32)
  return WideFromUtf8(path);
#else
  return path;
#endif
}

std::string NarrowPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  return Utf8FromWide(path.native());
#else
  return path.native();
#endif
}

FILE* OpenFile(const std::string& path, const char* mode) {
#if defined(_WIN32)
  std::wstring wideMode(mode, mode + strlen(mode));
  return _wfopen(FilesystemPath(path).c_str(), wideMode.c_str());
#else
  return fopen(path.c_str(), mode);
#endif
}

bool RemoveFile(const std::string& path) {
#if defined(_WIN32)
  return DeleteFileW(FilesystemPath(path).c_str());
#else
  return unlink(path.c_str()) == 0;
#endif
}

bool MoveReplacing(const std::string& from, const std::string& to, std::string* error) {
  std::error_code failed;
  bool replacing = std::filesystem::exists(FilesystemPath(to), failed);
  // As for WriteWholeFile: the data on the disk before it takes an old file's place.
  FileHandle file;
  SystemError code = replacing ? OpenToFlush(from, &file) : 0;
  if (replacing && !code) {
    code = FlushToDisk(file);
    SystemError closed = CloseFile(file);
    if (!code) code = closed;
  }
  if (!code) code = MoveIntoPlace(from, to, replacing);
  if (code) {
    *error = "cannot put it in place: " + SystemErrorText(code);
    return false;
  }
  if (replacing) FlushFolderOf(to);
  return true;
}

std::string LastErrorText() { return SystemErrorText(LastSystemError()); }

std::string WhyFolderIsMissing(const std::string& path) {
  std::error_code failed;
  std::filesystem::path folder = std::filesystem::absolute(FilesystemPath(path), failed).parent_path();
  if (std::filesystem::is_directory(folder, failed)) return "";
  return "the folder " + NarrowPath(folder) + " does not exist";
}
