// How a host finds and loads the plug-ins: by file name, then each export by name
// (or, on Windows, by ordinal). Shared by the tests and the command-line host; one
// variant per system (plugin_loader_posix.cpp, plugin_loader_windows.cpp).
#pragma once

#include <filesystem>
#include <string>

#include "plugin.h"

struct LoadedPlugin {
  void* library = nullptr;
  DPGetInfoFunction getInfo = nullptr;
  DPDecodeFunction decode = nullptr;  // picload only
  DPEncodeFunction encode = nullptr;  // picsave only
};

// "picload" -> "picload.dll" on Windows, "libpicload.so" elsewhere.
std::string PluginFileName(const std::string& name);

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

// Loads the library at `path` and looks up _DPGetInfo (which it must have) and the
// codec exports (null where absent). On failure returns false with the reason in
// *error, in words that follow the path, and nothing loaded.
bool LoadPlugin(const std::filesystem::path& path, LoadedPlugin* plugin, std::string* error);
void UnloadPlugin(LoadedPlugin* plugin);

// The system's loader: the library, or null with the system's code for why in
// *code (0 when it gives none).
void* OpenLibrary(const std::filesystem::path& path, unsigned long* code);

// Raw lookups, for hosts and tests that want a particular export.
void* FindExport(void* library, const char* name);
#if defined(_WIN32)
void* FindExportByOrdinal(void* library, unsigned ordinal);
#endif

// Releases a block that a decode handed over, as a host must: GlobalFree on
// Windows, free() elsewhere.
void ReleaseHostBlock(void* block);

// Releases what a decode left in the record: the result block through entry 0 of
// headerTable, then the two tables. A decode that failed for want of memory may
// leave the tables with empty entries; a record without tables holds nothing.
void ReleaseDecoded(const PluginImage& image);
