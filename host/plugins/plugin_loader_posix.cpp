// Loading natively: shared libraries through dlopen.
#include <dlfcn.h>
#include <stdlib.h>

#include "plugins/plugin_loader.h"

std::string PluginFileName(const std::string& name) { return "lib" + name + ".so"; }

std::filesystem::path ExecutableFolder() {
  std::error_code failed;
  return std::filesystem::read_symlink("/proc/self/exe", failed).parent_path();
}

void* OpenLibrary(const std::filesystem::path& path, unsigned long* code) {
  *code = 0;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void UnloadPlugin(LoadedPlugin* plugin) {
  if (plugin->library) dlclose(plugin->library);
  *plugin = LoadedPlugin{};
}

void* FindExport(void* library, const char* name) { return dlsym(library, name); }

void ReleaseHostBlock(void* block) { free(block); }
