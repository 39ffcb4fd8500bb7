#include "plugin_info.h"

namespace {

// "PCX形式(*.pcx)" in code page 932: a caption with the pattern, not a filter list.
const char kFilter[] = "PCX\x8c\x60\x8e\xae(*.pcx)";
const char kExtension[] = "pcx";
const char kAuthor[] = "Quillbright";
// The version text belongs to the contract with the host, so it is written out
// here; the build stops when project(VERSION) in CMakeLists.txt moves away from it.
constexpr char kVersion[] = "0.80";

constexpr bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}
static_assert(SameText(kVersion, PCX_PROJECT_VERSION), "the version text differs from the project's version");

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
