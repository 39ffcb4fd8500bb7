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
#endif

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
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    *error = "cannot open it: " + FileErrorText(errno);
    return false;
  }
  contents->clear();
  uint8_t chunk[64 * 1024];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) contents->insert(contents->end(), chunk, chunk + got);
  bool ok = !ferror(file);
  if (!ok) *error = "cannot read it: " + FileErrorText(errno);
  fclose(file);
  return ok;
}

std::string PartialPath(const std::string& path) { return path + ".part"; }

bool FinishPartial(const std::string& path, bool written, std::string* error) {
  std::error_code failed;
  if (written) std::filesystem::rename(FilesystemPath(PartialPath(path)), FilesystemPath(path), failed);
  if (written && failed) *error = "cannot put it in place: " + failed.message();
  if (!written || failed) remove(PartialPath(path).c_str());
  return written && !failed;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& contents, std::string* error) {
  FILE* file = fopen(PartialPath(path).c_str(), "wb");
  if (!file) {
    *error = "cannot create it: " + FileErrorText(errno);
    return false;
  }
  bool ok = fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  int writeError = errno;
  // Closing flushes the last buffer, which may be the write that fails.
  if (fclose(file) != 0 && ok) {
    ok = false;
    writeError = errno;
  }
  // Not every C library reports a full disk as ENOSPC (Wine's says EINVAL).
  if (!ok) {
    *error = "cannot write it: " +
             (DiskLacksSpace(path, contents.size()) ? std::string("the disk is full") : FileErrorText(writeError));
  }
  return FinishPartial(path, ok, error);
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

std::string ExtensionOf(const std::string& path) {
  std::string extension = NarrowPath(FilesystemPath(path).extension());
  for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::filesystem::path FilesystemPath(const std::string& path) {
#if defined(_WIN32)
  std::wstring wide(path.size(), L'\0');  // never more UTF-16 units than bytes
  int length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &wide[0],
                                   static_cast<int>(wide.size()));
  wide.resize(length > 0 ? length : 0);
  return wide;
#else
  return path;
#endif
}

std::string NarrowPath(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::wstring& wide = path.native();
  int size = static_cast<int>(wide.size());
  int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(length > 0 ? length : 0, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, &narrow[0], length, nullptr, nullptr);
  return narrow;
#else
  return path.string();
#endif
}
