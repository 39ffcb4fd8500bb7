/*
 * Describes PCX files one by one: InspectPcx supplies the facts, the decoder is tried when loaded,
 * and ConversionText adds a way to convert a file whose facts name a problem. A bad file is
 * reported and the rest still get their turn, while the exit status remembers it.
 */
#include "cli/info.h"

#include <stdio.h>

#include "files/console.h"
#include "files/file_io.h"
#include "pictures/pcx.h"
#include "pictures/read_picture.h"
#include "plugins/pcx_inspect.h"
#include "plugins/plugin_calls.h"
#include "run/outcome.h"

namespace {

// Whether pcxconv converts a file that picload refuses, and how.
std::string ConversionText(const Path& path) {
  // Finds out by reading the picture in full and dropping it, so the advice rests on a real
  // attempt. Both steps report through the same failure.
  std::vector<uint8_t> file;
  Picture picture;
  Failure failure;
  if (!ReadWholeFile(path, &file, &failure) || !ReadPictureFile(path, file, &picture, &failure)) {
    return "cannot read it either: " + failure.text;
  }
  std::string makes = PathText(path) + " NEW.pcx makes one that picload reads";
  // Indices without colours: reading worked, but the command to suggest needs --palette.
  if (picture.kind == PixelKind::Indexed && picture.palette.empty()) {
    return std::string("converts it with the palette of another file, as it is ") + kWithoutPaletteText +
           ": pcxconv --palette FILE " + makes;
  }
  return "converts it: pcxconv " + makes;
}

}  // namespace

int RunInfo(const std::vector<Path>& files, const LoadedPlugin& decoder) {
  int status = kExitDone;
  for (const Path& path : files) {
    PcxFacts facts;
    Failure failure;
    if (!InspectPcx(path, &facts, &failure)) {
      Print(stderr, "pcxconv: %s: %s\n", PathText(path).c_str(), failure.text.c_str());
      status = kExitFileFailed;
      continue;
    }
    Print(stdout, "%s\n%s", PathText(path).c_str(), PcxFactsText(facts).c_str());
    std::vector<uint8_t> decoded;
    bool loaded = decoder.library != nullptr;
    // Without the decoder, a file counts as accepted when the inspection found no problem, and the
    // exit status below follows that forecast.
    bool accepted = loaded ? DecodePcx(decoder, path, &decoded, &failure) : facts.problem.empty();
    if (!loaded) {
      Print(stdout, "  picload: not loaded; by its header and data it would %s\n",
            accepted ? "accept it" : ("refuse it: " + facts.problem).c_str());
    } else if (accepted) {
      Print(stdout, "  picload: accepts it\n");
    } else {
      Print(stdout, "  picload: refuses it: %s%s\n", failure.text.c_str(),
            failure.kind == FailureKind::OutOfMemory ? " (out of memory?)" : "");
    }
    // Depends on the inspection, not on picload's answer.
    if (!facts.problem.empty()) Print(stdout, "  pcxconv: %s\n", ConversionText(path).c_str());
    if (!accepted) status = kExitFileFailed;
  }
  return status;
}
