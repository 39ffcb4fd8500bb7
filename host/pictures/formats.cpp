// The table of kinds: one row each.
#include "pictures/format.h"
#include "pictures/png_writer.h"
#include "pictures/system_codecs.h"

// Ties the separately defined kinds into one table and answers questions about them: which kind a
// name or a file's contents point to, which conversions are possible, and how messages word them.
// Lookups walk the table and return a pointer to a row, or null where none fits. Kinds are told
// apart by address, so code must pass these very objects around and not copies of them.
extern const Format kPngFormat, kBmpFormat, kJpegFormat, kGifFormat, kTiffFormat, kBigTiffFormat, kWebpFormat,
    kHeifFormat, kJpegXrFormat;

namespace {

// In the order the help lists them; the signatures are tried in this order too.
const Format* const kFormats[] = {
    &kPcxFormat,  &kPngFormat,     &kBmpFormat,  &kJpegFormat, &kGifFormat,
    &kTiffFormat, &kBigTiffFormat, &kWebpFormat, &kHeifFormat, &kJpegXrFormat,
};

bool IsPcx(const Format* format) { return format == &kPcxFormat; }

// The first extension of each kind that `wanted` takes, or all of them: ".png,
// .bmp or .jpg", with `last` before the last.
template <typename Wanted>
std::string ExtensionsText(Wanted wanted, bool all, const char* last) {
  std::vector<const char*> extensions;
  for (const Format* format : kFormats) {
    if (!wanted(format)) continue;
    // Each extension list ends in a null pointer; a row without it would send this loop past its
    // end.
    for (const char* const* extension = format->extensions; *extension; ++extension) {
      extensions.push_back(*extension);
      if (!all) break;
    }
  }
  std::string text;
  for (size_t i = 0; i < extensions.size(); ++i) {
    // The first item is tested before the last, so a single extension gets no separator. With " or
    // ", three give ".png, .bmp or .jpg" and two give ".png or .bmp".
    text += std::string(i == 0 ? "" : i + 1 == extensions.size() ? last : ", ") + extensions[i];
  }
  return text;
}

}  // namespace

const Format* FormatOfName(const Path& path) {
  std::string extension = ExtensionOf(path);
  for (const Format* format : kFormats) {
    for (const char* const* known = format->extensions; *known; ++known) {
      if (extension == *known) return format;
    }
  }
  return nullptr;
}

const Format* FormatOfContents(ByteView file) {
  for (const Format* format : kFormats) {
    // The first match wins, so a kind with a looser signature must stand after a stricter one that
    // it overlaps.
    if (format->hasSignature(file)) return format;
  }
  return nullptr;
}

bool IsConverted(const Format* format) { return format && (IsPcx(format) || format->read); }

bool CanConvert(const Format* from, const Format* to) {
  if (!from || !to) return false;
  // One side has to be PCX: PNG to BMP is false even though PNG can be read, since `from` is not
  // PCX.
  return IsPcx(to) ? from->read != nullptr : IsPcx(from) && to->write != nullptr;
}

const char* OutputExtensionFor(const Format* format) { return IsPcx(format) ? ".png" : ".pcx"; }

std::string ConversionsText() {
  auto written = [](const Format* format) { return format->write != nullptr; };
  auto read = [](const Format* format) { return format->read != nullptr; };
  return ".pcx files into " + ExtensionsText(written, false, " or ") + " files, and " +
         ExtensionsText(read, false, " or ") + " files into .pcx files";
}

std::string ExtensionsText(bool everyOne, const char* last) { return ExtensionsText(IsConverted, everyOne, last); }

std::string SystemCodecsText() {
  if (!kSystemHasCodecs) return "";
  auto bySystem = [](const Format* format) { return format->read == kSystemReader; };
  // The leading space lets the sentence follow another one, while the empty result adds nothing.
  return " " + ExtensionsText(bySystem, false, " and ") +
         " files are read through the codecs that Windows has installed (the Windows Imaging Component), "
         "the others by the libraries built into pcxconv.";
}

unsigned WriterThreadsFor(const Format& kind, const Picture& picture) {
  if (&kind != &kPngFormat) return 1;
  uint64_t pieces = PngPieceCount(picture.width, picture.height);
  // Clamped to 1..1024 before the cast, so a 64-bit count cannot be truncated: 0 pieces give 1,
  // 5000 give 1024.
  return pieces < 1 ? 1 : pieces > 1024 ? 1024 : static_cast<unsigned>(pieces);
}

std::string KindText(const Format& format) {
  bool vowel = std::string("AEIOU").find(format.name[0]) != std::string::npos;
  return std::string(vowel ? "an " : "a ") + format.name + " file";
}

const char* FramesName(const Format& format) { return &format == &kTiffFormat ? "pages" : "frames"; }
