// Fixtures and host-side helpers shared by the tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pcx_fixtures.h"
#include "plugin.h"
#include "plugin_loader.h"

// The path of a built plug-in ("picload", "picsave"), next to the test program.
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

Bytes ReadWholeFile(const char* path);
void WriteWholeFile(const char* path, const Bytes& contents);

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
