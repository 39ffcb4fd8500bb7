// Kinds that no library of pcxconv reads: known by their signatures, so that a
// refusal names what a file is, and read through the system's own codecs where it
// has them (system_codecs.h).
#include "pictures/format.h"
#include "pictures/system_codecs.h"

namespace {

constexpr const char* kWebpExtensions[] = {".webp", nullptr};
constexpr const char* kHeifExtensions[] = {".heic", ".heif", ".avif", nullptr};
constexpr const char* kJpegXrExtensions[] = {".jxr", ".wdp", nullptr};

bool IsWebp(ByteView file) {
  return StartsWith(file, "RIFF", 4) && file.size >= 12 && StartsWith({file.data + 8, file.size - 8}, "WEBP", 4);
}

// An ISO media file whose first brand is a picture's.
bool IsHeif(ByteView file) {
  if (file.size < 12 || !StartsWith({file.data + 4, file.size - 4}, "ftyp", 4)) return false;
  ByteView brand{file.data + 8, file.size - 8};
  for (const char* picture : {"heic", "heix", "heim", "heis", "mif1", "msf1", "avif", "avis"}) {
    if (StartsWith(brand, picture, 4)) return true;
  }
  return false;
}

bool IsJpegXr(ByteView file) { return StartsWith(file, "II\xBC\x01", 4); }

}  // namespace

extern const Format kWebpFormat = {"WebP", kWebpExtensions, IsWebp, nullptr, kSystemReader, nullptr};
extern const Format kHeifFormat = {"HEIF", kHeifExtensions, IsHeif, nullptr, kSystemReader, nullptr};
extern const Format kJpegXrFormat = {"JPEG XR", kJpegXrExtensions, IsJpegXr, nullptr, kSystemReader, nullptr};
