#include "plugins/plugin_calls.h"

#include <stdlib.h>

#include <filesystem>
#include <new>

#include "bitmap_layout.h"
#include "bytes.h"
#include "files/file_io.h"
#include "pcx_layout.h"
#include "plugins/ansi_paths.h"
#include "plugins/pcx_inspect.h"

#if defined(_WIN32)
#include "files/wide_text.h"
#endif

namespace {

uint32_t KindOf(const LoadedPlugin& plugin) {
  PluginInfo info = {};
  plugin.getInfo(&info);
  return static_cast<uint32_t>(info.kind);
}

std::string WhyRefused(const std::string& path) {
  PcxFacts facts;
  std::string error;
  if (!InspectPcx(path, &facts, &error)) return error;
  return facts.problem;
}

std::string WhyNotWritten(const std::string& path, const std::vector<uint8_t>& packedBitmap) {
  std::string missing = WhyFolderIsMissing(path);
  if (!missing.empty()) return missing;
  // The largest file picsave can write: every pixel a unit of two bytes.
  uint64_t width = Get32le(packedBitmap.data() + bmp::biWidth);
  uint64_t height = Get32le(packedBitmap.data() + bmp::biHeight);
  if (DiskLacksSpace(path, pcx::kHeaderSize + 2 * width * height + pcx::kTrailerSize)) return "the disk is full";
  return "picsave could not write it (no permission to write there?)";
}

std::string FolderFromEnvironment() {
#if defined(_WIN32)
  const wchar_t* folder = _wgetenv(WideFromUtf8(kPluginFolderVariable).c_str());
  return folder ? Utf8FromWide(folder) : "";
#else
  const char* folder = getenv(kPluginFolderVariable);
  return folder ? folder : "";
#endif
}

}  // namespace

std::string PluginFolder(const std::string& chosen) {
  std::string fromEnvironment = FolderFromEnvironment();
  std::string folder = !chosen.empty() ? chosen : !fromEnvironment.empty() ? fromEnvironment : ExecutableDirectory();
  if (folder.empty()) folder = ".";
  // By the path's own parts, not by its last byte.
  if (FilesystemPath(folder).has_filename()) folder += '/';
  return folder;
}

bool LoadCodec(const std::string& folder, const char* name, LoadedPlugin* plugin, std::string* error) {
  std::string where = std::string(" (--plugins DIR or ") + kPluginFolderVariable + "=DIR name another folder)";
  bool wantDecoder = std::string(name) == kDecoderName;
  std::string path = folder + PluginFileName(name);
  std::string reason;
  std::error_code failed;
  if (!std::filesystem::exists(FilesystemPath(path), failed)) {
    *error = "plug-in " + std::string(name) + " not found: there is no " + path + where;
    return false;
  }
  if (!LoadPlugin(path, plugin, &reason)) {
    *error = "plug-in " + std::string(name) + ": " + reason + where;
    return false;
  }
  bool hasCodec = wantDecoder ? plugin->decode != nullptr : plugin->encode != nullptr;
  if (!hasCodec) {
    *error = "plug-in " + std::string(name) + " has no " + (wantDecoder ? kDecodeExport : kEncodeExport) + where;
  } else if (KindOf(*plugin) != (wantDecoder ? kKindDecoder : kKindEncoder)) {
    *error = "plug-in " + std::string(name) + " reports another kind of plug-in" + where;
  } else {
    return true;
  }
  UnloadPlugin(plugin);
  return false;
}

bool DecodePcx(const LoadedPlugin& decoder, const std::string& path, std::vector<uint8_t>* packedBitmap,
               std::string* error) {
  HandedPath plugin;
  if (!PathForReading(path, &plugin, error)) {
    // The file's own fault comes first: one that cannot be read needs no stand-in.
    PcxFacts facts;
    InspectPcx(path, &facts, error);
    return false;
  }
  PluginImage image = {};
  bool ok = decoder.decode(plugin.ansi.c_str(), &image) == kDPSuccess;
  FinishReading(plugin);
  if (ok) {
    const uint8_t* header = reinterpret_cast<const uint8_t*>(*reinterpret_cast<const PluginWord*>(image.headerTable));
    const uint8_t* rows = reinterpret_cast<const uint8_t*>(*reinterpret_cast<const PluginWord*>(image.bitsTable));
    uint64_t rowsSize = bmp::RowStride(Get32le(header + bmp::biWidth)) * Get32le(header + bmp::biHeight);
    // The copy may not fit beside the plug-in's block, which goes back all the same.
    try {
      packedBitmap->assign(header, header + bmp::kRowsOffset);
      packedBitmap->insert(packedBitmap->end(), rows, rows + rowsSize);
    } catch (const std::bad_alloc&) {
      ReleaseDecoded(image);
      throw;
    }
  } else {
    *error = WhyRefused(path);
  }
  ReleaseDecoded(image);
  return ok;
}

bool EncodePcx(const LoadedPlugin& encoder, const std::string& path, const std::vector<uint8_t>& packedBitmap,
               std::string* error) {
  PluginWord headerTable[1] = {reinterpret_cast<PluginWord>(packedBitmap.data())};
  PluginWord bitsTable[1] = {reinterpret_cast<PluginWord>(packedBitmap.data() + bmp::kRowsOffset)};
  PluginImage image = {};
  image.imageCount = 1;
  image.headerTable = reinterpret_cast<PluginWord>(headerTable);
  image.bitsTable = reinterpret_cast<PluginWord>(bitsTable);
  HandedPath plugin;
  if (!PathForWriting(path, &plugin, error)) return false;
  bool written = encoder.encode(plugin.ansi.c_str(), &image) == kDPSuccess;
  if (!written) *error = WhyNotWritten(path, packedBitmap);
  return FinishWriting(path, plugin, written, error);
}
