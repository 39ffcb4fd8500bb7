/*
 * Sends a drawn test card through the encoder to a PCX file, reads that back through the decoder
 * and compares the two bitmaps in memory, then converts the PCX file to a second output with
 * ConvertFile. A failing step ends the run, so later steps can rely on the file before them. A
 * round trip that differs does not: the second output is still made, and the difference shows in
 * the exit status.
 */
#include "cli/demo.h"

#include <stdio.h>
#include <string.h>

#include <chrono>

#include "bitmap_layout.h"
#include "cli/test_card.h"
#include "files/console.h"
#include "pictures/bitmap.h"
#include "pictures/format.h"
#include "plugins/plugin_calls.h"
#include "run/outputs.h"

namespace {

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// With the error code given, a failure returns the largest uintmax_t instead of throwing; the
// value is for printing.
uintmax_t FileSize(const Path& path) {
  std::error_code failed;
  return std::filesystem::file_size(path, failed);
}

// Bitmaps match when their palettes and rows do; the decoder's header fields are
// its own (biSize and so on), so only width and height are compared there.
bool SameBitmap(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Equal sizes come first, as the last comparison runs to the end of both buffers. The 8 bytes
  // are biWidth and biHeight, four each and side by side.
  return a.size() == b.size() && memcmp(a.data() + bmp::biWidth, b.data() + bmp::biWidth, 8) == 0 &&
         memcmp(a.data() + bmp::kPaletteOffset, b.data() + bmp::kPaletteOffset, a.size() - bmp::kPaletteOffset) == 0;
}

}  // namespace

int RunDemo(const Path& folder, const ConversionSettings& settings) {
  Path pcxPath = folder / "testcard.pcx";
  Job back{pcxPath, WithExtension(pcxPath, OutputExtensionFor(&kPcxFormat)), {}};
  bool kept = false;
  // Both paths are looked at before returning, so that one run names both files in the way.
  for (const Path& path : {back.input, back.output}) {
    std::error_code failed;
    if (!settings.force && std::filesystem::exists(path, failed)) {
      Print(stderr, "pcxconv: %s exists; --force replaces it\n", PathText(path).c_str());
      kept = true;
    }
  }
  if (kept) return kExitDone;
  Picture card = DrawTestCard(kTestCardWidth, kTestCardHeight);
  std::vector<uint8_t> packed = PackedBitmapOf(card);
  Print(stdout, "test card: %u x %u pixels in 256 colours, %zu bytes as a bitmap\n", card.width, card.height,
        packed.size());

  Failure failure;
  auto start = std::chrono::steady_clock::now();
  if (!EncodePcx(settings.encoder, pcxPath, packed, Placement{true, {}}, &failure)) {
    Print(stderr, "pcxconv: %s: %s\n", PathText(pcxPath).c_str(), failure.text.c_str());
    return kExitFileFailed;
  }
  double encodeTime = MillisecondsSince(start);
  Print(stdout, "picsave wrote %s: %ju bytes in %.1f ms\n", PathText(pcxPath).c_str(), FileSize(pcxPath), encodeTime);

  std::vector<uint8_t> decoded;
  start = std::chrono::steady_clock::now();
  if (!DecodePcx(settings.decoder, pcxPath, &decoded, &failure)) {
    Print(stderr, "pcxconv: %s: %s\n", PathText(pcxPath).c_str(), failure.text.c_str());
    return kExitFileFailed;
  }
  double decodeTime = MillisecondsSince(start);
  bool exact = SameBitmap(packed, decoded);
  Print(stdout, "picload read it back in %.1f ms: %s\n", decodeTime,
        exact ? "round trip exact (every pixel index and palette entry)" : "ROUND TRIP DIFFERS");

  // Passing true is right even without settings.force: this point is reached with the force
  // setting, or after the loop above found no output there.
  DecideOutput(true, &back);
  JobResult written = ConvertFile(back, settings);
  // A skipped output counts as a failure here too, since the demo promises the file.
  if (written.outcome != Outcome::Converted) {
    Print(stderr, "pcxconv: %s\n", written.failure.text.c_str());
    return kExitFileFailed;
  }
  Print(stdout, "%s: %ju bytes, decoded through picload again; open it in any viewer\n", PathText(back.output).c_str(),
        FileSize(back.output));
  return exact ? kExitDone : kExitFileFailed;
}
