// The file calls on Windows: every file opened, made, moved and removed by its
// UTF-16 name, whatever the ANSI code page.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include "files/failure.h"
#include "files/system.h"
#include "files/wide_text.h"

namespace {

// Windows' codes for what the tool's words say.
struct WindowsErrorMeaning {
  DWORD code;
  int errorNumber;
};
// SystemErrorText looks codes up here so that both systems share ErrorNumberText's words; several
// codes may lead to one errno value, as a sharing and a lock violation both read as EBUSY.
constexpr WindowsErrorMeaning kWindowsErrors[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},   {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_DISK_FULL, ENOSPC},      {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_WRITE_PROTECT, EROFS},   {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},  {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DIRECTORY, ENOTDIR},     {ERROR_CRC, EIO},
    {ERROR_FILE_EXISTS, EEXIST},    {ERROR_ALREADY_EXISTS, EEXIST},
};

HANDLE HandleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// The thread's last error is overwritten by later calls, so this must wrap the system call
// directly, with nothing between.
SystemError Result(BOOL ok) { return ok ? 0 : static_cast<SystemError>(GetLastError()); }

// Symbolic links, junctions and mount points are name surrogates; other reparse
// points (files held in the cloud, deduplicated ones) are the files themselves.
// Wine marks a symbolic link as a reparse point without a tag.
bool IsNameSurrogate(const WIN32_FIND_DATAW& found) {
  // dwReserved0 holds a reparse tag only when the attribute is set, so the attribute has to be
  // tested first; an ordinary file's zero there means nothing.
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (IsReparseTagNameSurrogate(found.dwReserved0) || found.dwReserved0 == 0);
}

}  // namespace

Path PathOfText(const std::string& text) { return Path(WideFromUtf8(text)); }

// make_preferred changes the path it is called on, hence the copy.
std::string PathText(const Path& path) { return Utf8FromWide(Path(path).make_preferred().native()); }

std::string CaseFolded(const Path& path) {
  // As NTFS compares names: each character in upper case, whatever the locale.
  const std::wstring& wide = path.native();
  int size = static_cast<int>(wide.size());
  std::wstring folded(wide.size(), L'\0');
  // This mapping keeps the length, so any other result is a failure and the name is used unfolded.
  // An empty path gives 0 for a size of 0 and stays empty.
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, &folded[0], size) != size) folded = wide;
  return Utf8FromWide(folded);
}

std::string SystemErrorText(SystemError code) {
  for (const WindowsErrorMeaning& meaning : kWindowsErrors) {
    if (meaning.code == static_cast<DWORD>(code)) return ErrorNumberText(meaning.errorNumber);
  }
  // Unsigned, as Windows numbers its codes: 1223, which the table lacks, gives "Windows error
  // 1223".
  return "Windows error " + std::to_string(static_cast<DWORD>(code));
}

// CreateFileW with CREATE_NEW reports the first code, MoveFileExW without its replace flag the
// second.
bool AlreadyExists(SystemError code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

SystemError LastSystemError() { return static_cast<SystemError>(GetLastError()); }

Path EnvironmentPath(const char* variable) {
  const wchar_t* value = _wgetenv(WideFromUtf8(variable).c_str());
  return value ? Path(value) : Path();
}

uint32_t ThreadNumber() { return GetCurrentThreadId(); }

FILE* OpenToRead(const Path& path) { return _wfopen(path.c_str(), L"rb"); }

void MakeBinary(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

SystemError CreateNewFile(const Path& path, FileHandle* file) {
  // CREATE_NEW checks and creates in one step, so two writers can never both get the name. Sharing
  // mode 0 keeps others from opening the file until it is closed.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  *file = reinterpret_cast<FileHandle>(handle);
  return Result(handle != INVALID_HANDLE_VALUE);
}

SystemError OpenToFlush(const Path& path, FileHandle* file) {
  // Nothing is written here, but FlushFileBuffers and SetFileTime need a handle with write access.
  // A program that has the file open for writing makes this fail with a sharing violation.
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  *file = reinterpret_cast<FileHandle>(handle);
  return Result(handle != INVALID_HANDLE_VALUE);
}

SystemError WriteAll(FileHandle file, const uint8_t* data, size_t size) {
  while (size > 0) {
    // WriteFile counts in a DWORD, so larger data goes in parts of at most 1 GiB: 2.5 GiB takes at
    // least three calls, of 1, 1 and 0.5 GiB.
    DWORD part = size < (DWORD{1} << 30) ? static_cast<DWORD>(size) : DWORD{1} << 30;
    DWORD written = 0;
    if (!WriteFile(HandleOf(file), data, part, &written, nullptr)) return LastSystemError();
    // Success with nothing written would repeat this loop forever, so it ends as a full disk.
    if (written == 0) return ERROR_DISK_FULL;
    data += written;
    size -= written;
  }
  return 0;
}

SystemError FlushToDisk(FileHandle file) { return Result(FlushFileBuffers(HandleOf(file))); }

SystemError CloseFile(FileHandle file) { return Result(CloseHandle(HandleOf(file))); }

bool RemoveFile(const Path& path) { return DeleteFileW(path.c_str()); }

SystemError MoveIntoPlace(const Path& from, const Path& to, bool replace, bool durably) {
  // MOVEFILE_COPY_ALLOWED is left out: a move to another volume fails instead of becoming a copy,
  // which could be seen half done.
  DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | (durably ? MOVEFILE_WRITE_THROUGH : 0);
  return Result(MoveFileExW(from.c_str(), to.c_str(), flags));
}

const int64_t kTimeStepsPerSecond = 10000000;

bool LastChangeTime(const Path& path, int64_t* time) {
  // Asking for attributes only, and sharing everything, lets this succeed while another program
  // has the file open. The reparse flag opens a link itself, not its target.
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO facts;
  bool known = GetFileInformationByHandleEx(file, FileBasicInfo, &facts, sizeof facts);
  CloseHandle(file);
  if (known) *time = facts.ChangeTime.QuadPart;
  return known;
}

SystemError SetLastWriteTime(FileHandle file, int64_t time) {
  // Splits the count into the halves that LastWriteTime joins: 0x100000002 becomes low 2, high 1.
  // The null arguments below leave the times of creation and last access alone.
  FILETIME written{static_cast<DWORD>(time), static_cast<DWORD>(static_cast<uint64_t>(time) >> 32)};
  return Result(SetFileTime(HandleOf(file), nullptr, nullptr, &written));
}

void CarryPermissions(const Path&, FileHandle) {}

bool IsReadOnly(const Path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would pass
  // for read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool IsLink(const Path& path) {
  WIN32_FIND_DATAW found;
  // The search returns the entry itself along with its reparse tag, which GetFileAttributesW does
  // not give.
  HANDLE search = FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return IsNameSurrogate(found);
}

bool LastWriteTime(const Path& path, int64_t* time) {
  // libstdc++ on Windows gives whole seconds; a file written within the second of
  // its input would seem as old.
  WIN32_FILE_ATTRIBUTE_DATA facts;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) return false;
  *time =
      static_cast<int64_t>(uint64_t{facts.ftLastWriteTime.dwHighDateTime} << 32 | facts.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool DiskLacksSpace(const Path& path, uint64_t bytes) {
  // Not std::filesystem::space: libstdc++ on Windows takes 0 bytes free for
  // "unknown", so a full disk would never show.
  std::error_code failed;
  // The folder is asked about, since the file itself may not exist yet.
  Path folder = std::filesystem::absolute(path, failed).parent_path();
  ULARGE_INTEGER available;
  // The count is what this user may still take, quotas included. When it cannot be had the answer
  // is false, and WriteWholeFile then words the write's own error.
  return !failed && GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) && available.QuadPart < bytes;
}

SystemError ListFolder(const Path& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  // libstdc++'s folder iterator on Windows does not tell links from what they
  // lead to; the attributes and reparse tag of each entry do.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return LastSystemError();
  do {
    std::wstring name = found.cFileName;
    // In a do-while loop, continue still runs the condition, so FindNextFileW moves on to the next
    // entry.
    if (name == L"." || name == L"..") continue;
    bool folderEntry = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    EntryKind kind = IsNameSurrogate(found) ? (folderEntry ? EntryKind::FolderLink : EntryKind::FileLink)
                                            : (folderEntry ? EntryKind::Folder : EntryKind::File);
    entries->push_back({Path(name), kind});
  } while (FindNextFileW(search, &found));
  // FindNextFileW returns false at the end and on an error alike, and only this code tells them
  // apart. It is taken before FindClose can change it; after an error, the entries found so far
  // stay in the list.
  DWORD code = GetLastError();
  FindClose(search);
  return code == ERROR_NO_MORE_FILES ? 0 : static_cast<SystemError>(code);
}

uint64_t FreeMemory() {
  MEMORYSTATUSEX status = {};
  // The call fails unless the structure's size is filled in first.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  // With 8 GiB of memory free but 1.5 GiB of address space left, the answer is 1.5 GiB.
  return status.ullAvailPhys < status.ullAvailVirtual ? status.ullAvailPhys : status.ullAvailVirtual;
}

bool FolderIgnoresCase(const Path&) { return true; }
