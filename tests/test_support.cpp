#include "test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include "bitmap_layout.h"
#include "bytes.h"

#if defined(_WIN32)
#include <direct.h>
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

std::string PluginPath(const char* name) {
  const char* variant = getenv(kPluginVariableName);
  bool plain = variant && strcmp(variant, "plain") == 0;
  return (ExecutableFolder() / PluginFileName(std::string(name) + (plain ? "_plain" : ""))).u8string();
}

LoadedPlugin LoadOrFail(const char* name) {
  LoadedPlugin plugin;
  std::string error;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one. After a failure the caller still gets `plugin`.
  EXPECT_TRUE(LoadPlugin(PluginPath(name), &plugin, &error)) << error;
  return plugin;
}

namespace {

// The process id keeps test programs running side by side apart, and the atomic counter separates
// names within one process, even across threads.
std::string UniqueName(const char* extension) {
  static std::atomic<unsigned> counter{0};
  return "pcxtest_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + extension;
}

}  // namespace

TempFile::TempFile() : path_(UniqueName(".pcx")) {}

TempFile::TempFile(const Bytes& contents) : path_(UniqueName(".pcx")) { WriteWholeFile(path(), contents); }

// For an object that was only a name, remove simply fails if nothing created the file, and the
// result is ignored.
TempFile::~TempFile() { remove(path_.c_str()); }

namespace {

bool MakeDirectory(const std::string& path) {
#if defined(_WIN32)
  return _mkdir(path.c_str()) == 0;
#else
  return mkdir(path.c_str(), 0777) == 0;
#endif
}

bool RemoveDirectory(const std::string& path) {
#if defined(_WIN32)
  return _rmdir(path.c_str()) == 0;
#else
  return rmdir(path.c_str()) == 0;
#endif
}

// Removes `path` and, when it is a folder, everything in it.
void RemoveTree(const std::string& path) {
  // POSIX remove also deletes an empty folder, so this may finish the job at once. Otherwise the
  // contents must go first, because a folder can only be removed when empty.
  if (remove(path.c_str()) == 0) return;
  // NOLINTNEXTLINE(performance-inefficient-string-concatenation): the second + appends to the first one's string
  for (const std::string& name : NamesIn(path)) RemoveTree(path + "/" + name);
  RemoveDirectory(path);
}

}  // namespace

TempDir::TempDir() : path_(UniqueName(".dir")) { EXPECT_TRUE(MakeDirectory(path_)) << path_; }

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::MakeFolder(const std::string& name) const {
  EXPECT_TRUE(MakeDirectory(File(name))) << name;
  return File(name);
}

std::vector<std::string> TempDir::Names() const { return NamesIn(path_); }

std::string FolderLeavingNoRoomForTemporaryNames(const TempDir& folder) {
  constexpr size_t kLength = 245;  // and a name of 17 bytes is more than 259
  std::string relative;
  while (folder.File(relative).size() < kLength) {
    relative += std::string(std::min<size_t>(200, kLength - folder.File(relative).size()), 'f');
    folder.MakeFolder(relative);
    relative += "/";
  }
  return folder.File(relative);
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
#if defined(_WIN32)
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "/*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
#else
  if (DIR* opened = opendir(folder.c_str())) {
    while (dirent* entry = readdir(opened)) names.push_back(entry->d_name);
    closedir(opened);
  }
#endif
  // Without this, RemoveTree would recurse into the folder itself and its parent.
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n == "." || n == ".."; }),
              names.end());
  // The system promises no useful order, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ToCodePage932(const std::string& utf8) {
#if defined(_WIN32)
  wchar_t wide[256];
  int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide, 256);
  char narrow[512];
  int length = WideCharToMultiByte(932, 0, wide, wideLength, narrow, sizeof narrow, nullptr, nullptr);
  // A failed conversion gives length 0 and so an empty string.
  return std::string(narrow, length > 0 ? length : 0);
#else
  iconv_t converter = iconv_open("CP932", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  // iconv takes a pointer to non-const input, hence the copy.
  std::string in = utf8;
  char out[512];
  char* inPointer = &in[0];
  char* outPointer = out;
  size_t inLeft = in.size(), outLeft = sizeof out;
  EXPECT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1));
  iconv_close(converter);
  // iconv has moved outPointer just past the last byte written, which marks the end of the result.
  return std::string(out, outPointer);
#endif
}

bool FileExists(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file) fclose(file);
  return file != nullptr;
}
Bytes ReadWholeFile(const char* path) {
  Bytes contents;
  FILE* file = fopen(path, "rb");
  // A file that cannot be opened and an empty one give the same result; FileExists tells them
  // apart.
  if (!file) return contents;
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) contents.insert(contents.end(), chunk, chunk + got);
  fclose(file);
  return contents;
}

void WriteWholeFile(const char* path, const Bytes& contents) {
  FILE* file = fopen(path, "wb");
  ASSERT_NE(file, nullptr) << path;
  if (!contents.empty()) {
    ASSERT_EQ(fwrite(contents.data(), 1, contents.size(), file), contents.size());
  }
  fclose(file);
}

// The tables and the record hold raw addresses of this object's own members, which is why it
// cannot be copied. Resizing the vector from rows() could move its storage and leave bitsTable_
// pointing at the old place.
HostPicture::HostPicture(const Bytes& pixels, uint32_t width, uint32_t height, const Bytes& palette, uint8_t fill)
    : bitmap_(HostBitmapHeader(width, height, palette)), rows_(BottomUpRows(pixels, width, height)) {
  uint8_t* header = &bitmap_[0];
  size_t stride = bmp::RowStride(width);
  for (size_t i = 0; i < rows_.size(); ++i) {
    // i % stride is the column within the row. With width 5 and a stride of 8, bytes 5 to 7, 13 to
    // 15 and so on take `fill`.
    if (i % stride >= width) rows_[i] = fill;
  }
  headerTable_[0] = reinterpret_cast<PluginWord>(header);
  // Each unused word gets its own nonzero value, so code that reads the wrong entry or field does
  // not find a harmless zero.
  headerTable_[1] = 0xDEAD0001;
  bitsTable_[0] = reinterpret_cast<PluginWord>(rows_.data());
  bitsTable_[1] = 0xDEAD0002;
  image_ = PluginImage{0xDEAD0003,
                       0xDEAD0004,
                       0xDEAD0005,
                       0xDEAD0006,
                       2,
                       reinterpret_cast<PluginWord>(headerTable_),
                       reinterpret_cast<PluginWord>(bitsTable_)};
}

// Tables and record are included as raw bytes, so a replaced pointer shows up as well as a changed
// pixel.
Bytes HostPicture::Snapshot() const {
  Bytes all = bitmap_;
  all.insert(all.end(), rows_.begin(), rows_.end());
  auto append = [&all](const void* start, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(start);
    all.insert(all.end(), bytes, bytes + size);
  };
  append(headerTable_, sizeof headerTable_);
  append(bitsTable_, sizeof bitsTable_);
  append(&image_, sizeof image_);
  return all;
}

Bytes BottomUpRows(const Bytes& pixels, uint32_t width, uint32_t height) {
  size_t stride = bmp::RowStride(width);
  Bytes rows(stride * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    // Row y lands at height - 1 - y: with height 3, the top row goes to offset 2 * stride and the
    // last to 0. Only `width` bytes are copied, leaving the rest of the stride zero.
    std::copy_n(pixels.begin() + ptrdiff_t(size_t{y} * width), width,
                rows.begin() + ptrdiff_t((height - 1 - y) * stride));
  }
  return rows;
}

GuardedImage FilledGuardedImage(PluginWord fill) {
  GuardedImage guarded;
  PluginWord* words = reinterpret_cast<PluginWord*>(&guarded);
  // Every word differs from its neighbours: a fill of 100 gives 100, 101, 102 and on, so a moved
  // word is noticed as well as an overwritten one.
  for (size_t i = 0; i < sizeof guarded / sizeof(PluginWord); ++i) words[i] = fill + i;
  return guarded;
}

// Only entry 0 of each table is followed. The pointers returned are borrowed, so they last no
// longer than the picture's memory.
Handed HandedOver(const PluginImage& image) {
  const PluginWord* headers = reinterpret_cast<const PluginWord*>(image.headerTable);
  const PluginWord* bits = reinterpret_cast<const PluginWord*>(image.bitsTable);
  return Handed{reinterpret_cast<const uint8_t*>(headers[0]), reinterpret_cast<const uint8_t*>(bits[0])};
}

Bytes DecodedRows(const PluginImage& image) {
  Handed handed = HandedOver(image);
  // The size comes from the decoded header, so a wrong width or height there also changes how many
  // bytes are copied.
  uint32_t width = Get32le(handed.block + bmp::biWidth);
  uint32_t height = Get32le(handed.block + bmp::biHeight);
  return Bytes(handed.rows, handed.rows + bmp::RowStride(width) * height);
}

#if defined(_WIN32)
int RunProgram(const std::string& commandLine, std::string* output) {
  std::string outputPath = UniqueName(".out");
  // The TRUE makes the file handle inheritable; together with the TRUE passed to CreateProcessA it
  // lets the child write to it.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE file = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = file;
  startup.hStdError = file;
  PROCESS_INFORMATION process = {};
  std::string line = commandLine;  // CreateProcessA may change its copy
  bool started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The child holds its own inherited handle, so this one can be closed whether or not the start
  // succeeded.
  CloseHandle(file);
  DWORD status = 0;
  if (started) {
    // The output is read only after the process ends, so that what it wrote is complete.
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  Bytes written = ReadWholeFile(outputPath.c_str());
  output->assign(written.begin(), written.end());
  remove(outputPath.c_str());
  return started ? static_cast<int>(status) : -1;
}
#endif

#if !defined(_WIN32)
uint64_t PeakMappedMemory() {
  unsigned long long kibibytes = 0;
  FILE* status = fopen("/proc/self/status", "r");
  EXPECT_NE(status, nullptr);
  char line[256];
  while (status && fgets(line, sizeof line, status)) {
    // sscanf returns 1 only on the line that starts with VmPeak and has a number. If none does,
    // the value stays 0 and the check below fails.
    if (sscanf(line, "VmPeak: %llu kB", &kibibytes) == 1) break;
  }
  if (status) fclose(status);
  EXPECT_GT(kibibytes, 0u);
  // The kernel's kB means 1024 bytes: 2048 kB becomes 2097152.
  return uint64_t{kibibytes} * 1024;
}
#endif
