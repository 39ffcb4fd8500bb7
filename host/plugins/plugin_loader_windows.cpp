// Loading on Windows: DLLs by their UTF-16 names.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "plugins/plugin_loader.h"

std::string PluginFileName(const std::string& name) { return name + ".dll"; }

std::filesystem::path ExecutableFolder() {
  // A name that fills the buffer may have been cut: try again with more room.
  std::wstring path(MAX_PATH, L'\0');
  DWORD length;
  while ((length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()))) == path.size()) {
    path.resize(2 * path.size());
  }
  path.resize(length);
  return std::filesystem::path(path).parent_path();
}

void* OpenLibrary(const std::filesystem::path& path, unsigned long* code) {
  void* library = LoadLibraryW(path.c_str());
  *code = library ? 0 : GetLastError();
  return library;
}

void UnloadPlugin(LoadedPlugin* plugin) {
  if (plugin->library) FreeLibrary(static_cast<HMODULE>(plugin->library));
  *plugin = LoadedPlugin{};
}

void* FindExport(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void* FindExportByOrdinal(void* library, unsigned ordinal) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal)));
}

void ReleaseHostBlock(void* block) { GlobalFree(block); }
