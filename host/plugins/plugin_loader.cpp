#include "plugins/plugin_loader.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>

#include "files/wide_text.h"
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#endif

std::string PluginFileName(const std::string& name) {
#if defined(_WIN32)
  return name + ".dll";
#else
  return "lib" + name + ".so";
#endif
}

std::string ExecutableDirectory() {
#if defined(_WIN32)
  // A name that fills the buffer may have been cut: try again with more room.
  std::wstring path(MAX_PATH, L'\0');
  DWORD length;
  while ((length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()))) == path.size()) {
    path.resize(2 * path.size());
  }
  path.resize(length);
  return Utf8FromWide(std::filesystem::path(path).remove_filename().native());
#else
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  std::string full(path, length > 0 ? static_cast<size_t>(length) : 0);
  return full.substr(0, full.find_last_of('/') + 1);
#endif
}

void* FindExport(void* library, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
  return dlsym(library, name);
#endif
}

#if defined(_WIN32)
void* FindExportByOrdinal(void* library, unsigned ordinal) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal)));
}
#endif

namespace {

// The same words on every system, rather than the loader's own.
constexpr const char* kNotLoadable = ": not a library for this system, or one whose own libraries are missing";

}  // namespace

bool LoadPlugin(const std::string& path, LoadedPlugin* plugin, std::string* error) {
  *plugin = LoadedPlugin{};
#if defined(_WIN32)
  void* library = LoadLibraryW(WideFromUtf8(path).c_str());
  if (!library) {
    *error = "cannot load " + path + kNotLoadable + " (Windows error " + std::to_string(GetLastError()) + ")";
    return false;
  }
#else
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    *error = "cannot load " + path + kNotLoadable;
    return false;
  }
#endif
  plugin->library = library;
  plugin->getInfo = reinterpret_cast<DPGetInfoFunction>(FindExport(library, kGetInfoExport));
  plugin->decode = reinterpret_cast<DPDecodeFunction>(FindExport(library, kDecodeExport));
  plugin->encode = reinterpret_cast<DPEncodeFunction>(FindExport(library, kEncodeExport));
  if (!plugin->getInfo) {
    *error = path + " is not a plug-in: it has no " + kGetInfoExport;
    UnloadPlugin(plugin);
    return false;
  }
  return true;
}

void UnloadPlugin(LoadedPlugin* plugin) {
  if (plugin->library) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(plugin->library));
#else
    dlclose(plugin->library);
#endif
  }
  *plugin = LoadedPlugin{};
}

void ReleaseHostBlock(void* block) {
#if defined(_WIN32)
  GlobalFree(block);
#else
  free(block);
#endif
}

void ReleaseDecoded(const PluginImage& image) {
  if (image.headerTable) {
    void* block = reinterpret_cast<void*>(*reinterpret_cast<const PluginWord*>(image.headerTable));
    if (block) ReleaseHostBlock(block);
    ReleaseHostBlock(reinterpret_cast<void*>(image.headerTable));
  }
  if (image.bitsTable) ReleaseHostBlock(reinterpret_cast<void*>(image.bitsTable));
}
