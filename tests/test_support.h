// Fixtures and host-side helpers shared by the tests.
#pragma once

#include <stdint.h>

#include <string>

#include "pcx_fixtures.h"
#include "plugin.h"
#include "plugins/plugin_loader.h"

// The path of a built plug-in ("picload", "picsave"), next to the test program:
// the build whose calls take the plain loops when PCX_TEST_PLUGINS is "plain".
constexpr const char* kPluginVariableName = "PCX_TEST_PLUGINS";
std::string PluginPath(const char* name);

// Loads a plug-in for a whole test program; fails the test when it cannot.
LoadedPlugin LoadOrFail(const char* name);

// A file that exists for the lifetime of the object, with a name of its own.
class TempFile {
 public:
  explicit TempFile(const Bytes& contents);
  TempFile();  // a name only, no file
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// A folder with a name of its own for the lifetime of the object; whatever is in it
// goes with it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const;        // the path of a file in the folder
  std::string MakeFolder(const std::string& name) const;  // an empty folder in the folder
  std::vector<std::string> Names() const;                 // what the folder holds: NamesIn(folder)

 private:
  std::string path_;
};

// A folder in `folder` (with its separator) whose path leaves no room for the name
// of a temporary file within the 259 bytes that the plug-ins take, though a short
// name in it fits: nested folders of long names.
std::string FolderLeavingNoRoomForTemporaryNames(const TempDir& folder);

// The names of what `folder` holds, sorted, without "." and "..".
std::vector<std::string> NamesIn(const std::string& folder);

// Code page 932 bytes of a UTF-8 text, by the platform's own converter.
std::string ToCodePage932(const std::string& utf8);

// Contents of a file; empty when it cannot be read.
Bytes ReadWholeFile(const char* path);
bool FileExists(const char* path);
void WriteWholeFile(const char* path, const Bytes& contents);

// A host's 8-bit picture as a host lays it out: header with the palette right after
// it, bottom-up rows of stride S whose fill bytes hold `fill`, two-entry tables and
// a record that names them. Built from top-down pixels and a palette of 768 bytes
// (red, green, blue per entry); rgbReserved and the unused words hold junk.
class HostPicture {
 public:
  HostPicture(const Bytes& pixels, uint32_t width, uint32_t height, const Bytes& palette, uint8_t fill = 0xEE);
  HostPicture(const HostPicture&) = delete;
  HostPicture& operator=(const HostPicture&) = delete;
  uint8_t* header() { return &bitmap_[0]; }  // 40 bytes, then 1024 of palette
  Bytes& rows() { return rows_; }
  PluginImage* record() { return &image_; }
  // Every byte of the host's that an encode may see, to compare before and after.
  Bytes Snapshot() const;

 private:
  Bytes bitmap_;
  Bytes rows_;
  PluginWord headerTable_[2];
  PluginWord bitsTable_[2];
  PluginImage image_;
};

// Bottom-up rows of stride S with zero fill bytes, as a decode hands them over.
Bytes BottomUpRows(const Bytes& pixels, uint32_t width, uint32_t height);

// The host's record with words before and after it, to see that none is touched.
struct GuardedImage {
  PluginWord before;
  PluginImage image;
  PluginWord after[2];
};
GuardedImage FilledGuardedImage(PluginWord fill);

// What a successful decode handed over, read back through the record.
struct Handed {
  const uint8_t* block;  // header, palette, rows
  const uint8_t* rows;
};
Handed HandedOver(const PluginImage& image);

// The rows of a decoded picture as the host sees them: H rows of S bytes.
Bytes DecodedRows(const PluginImage& image);

#if defined(_WIN32)
// Runs `commandLine` (in the ANSI code page) and waits for it to end. Returns its
// exit status, or -1 when it cannot be started, with what it wrote to standard
// output and standard error in *output.
int RunProgram(const std::string& commandLine, std::string* output);
#endif

#if !defined(_WIN32)
// The most memory the process has ever had mapped, in bytes (Wine keeps no such
// figure for Windows programs).
uint64_t PeakMappedMemory();
#endif
