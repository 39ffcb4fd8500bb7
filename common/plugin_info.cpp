#include "plugin_info.h"

namespace {

// "PCX形式(*.pcx)" in code page 932: a caption with the pattern, not a filter list.
const char kFilter[] = "PCX\x8c\x60\x8e\xae(*.pcx)";
const char kExtension[] = "pcx";
const char kAuthor[] = "Quillbright";
// project(VERSION) in CMakeLists.txt, the one home of the version.
const char kVersion[] = PCX_PROJECT_VERSION;

PluginWord AddressOf(const char* text) { return reinterpret_cast<PluginWord>(text); }

}  // namespace

void FillPluginInfo(PluginInfo* info, uint32_t kind, const char* name, const char* description) {
  info->kind = kind;
  info->name = AddressOf(name);
  info->author = AddressOf(kAuthor);
  info->description = AddressOf(description);
  info->version = AddressOf(kVersion);
  info->filter = AddressOf(kFilter);
  info->extension = AddressOf(kExtension);
}
