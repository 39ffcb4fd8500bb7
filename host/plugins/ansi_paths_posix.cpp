// Natively the plug-ins take paths as the bytes given, so a path is its own form;
// picsave still writes a stand-in beside the target.
#include "files/file_io.h"
#include "files/system.h"
#include "plugins/ansi_paths.h"

bool PathForReading(const Path& path, HandedPath* plugin, Failure*) {
  *plugin = HandedPath{path.native(), Path(), false};
  return true;
}

void FinishReading(const HandedPath&) {}

bool PathForWriting(const Path& path, HandedPath* plugin, Failure* failure) {
  *plugin = HandedPath{};
  std::string missing = WhyFolderIsMissing(path);
  if (!missing.empty()) {
    *failure = {FailureKind::InputOutput, missing};
    return false;
  }
  if (!NameStandIn(path.parent_path().empty() ? Path(".") : path.parent_path(), &plugin->made)) {
    *failure = {FailureKind::InputOutput, "its folder holds the names of every temporary file it could use"};
    return false;
  }
  plugin->ansi = plugin->made.native();
  return true;
}

bool FinishWriting(const Path& path, const HandedPath& plugin, bool written, const Placement& placement,
                   Failure* failure) {
  bool placed = written && MoveWholeFile(plugin.made, path, placement, failure);
  if (!placed) RemoveFile(plugin.made);
  return placed;
}
