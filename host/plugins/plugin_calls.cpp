/*
 * Finds and loads the picload and picsave plug-ins and passes single pictures through them.
 * PluginFolder settles where to look, LoadCodec hands back a plug-in only after checking it, and
 * DecodePcx and EncodePcx call it with a path from PathForReading or PathForWriting, followed by
 * the matching Finish call. Pictures cross over in a PluginImage, whose tables hold addresses as
 * integers. The plug-in's answer is only tested for success, so the reason for a failure is worked
 * out afterwards from the file, the folder or the disk.
 */
#include "plugins/plugin_calls.h"

#include <new>

#include "bitmap_layout.h"
#include "bytes.h"
#include "files/file_io.h"
#include "files/system.h"
#include "pcx_layout.h"
#include "plugins/ansi_paths.h"
#include "plugins/pcx_inspect.h"

namespace {

uint32_t KindOf(const LoadedPlugin& plugin) {
  PluginInfo info = {};
  plugin.getInfo(&info);
  return static_cast<uint32_t>(info.kind);
}

// The tool's own reading of a file that picload refused.
Failure WhyRefused(const Path& path) {
  PcxFacts facts;
  Failure failure;
  if (!InspectPcx(path, &facts, &failure)) return failure;
  // A file that looks whole was most likely refused for want of memory.
  if (facts.problem.empty()) return {FailureKind::OutOfMemory, "picload refused it, though the file looks whole"};
  return {facts.cutShort ? FailureKind::CutShort : FailureKind::Damaged, facts.problem};
}

Failure WhyNotWritten(const Path& path, const std::vector<uint8_t>& packedBitmap) {
  std::string missing = WhyFolderIsMissing(path);
  if (!missing.empty()) return {FailureKind::InputOutput, missing};
  // The largest file picsave can write: every pixel a unit of two bytes.
  uint64_t width = Get32le(packedBitmap.data() + bmp::biWidth);
  uint64_t height = Get32le(packedBitmap.data() + bmp::biHeight);
  // For 320 x 200 pixels the middle term is 128000 bytes. The operands are 64 bits wide, so large
  // sizes do not wrap in 32.
  if (DiskLacksSpace(path, pcx::kHeaderSize + 2 * width * height + pcx::kTrailerSize)) {
    return {FailureKind::InputOutput, "the disk is full"};
  }
  return {FailureKind::InputOutput, "picsave could not write it (no permission to write there?)"};
}

}  // namespace

Path PluginFolder(const Path& chosen) {
  Path fromEnvironment = EnvironmentPath(kPluginFolderVariable);
  Path folder = !chosen.empty() ? chosen : !fromEnvironment.empty() ? fromEnvironment : ExecutableFolder();
  // When none of the three sources gives a folder, the current one is used.
  return folder.empty() ? Path(".") : folder;
}

bool LoadCodec(const Path& folder, const char* name, LoadedPlugin* plugin, Failure* failure) {
  std::string where = std::string(" (--plugins DIR or ") + kPluginFolderVariable + "=DIR name another folder)";
  // Any name other than kDecoderName is checked as an encoder.
  bool wantDecoder = std::string(name) == kDecoderName;
  Path path = folder / PluginFileName(name);
  std::string reason;
  std::error_code failed;
  *failure = {FailureKind::InputOutput, "plug-in " + std::string(name)};
  // With the error code passed, a failed lookup does not throw; it is reported as not found.
  if (!std::filesystem::exists(path, failed)) {
    failure->text += " not found: there is no " + PathText(path) + where;
    return false;
  }
  if (!LoadPlugin(path, plugin, &reason)) {
    failure->text += ": cannot load " + PathText(path) + ": " + reason + where;
    return false;
  }
  bool hasCodec = wantDecoder ? plugin->decode != nullptr : plugin->encode != nullptr;
  if (!hasCodec) {
    failure->text += std::string(" has no ") + (wantDecoder ? kDecodeExport : kEncodeExport) + where;
  } else if (KindOf(*plugin) != (wantDecoder ? kKindDecoder : kKindEncoder)) {
    failure->text += " reports another kind of plug-in" + where;
  } else {
    return true;
  }
  // Both failed checks end up here with the plug-in loaded, so it is unloaded before false is
  // returned.
  UnloadPlugin(plugin);
  return false;
}

bool DecodePcx(const LoadedPlugin& decoder, const Path& path, std::vector<uint8_t>* packedBitmap, Failure* failure) {
  HandedPath plugin;
  if (!PathForReading(path, &plugin, failure)) {
    // The file's own fault comes first: one that cannot be read needs no stand-in.
    PcxFacts facts;
    // The result is ignored on purpose: InspectPcx passes the failure on only to the reading of
    // the file, so when that succeeds the reason from PathForReading stands.
    InspectPcx(path, &facts, failure);
    return false;
  }
  // Zeroed because ReleaseDecoded also gets it after a failed decode, when the plug-in may not
  // have filled it in.
  PluginImage image = {};
  bool ok = decoder.decode(plugin.ansi.c_str(), &image) == kDPSuccess;
  FinishReading(plugin);
  if (!ok) {
    ReleaseDecoded(image);
    *failure = WhyRefused(path);
    return false;
  }
  // Two steps: headerTable is the address of a table, and the table's first entry is the address
  // of the header. The rows are found in the same way.
  const uint8_t* header = reinterpret_cast<const uint8_t*>(*reinterpret_cast<const PluginWord*>(image.headerTable));
  const uint8_t* rows = reinterpret_cast<const uint8_t*>(*reinterpret_cast<const PluginWord*>(image.bitsTable));
  uint64_t rowsSize = bmp::RowStride(Get32le(header + bmp::biWidth)) * Get32le(header + bmp::biHeight);
  // The copy may not fit beside the plug-in's block, which goes back all the same.
  try {
    // Header and palette are copied as one block of kRowsOffset bytes. The rows may lie elsewhere
    // in memory, and appending them makes the bitmap contiguous.
    packedBitmap->assign(header, header + bmp::kRowsOffset);
    packedBitmap->insert(packedBitmap->end(), rows, rows + rowsSize);
  } catch (const std::bad_alloc&) {
    ReleaseDecoded(image);
    throw;
  }
  ReleaseDecoded(image);
  return true;
}

bool EncodePcx(const LoadedPlugin& encoder, const Path& path, const std::vector<uint8_t>& packedBitmap,
               const Placement& placement, Failure* failure) {
  // Nothing is copied: the tables are local and point into packedBitmap, so both must stay in
  // place until encode returns.
  PluginWord headerTable[1] = {reinterpret_cast<PluginWord>(packedBitmap.data())};
  PluginWord bitsTable[1] = {reinterpret_cast<PluginWord>(packedBitmap.data() + bmp::kRowsOffset)};
  PluginImage image = {};
  image.imageCount = 1;
  image.headerTable = reinterpret_cast<PluginWord>(headerTable);
  image.bitsTable = reinterpret_cast<PluginWord>(bitsTable);
  HandedPath plugin;
  if (!PathForWriting(path, &plugin, failure)) return false;
  bool written = encoder.encode(plugin.ansi.c_str(), &image) == kDPSuccess;
  // Asked before FinishWriting removes what picsave left, as the space freed by that could hide a
  // full disk. With written false, FinishWriting leaves this failure as it is.
  if (!written) *failure = WhyNotWritten(path, packedBitmap);
  return FinishWriting(path, plugin, written, placement, failure);
}
