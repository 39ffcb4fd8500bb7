/*
 * Reads a whole PCX file into memory, takes the picture's sizes from its header and asks
 * pcx::JudgeFile whether picload would accept it. A refusal becomes a sentence in FindProblem,
 * which goes through the image data again, in WhatIsMissing, only when neither the header nor the
 * kind of file explains it. InspectPcx must fill in the sizes before it calls FindProblem, since
 * both of these read them from the same PcxFacts. PcxFactsText works later from those facts alone
 * and does not need the file.
 */
#include "plugins/pcx_inspect.h"

#include <stddef.h>
#include <stdio.h>

#include <algorithm>

#include "bytes.h"
#include "files/file_io.h"
#include "pcx_layout.h"
#include "pcx_rules.h"

namespace {

// The format may hold only %llu conversions, three at most, because the arguments are passed as
// unsigned long long; those it does not use are ignored. Text beyond 199 characters is cut off.
std::string Text(const char* format, uint64_t a, uint64_t b = 0, uint64_t c = 0) {
  char text[200];
  snprintf(text, sizeof text, format, (unsigned long long)a, (unsigned long long)b, (unsigned long long)c);
  return text;
}

// The kinds of PCX file that programs write, by bits per pixel and planes; the
// first is the one picload reads.
struct PcxKind {
  uint8_t bitsPerPixel;
  uint8_t planes;
  const char* name;
  const char* colours;
};
// FindProblem recognises picload's own kind by the address of the first entry, so a new kind must
// not be put before it.
constexpr PcxKind kKinds[] = {
    {pcx::kBitsPerPixel, 1, "256-colour", "palette after the image data"},
    {8, 3, "24-bit", "true colour"},
    {8, 4, "32-bit", "true colour with alpha"},
    {24, 1, "24-bit", "true colour, packed"},
    {1, 1, "monochrome", "two colours"},
    {1, 2, "4-colour", "palette in the header"},
    {1, 3, "8-colour", "EGA, palette in the header"},
    {1, 4, "16-colour", "EGA/VGA, palette in the header"},
    {2, 1, "4-colour", "CGA, packed"},
    {4, 1, "16-colour", "packed, palette in the header"},
};

// Returns a pointer into kKinds, or null for a pair that is not listed, such as 8 bits with 2
// planes. It reads the header without a length check, so callers first make sure that all of it is
// there.
const PcxKind* KindOf(const uint8_t* header) {
  for (const PcxKind& kind : kKinds) {
    if (kind.bitsPerPixel == header[pcx::BitsPerPixel] && kind.planes == header[pcx::NPlanes]) return &kind;
  }
  return nullptr;
}

// "a 24-bit PCX file", "an 8-colour PCX file".
std::string KindName(const PcxKind& kind) {
  // Testing for an 8 is enough for the names in kKinds: "8-colour" is the only one that begins
  // with a vowel sound.
  return std::string(kind.name[0] == '8' ? "an " : "a ") + kind.name + " PCX file";
}

// "3 planes of 8 bits", "1 plane of 1 bit".
std::string PlanesText(const uint8_t* header) {
  uint8_t planes = header[pcx::NPlanes];
  uint8_t bits = header[pcx::BitsPerPixel];
  return std::to_string(planes) + (planes == 1 ? " plane of " : " planes of ") + std::to_string(bits) +
         (bits == 1 ? " bit" : " bits");
}

// Where the image data and the trailer fall short, in words: for a file that
// picload refuses as too short for its picture, or as cut inside either.
std::string WhatIsMissing(const std::vector<uint8_t>& file, PcxFacts* facts) {
  // Height is at most 65535 and a scan line at most 255 * 65535 bytes, so the product, about 1.1 *
  // 10^12, needs the 64 bits but cannot overflow them.
  uint64_t decoded = facts->scanLineLength * facts->height;
  uint64_t end = 0;
  uint64_t produced = pcx::WalkImageData(file.data(), file.size(), decoded, &end);
  facts->dataFollowed = true;
  // The end is an offset from the start of the file: 1128 means 1000 bytes of image data after the
  // header.
  facts->imageDataSize = end - pcx::kHeaderSize;
  // Too few decoded bytes means that the units ran out, so there is no trailer to look for. A
  // picture of 200 scan lines of 320 bytes needs 64000.
  if (produced < decoded) {
    facts->cutShort = true;
    return Text("the image data is cut short: the file ends after %llu of %llu bytes of scan lines", produced, decoded);
  }
  // Must come before the marker is read, since at this offset there is no byte left to read.
  if (end == file.size()) return Text("no palette after the image data: the file ends at offset %llu", end);
  if (file[end] != pcx::kPaletteMarker) {
    return Text("no palette after the image data: byte %llu at offset %llu, where the marker 12 belongs", file[end],
                end);
  }
  facts->cutShort = true;
  // The marker is not counted: with the marker at offset 1000 in a file of 1500 bytes, 499 palette
  // bytes are present.
  return Text("the palette is cut short: %llu of 768 bytes", file.size() - end - 1);
}

// picload's verdict on the file, by the rules it decodes by, in words.
std::string FindProblem(const std::vector<uint8_t>& file, PcxFacts* facts) {
  const uint8_t* h = file.data();
  pcx::Geometry geometry;
  uint64_t trailerAt = 0;
  pcx::Refusal refusal = pcx::JudgeFile(file.data(), file.size(), &geometry, &trailerAt);
  if (refusal == pcx::Refusal::None) {
    // The judgement walked the image data already: the trailer follows it.
    facts->dataFollowed = true;
    facts->imageDataSize = trailerAt - pcx::kHeaderSize;
    return "";
  }
  facts->cutShort = file.size() < pcx::kHeaderSize;
  // Has to return before the first byte is read below, because an empty vector has none.
  if (file.empty()) return "the file is empty";
  if (refusal == pcx::Refusal::NotPcx) {
    return Text("not a PCX file: it starts with the byte %llu, where a PCX file has 10", h[pcx::Manufacturer]);
  }
  // Past this point the header is whole, so KindOf, PlanesText and the cases below may read any
  // field of it.
  if (file.size() < pcx::kHeaderSize) return Text("the header is cut short: %llu of 128 bytes", file.size());
  // Another kind explains a refusal better than whichever check it fails first.
  const PcxKind* kind = KindOf(h);
  // A file with 3 planes of 8 bits is called a 24-bit PCX file here, instead of being refused for
  // its plane count alone. Pairs that are not listed, and picload's own kind, go on to the switch.
  if (kind && kind != &kKinds[0]) {
    return KindName(*kind) + " (" + PlanesText(h) + "); picload reads 256-colour ones only (1 plane of 8 bits)";
  }
  switch (refusal) {
    case pcx::Refusal::OtherVersion:
      return Text("other version: Version %llu; only version 5 (256-colour palette after the data) is read",
                  h[pcx::Version]);
    case pcx::Refusal::OtherEncoding:
      return Text("other encoding: Encoding %llu; only 1 (run-length units) is read", h[pcx::Encoding]);
    case pcx::Refusal::OtherBitDepth:
      return Text("other bit depth: BitsPerPixel %llu; only 8 is read", h[pcx::BitsPerPixel]);
    case pcx::Refusal::NotAtOrigin:
      return Text("the picture does not start at 0,0: Xmin %llu, Ymin %llu", Get16le(h + pcx::Xmin),
                  Get16le(h + pcx::Ymin));
    case pcx::Refusal::OtherPlaneCount:
      return Text("NPlanes %llu: picload reads pictures of one plane only", h[pcx::NPlanes]);
    case pcx::Refusal::ShortScanLines:
      return Text("scan lines of %llu bytes (NPlanes x BytesPerLine) are shorter than the width of %llu pixels",
                  facts->scanLineLength, facts->width);
    // A refusal without a case of its own is explained by following the image data to where it
    // ends.
    default:
      return WhatIsMissing(file, facts);
  }
}

// The picture spans Xmin to Xmax and Ymin to Ymax, both ends included; in 16 bits,
// as readers take it, so that Ymax 0xFFFF over Ymin 0 is a height of 0.
void PictureSize(const uint8_t* header, uint32_t* width, uint32_t* height) {
  *width = static_cast<uint16_t>(Get16le(header + pcx::Xmax) - Get16le(header + pcx::Xmin) + 1);
  *height = static_cast<uint16_t>(Get16le(header + pcx::Ymax) - Get16le(header + pcx::Ymin) + 1);
}

}  // namespace

// True means only that the file was read: one that picload would refuse also gives true, with the
// reason in facts->problem. When reading fails, *facts is left as it was.
bool InspectPcx(const Path& path, PcxFacts* facts, Failure* failure) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file, failure)) return false;
  *facts = PcxFacts{};
  facts->fileSize = file.size();
  facts->header.assign(file.begin(),
                       file.begin() + static_cast<ptrdiff_t>(std::min<size_t>(file.size(), pcx::kHeaderSize)));
  // For a shorter file the sizes stay 0, and FindProblem returns before it would use them.
  if (file.size() >= pcx::kHeaderSize) {
    const uint8_t* h = file.data();
    // Xmin 0 and Xmax 319 give a width of 320. Reversed ends wrap round: Xmin 10 and Xmax 4 give
    // 65531.
    PictureSize(h, &facts->width, &facts->height);
    facts->scanLineLength = uint64_t{h[pcx::NPlanes]} * Get16le(h + pcx::BytesPerLine);
  }
  facts->problem = FindProblem(file, facts);
  return true;
}

std::string PcxFactsText(const PcxFacts& facts) {
  // Guards the field reads below, as the stored header is shorter than kHeaderSize when the file
  // is.
  if (facts.header.size() < pcx::kHeaderSize) return Text("  %llu bytes, no whole header\n", facts.fileSize);
  if (facts.header[pcx::Manufacturer] != pcx::kManufacturerZsoft) return Text("  %llu bytes\n", facts.fileSize);
  const uint8_t* h = facts.header.data();
  std::string text;
  text +=
      Text("  Manufacturer %llu  Version %llu  Encoding %llu", h[pcx::Manufacturer], h[pcx::Version], h[pcx::Encoding]);
  text += Text("  BitsPerPixel %llu\n", h[pcx::BitsPerPixel]);
  text +=
      Text("  Xmin %llu  Ymin %llu  Xmax %llu", Get16le(h + pcx::Xmin), Get16le(h + pcx::Ymin), Get16le(h + pcx::Xmax));
  text += Text("  Ymax %llu  HDpi %llu  VDpi %llu\n", Get16le(h + pcx::Ymax), Get16le(h + pcx::HDpi),
               Get16le(h + pcx::VDpi));
  text += Text("  NPlanes %llu  BytesPerLine %llu  PaletteInfo %llu", h[pcx::NPlanes], Get16le(h + pcx::BytesPerLine),
               Get16le(h + pcx::PaletteInfo));
  text += Text("  HscreenSize %llu  VscreenSize %llu\n", Get16le(h + pcx::HscreenSize), Get16le(h + pcx::VscreenSize));
  const PcxKind* kind = KindOf(h);
  // A pair that is not in kKinds still gets its planes and bits printed, but no note on its
  // colours.
  text += "  " + (kind ? KindName(*kind) : "no common kind of PCX file") + ": " + PlanesText(h) +
          (kind ? std::string(", ") + kind->colours : "") + "\n";
  text += Text("  picture %llu x %llu, scan lines of %llu bytes\n", facts.width, facts.height, facts.scanLineLength);
  text += Text("  file %llu bytes", facts.fileSize);
  // When the data was not followed, imageDataSize is still its initial 0, which would read as a
  // measured size, so it is left out.
  text += facts.dataFollowed ? Text(", image data %llu bytes from offset 128\n", facts.imageDataSize) : "\n";
  return text;
}
