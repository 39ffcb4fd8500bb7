// What the fuzz targets share: the file they hand to the plug-ins, the plug-ins
// themselves, and a way to stop with a message that libFuzzer records as a crash.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "plugins/plugin_loader.h"

// A file in memory (memfd) under a path that the plug-ins open like any other.
struct MemoryFile {
  int descriptor;
  std::string path;
};
MemoryFile CreateMemoryFile();
void ReplaceContents(const MemoryFile& file, const uint8_t* data, size_t size);

// The whole contents of a file; empty when there is none.
std::vector<uint8_t> ReadContents(const std::string& path);

// Loads the plug-in built next to the fuzz target, or aborts.
LoadedPlugin LoadPluginOrAbort(const char* name);

// Reports a broken promise of a plug-in and aborts, so that the input is kept.
[[noreturn]] void Fail(const char* what);
inline void Check(bool condition, const char* what) {
  if (!condition) Fail(what);
}

// The exact size of a block from malloc; sanitizer builds know it.
size_t AllocatedSize(const void* block);
