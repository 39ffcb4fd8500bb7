// What the plug-ins are handed on Windows: ANSI paths that name exactly the file
// meant, or stand-ins that do.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "files/file_io.h"
#include "files/system.h"
#include "files/wide_text.h"
#include "plugins/ansi_paths.h"
#include "temporary_name.h"

namespace {

// The most bytes of a path that the plug-ins' A calls take, without the NUL.
constexpr size_t kLongestPath = MAX_PATH - 1;

// The path as the plug-ins would take it: when relative, the A calls resolve it
// against the current folder within the same limit.
std::wstring FullPath(const Path& path) {
  const std::wstring& given = path.native();
  DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  DWORD length = size ? GetFullPathNameW(given.c_str(), size, &full[0], nullptr) : 0;
  if (length == 0 || length >= size) return given;
  full.resize(length);
  return full;
}

// The folder part of a full path, with its separator.
std::wstring FolderOf(const std::wstring& full) { return Path(full).remove_filename().native(); }

bool ShortName(const std::wstring& path, std::wstring* shortName) {
  DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  std::wstring name(size, L'\0');
  DWORD length = size ? GetShortPathNameW(path.c_str(), &name[0], size) : 0;
  if (length == 0 || length >= size) return false;
  name.resize(length);
  *shortName = name;
  return true;
}

// `path` in the ANSI code page, exactly, within the plug-ins' limit.
bool Fits(const std::wstring& path, std::string* ansi) {
  std::string narrow;
  if (!ToCodePageExactly(path, GetACP(), &narrow) || narrow.size() > kLongestPath) return false;
  *ansi = narrow;
  return true;
}

// A folder (with its separator) in the ANSI code page: its own name, else its
// short name.
bool AnsiFolder(const std::wstring& folder, std::string* ansi) {
  std::wstring shortName;
  if (Fits(folder, ansi)) return true;
  if (!ShortName(folder, &shortName) || !Fits(shortName, ansi)) return false;
  if (ansi->back() != '\\') *ansi += '\\';
  return true;
}

// A stand-in in `folder` (with its separator) that picsave can be handed.
bool StandInIn(const std::wstring& folder, HandedPath* plugin) {
  std::string ansiFolder;
  Path standIn;
  std::error_code failed;
  if (folder.empty() || !std::filesystem::is_directory(folder, failed) || !AnsiFolder(folder, &ansiFolder) ||
      ansiFolder.size() + temporary::kNameLength > kLongestPath || !NameStandIn(Path(folder), &standIn)) {
    return false;
  }
  plugin->ansi = ansiFolder + Utf8FromWide(standIn.filename().native());  // ASCII
  plugin->made = standIn;
  return true;
}

// With its separator; empty when there is none.
std::wstring TemporaryFolder() {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  return length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : L"";
}

// Makes a new empty file in `folder` under a stand-in's name; false when none can
// be made.
bool MakeStandIn(const std::wstring& folder, Path* made) {
  for (uint32_t attempt = 0; attempt < temporary::kAttempts; ++attempt) {
    if (!NameStandIn(Path(folder), made)) return false;
    FileHandle file;
    SystemError code = CreateNewFile(*made, &file);
    if (!code) {
      CloseFile(file);
      return true;
    }
    if (!AlreadyExists(code)) return false;
  }
  return false;
}

Failure NoStandIn(const std::wstring& full, const char* pluginName, const char* tried) {
  std::string ansi;
  std::string why =
      ToCodePageExactly(full, GetACP(), &ansi)
          ? "its path is longer than the " + std::to_string(kLongestPath) + " bytes that " + pluginName + " takes"
          : std::string(pluginName) + " takes paths in the ANSI code page (" + std::to_string(GetACP()) +
                "), which cannot write this one";
  return {FailureKind::InputOutput, why + ", and " + tried};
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

bool PathForReading(const Path& path, HandedPath* plugin, Failure* failure) {
  *plugin = HandedPath{};
  std::wstring full = FullPath(path);
  std::wstring shortName;
  if (Fits(full, &plugin->ansi) || (ShortName(full, &shortName) && Fits(shortName, &plugin->ansi))) return true;
  std::string ansiFolder;
  std::wstring temporaryFolder = TemporaryFolder();
  if (AnsiFolder(temporaryFolder, &ansiFolder) && MakeStandIn(temporaryFolder, &plugin->made)) {
    plugin->inTemporary = true;
    plugin->ansi = ansiFolder + Utf8FromWide(plugin->made.filename().native());
    // A copy of a read-only file is read-only too, and could not be removed.
    if (CopyFileW(full.c_str(), plugin->made.c_str(), FALSE) &&
        SetFileAttributesW(plugin->made.c_str(), FILE_ATTRIBUTE_NORMAL)) {
      return true;
    }
    FinishReading(*plugin);
    *plugin = HandedPath{};
  }
  *failure = NoStandIn(full, "picload",
                       "it has no short name that would do, nor could a copy be made in the temporary folder");
  return false;
}

void FinishReading(const HandedPath& plugin) {
  if (!plugin.made.empty()) RemoveFile(plugin.made);
}

bool PathForWriting(const Path& path, HandedPath* plugin, Failure* failure) {
  *plugin = HandedPath{};
  std::wstring full = FullPath(path);
  if (StandInIn(FolderOf(full), plugin)) return true;
  // What picsave writes in the temporary folder could not be put in place.
  std::string missing = WhyFolderIsMissing(path);
  if (!missing.empty()) {
    *failure = {FailureKind::InputOutput, missing};
    return false;
  }
  plugin->inTemporary = StandInIn(TemporaryFolder(), plugin);
  if (plugin->inTemporary) return true;
  *failure = NoStandIn(full, "picsave",
                       "its folder has no short name that would do, nor could a file be named in the temporary folder");
  return false;
}

bool FinishWriting(const Path& path, const HandedPath& plugin, bool written, const Placement& placement,
                   Failure* failure) {
  Path from = plugin.made;
  Path beside;
  bool moved = written;
  if (moved && plugin.inTemporary) {
    // Into the target's folder first (copied, when that is on another volume), so
    // that the target is replaced at once, by a move.
    moved = MakeStandIn(FolderOf(FullPath(path)), &beside) &&
            MoveFileExW(from.c_str(), beside.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    if (moved) from = beside;
    if (!moved) *failure = {FailureKind::InputOutput, "cannot put it in place: " + SystemErrorText(LastSystemError())};
  }
  moved = moved && MoveWholeFile(from, path, placement, failure);
  if (!moved) {
    RemoveFile(plugin.made);
    if (!beside.empty()) RemoveFile(beside);
  }
  return moved;
}
