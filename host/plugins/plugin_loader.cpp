#include "plugins/plugin_loader.h"

namespace {

// The same words on every system, rather than the loader's own.
constexpr const char* kNotLoadable = "not a library for this system, or one whose own libraries are missing";

}  // namespace

bool LoadPlugin(const std::filesystem::path& path, LoadedPlugin* plugin, std::string* error) {
  *plugin = LoadedPlugin{};
  unsigned long code = 0;
  void* library = OpenLibrary(path, &code);
  if (!library) {
    *error = kNotLoadable + (code ? " (error " + std::to_string(code) + ")" : std::string());
    return false;
  }
  plugin->library = library;
  plugin->getInfo = reinterpret_cast<DPGetInfoFunction>(FindExport(library, kGetInfoExport));
  plugin->decode = reinterpret_cast<DPDecodeFunction>(FindExport(library, kDecodeExport));
  plugin->encode = reinterpret_cast<DPEncodeFunction>(FindExport(library, kEncodeExport));
  if (!plugin->getInfo) {
    *error = std::string("not a plug-in: it has no ") + kGetInfoExport;
    UnloadPlugin(plugin);
    return false;
  }
  return true;
}

void ReleaseDecoded(const PluginImage& image) {
  if (image.headerTable) {
    void* block = reinterpret_cast<void*>(*reinterpret_cast<const PluginWord*>(image.headerTable));
    if (block) ReleaseHostBlock(block);
    ReleaseHostBlock(reinterpret_cast<void*>(image.headerTable));
  }
  if (image.bitsTable) ReleaseHostBlock(reinterpret_cast<void*>(image.bitsTable));
}
