#include "plugins/ansi_paths.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>

#include "files/file_io.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <stdio.h>
#include <windows.h>

#include <filesystem>

#include "files/wide_text.h"

namespace {

// The most bytes of a path that the plug-ins' A calls take, without the NUL.
constexpr size_t kLongestPath = MAX_PATH - 1;

// picsave writes "<path>.~TTTTTTTTA.tmp" first, and moves it to <path>.
constexpr size_t kPicsaveRoom = 15;

// kStandInPrefix, then the process, thread and attempt in hex, as in
// "pcxconv-00000a1c0000002f3.tmp": names of one length, which no other call or
// process makes at the same time.
constexpr size_t kStandInNameLength = 8 + 8 + 8 + 1 + 4;
constexpr unsigned kStandInAttempts = 16;

std::wstring Widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The path as the plug-ins would take it: when relative, the A calls resolve it
// against the current folder within the same limit.
std::wstring FullPath(const std::string& path) {
  std::wstring given = FilesystemPath(path).native();
  DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  DWORD length = size ? GetFullPathNameW(given.c_str(), size, &full[0], nullptr) : 0;
  if (length == 0 || length >= size) return given;
  full.resize(length);
  return full;
}

// The folder part of a full path, with its separator.
std::wstring FolderOf(const std::wstring& full) { return std::filesystem::path(full).remove_filename().native(); }

bool ShortName(const std::wstring& path, std::wstring* shortName) {
  DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  std::wstring name(size, L'\0');
  DWORD length = size ? GetShortPathNameW(path.c_str(), &name[0], size) : 0;
  if (length == 0 || length >= size) return false;
  name.resize(length);
  *shortName = name;
  return true;
}

// `path` in the ANSI code page, exactly, with `room` bytes to spare.
bool Fits(const std::wstring& path, size_t room, std::string* ansi) {
  std::string narrow;
  if (!ToCodePageExactly(path, GetACP(), &narrow) || narrow.size() + room > kLongestPath) return false;
  *ansi = narrow;
  return true;
}

// A folder (with its separator) in the ANSI code page: its own name, else its
// short name.
bool AnsiFolder(const std::wstring& folder, std::string* ansi) {
  std::wstring shortName;
  if (Fits(folder, 0, ansi)) return true;
  if (!ShortName(folder, &shortName) || !Fits(shortName, 0, ansi)) return false;
  if (ansi->back() != '\\') *ansi += '\\';
  return true;
}

// Makes a new empty file in `folder` (with its separator) and gives its name.
bool MakeUniqueFile(const std::wstring& folder, std::string* name) {
  for (unsigned attempt = 0; attempt < kStandInAttempts; ++attempt) {
    char text[kStandInNameLength + 1];
    snprintf(text, sizeof text, "%s%08lx%08lx%x.tmp", kStandInPrefix, GetCurrentProcessId(), GetCurrentThreadId(),
             attempt);
    HANDLE file = CreateFileW((folder + Widened(text)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      *name = text;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

// A stand-in in `folder` (with its separator) whose ANSI path leaves `room` bytes.
bool MakeStandIn(const std::wstring& folder, size_t room, HandedPath* plugin) {
  std::string ansiFolder, name;
  if (folder.empty() || !AnsiFolder(folder, &ansiFolder) ||
      ansiFolder.size() + kStandInNameLength + room > kLongestPath || !MakeUniqueFile(folder, &name)) {
    return false;
  }
  plugin->ansi = ansiFolder + name;
  plugin->made = Utf8FromWide(folder + Widened(name));
  return true;
}

// With its separator; empty when there is none.
std::wstring TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  return length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : L"";
}

std::string WhyNoStandIn(const std::wstring& full, const char* pluginName, const char* tried) {
  std::string ansi;
  std::string why =
      ToCodePageExactly(full, GetACP(), &ansi)
          ? "its path is longer than the " + std::to_string(kLongestPath) + " bytes that " + pluginName + " takes"
          : std::string(pluginName) + " takes paths in the ANSI code page (" + std::to_string(GetACP()) +
                "), which cannot write this one";
  return why + ", and " + tried;
}

}  // namespace

bool ToCodePageExactly(const std::wstring& wide, unsigned codePage, std::string* narrow) {
  if (wide.empty()) {
    narrow->clear();
    return true;
  }
  // Code page 65001 takes neither the flag nor a default character: it fails
  // instead where it cannot write a unit.
  bool utf8 = codePage == CP_UTF8;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultAddress = utf8 ? nullptr : &usedDefault;
  int size = static_cast<int>(wide.size());
  int length = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, usedDefaultAddress);
  if (length <= 0 || usedDefault) return false;
  std::string converted(length, '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), size, &converted[0], length, nullptr, usedDefaultAddress);
  // CreateFileA turns it back into UTF-16: that must be the name as it was.
  std::wstring back(converted.size(), L'\0');
  int backLength = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, converted.data(), length, &back[0], length);
  back.resize(backLength > 0 ? backLength : 0);
  if (usedDefault || back != wide) return false;
  *narrow = converted;
  return true;
}

bool PathForReading(const std::string& path, HandedPath* plugin, std::string* error) {
  *plugin = HandedPath{};
  std::wstring full = FullPath(path);
  std::wstring shortName;
  if (Fits(full, 0, &plugin->ansi) || (ShortName(full, &shortName) && Fits(shortName, 0, &plugin->ansi))) return true;
  if (MakeStandIn(TemporaryFolder(), 0, plugin)) {
    plugin->inTemporary = true;
    // A copy of a read-only file is read-only too, and could not be removed.
    std::wstring copy = FilesystemPath(plugin->made).native();
    if (CopyFileW(full.c_str(), copy.c_str(), FALSE) && SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL)) {
      return true;
    }
    FinishReading(*plugin);
    *plugin = HandedPath{};
  }
  *error = WhyNoStandIn(full, "picload",
                        "it has no short name that would do, nor could a copy be made in the temporary folder");
  return false;
}

void FinishReading(const HandedPath& plugin) {
  if (!plugin.made.empty()) RemoveFile(plugin.made);
}

bool PathForWriting(const std::string& path, HandedPath* plugin, std::string* error) {
  *plugin = HandedPath{};
  std::wstring full = FullPath(path);
  if (Fits(full, kPicsaveRoom, &plugin->ansi) || MakeStandIn(FolderOf(full), kPicsaveRoom, plugin)) return true;
  // What picsave writes in the temporary folder could not be put in place.
  *error = WhyFolderIsMissing(path);
  if (!error->empty()) return false;
  plugin->inTemporary = MakeStandIn(TemporaryFolder(), kPicsaveRoom, plugin);
  if (plugin->inTemporary) return true;
  *error = WhyNoStandIn(full, "picsave",
                        "its folder has no short name that would do, nor could a file be made in the temporary folder");
  return false;
}

bool FinishWriting(const std::string& path, const HandedPath& plugin, bool written, std::string* error) {
  if (plugin.made.empty()) return written;
  std::string from = plugin.made;
  std::string beside;
  bool moved = written;
  if (moved && plugin.inTemporary) {
    // Into the target's folder first (copied, when that is on another volume), so
    // that the target is replaced at once, by a move.
    std::wstring folder = FolderOf(FullPath(path));
    std::string name;
    moved = MakeUniqueFile(folder, &name);
    if (moved) beside = Utf8FromWide(folder + Widened(name));
    moved = moved && MoveFileExW(FilesystemPath(from).c_str(), FilesystemPath(beside).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    if (moved) from = beside;
    if (!moved) *error = "cannot put it in place: " + LastErrorText();
  }
  moved = moved && MoveReplacing(from, path, error);
  if (!moved) {
    RemoveFile(plugin.made);
    if (!beside.empty()) RemoveFile(beside);
  }
  return moved;
}

#else

bool PathForReading(const std::string& path, HandedPath* plugin, std::string*) {
  *plugin = HandedPath{path, "", false};
  return true;
}

void FinishReading(const HandedPath&) {}

bool PathForWriting(const std::string& path, HandedPath* plugin, std::string*) {
  *plugin = HandedPath{path, "", false};
  return true;
}

bool FinishWriting(const std::string&, const HandedPath&, bool written, std::string*) { return written; }

#endif

bool IsStandInName(const std::string& name) {
  constexpr const char* kExtension = ".tmp";
  std::string ofTemporary = OutputNameOfTemporary(name);
  const std::string& standIn = ofTemporary.empty() ? name : ofTemporary;
  size_t prefix = strlen(kStandInPrefix), extension = strlen(kExtension);
  if (standIn.size() <= prefix + extension || standIn.compare(0, prefix, kStandInPrefix) != 0 ||
      standIn.compare(standIn.size() - extension, extension, kExtension) != 0) {
    return false;
  }
  return std::all_of(standIn.begin() + prefix, standIn.end() - extension,
                     [](char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; });
}
