/*
 * Reads and writes whole files through the C library and turns failures into text for the user. A
 * write goes to a partial file beside the target, which FinishPartial then moves into place or
 * deletes. Paths travel as narrow strings, taken as UTF-8 on Windows, and FilesystemPath widens
 * them there for each system call.
 */
#include "file_io.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "wide_text.h"
#else
#include <unistd.h>
#endif

// A used-up quota (EDQUOT, where the system has it) reads the same as a full disk.
std::string FileErrorText(int errorNumber) {
  if (errorNumber == ENOSPC
#ifdef EDQUOT
      || errorNumber == EDQUOT
#endif
  ) {
    return "the disk is full";
  }
  return strerror(errorNumber);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* contents, std::string* error) {
  FILE* file = OpenFile(path, "rb");
  if (!file) {
    *error = "cannot open it: " + FileErrorText(errno);
    return false;
  }
  contents->clear();
  uint8_t chunk[64 * 1024];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) contents->insert(contents->end(), chunk, chunk + got);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  // After an error `contents` keeps what was read so far.
  bool ok = !ferror(file);
  if (!ok) *error = "cannot read it: " + FileErrorText(errno);
  fclose(file);
  return ok;
}

// The suffix is added to the whole name (a.png gives a.png.part), so the partial file lies in the
// target's folder and the move stays on one disk.
std::string PartialPath(const std::string& path) { return path + ".part"; }

// With `written` false the caller has already set *error, and only the clean-up is left to do.
bool FinishPartial(const std::string& path, bool written, std::string* error) {
  bool moved = written && MoveReplacing(PartialPath(path), path, error);
  if (!moved) RemoveFile(PartialPath(path));
  return moved;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& contents, std::string* error) {
  FILE* file = OpenFile(PartialPath(path), "wb");
  if (!file) {
    *error = "cannot create it: " + FileErrorText(errno);
    return false;
  }
  bool ok = fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  // Kept now, because fclose may change errno.
  int writeError = errno;
  // Closing flushes the last buffer, which may be the write that fails.
  if (fclose(file) != 0 && ok) {
    // Reached only if fwrite had succeeded, so the first failure is the one reported.
    ok = false;
    writeError = errno;
  }
  // Not every C library reports a full disk as ENOSPC (Wine's says EINVAL).
  if (!ok) {
    *error = "cannot write it: " +
             (DiskLacksSpace(path, contents.size()) ? std::string("the disk is full") : FileErrorText(writeError));
  }
  // The partial file goes only after DiskLacksSpace has looked: deleting it sooner would free its
  // space and hide a full disk.
  return FinishPartial(path, ok, error);
}

bool DiskLacksSpace(const std::string& path, uint64_t bytes) {
  std::error_code failed;
  // Made absolute first, since a bare name such as out.png has no parent folder to ask about.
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

// Returns "" when the folder is there. A plain file in its place counts as missing.
std::string WhyFolderIsMissing(const std::string& path) {
  std::error_code failed;
  std::filesystem::path folder = std::filesystem::absolute(FilesystemPath(path), failed).parent_path();
  if (std::filesystem::is_directory(folder, failed)) return "";
  return "the folder " + NarrowPath(folder) + " does not exist";
}

std::string ExtensionOf(const std::string& path) {
  std::string extension = NarrowPath(FilesystemPath(path).extension());
  // The cast matters: tolower is undefined for negative values, which bytes above 127 can be as
  // plain char.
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
  // Widened character by character, which is enough for the ASCII letters of a mode.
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
#if defined(_WIN32)
  bool moved = MoveFileExW(FilesystemPath(from).c_str(), FilesystemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING);
#else
  bool moved = rename(from.c_str(), to.c_str()) == 0;
#endif
  // LastErrorText reads the error of the latest system call, so nothing may come between the move
  // and this line.
  if (!moved) *error = "cannot put it in place: " + LastErrorText();
  return moved;
}

std::string ErrorText(const std::error_code& error) {
  // Maps a system's own code to its errno equivalent where there is one, so that both get the same
  // words; other codes show as a number.
  std::error_condition condition = error.default_error_condition();
  if (condition.category() == std::generic_category()) return FileErrorText(condition.value());
  return "error " + std::to_string(error.value());
}

std::string LastErrorText() {
#if defined(_WIN32)
  return ErrorText(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
#else
  return FileErrorText(errno);
#endif
}
