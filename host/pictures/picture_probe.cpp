#include "pictures/picture_probe.h"

#include <errno.h>
#include <stdio.h>

#include <vector>

#include "files/file_io.h"
#include "pictures/picture_file.h"

namespace {

// Where the headers of the kinds read lie, almost always: PNG, BMP and GIF give
// the size within their first bytes, a JPEG after its metadata segments, a TIFF
// wherever its first directory is, often at the end. A file whose header lies
// further is read whole.
constexpr size_t kHeaderPart = 256 * 1024;

// Up to `most` bytes from the start of `path` into *contents, and whether the
// file ended there.
bool ReadFileStart(const std::string& path, size_t most, std::vector<uint8_t>* contents, bool* whole,
                   std::string* error) {
#if defined(_WIN32)
  FILE* file = _wfopen(FilesystemPath(path).c_str(), L"rb");
#else
  FILE* file = fopen(path.c_str(), "rb");
#endif
  if (!file) {
    *error = "cannot open it: " + FileErrorText(errno);
    return false;
  }
  contents->resize(most + 1);
  size_t got = fread(contents->data(), 1, contents->size(), file);
  bool ok = !ferror(file);
  if (!ok) *error = "cannot read it: " + FileErrorText(errno);
  fclose(file);
  *whole = got <= most;
  contents->resize(got < most ? got : most);
  return ok;
}

}  // namespace

bool ProbePictureSize(const std::string& path, uint32_t* width, uint32_t* height, std::string* error) {
  std::vector<uint8_t> start;
  bool whole = false;
  if (!ReadFileStart(path, kHeaderPart, &start, &whole, error)) return false;
  Bytes bytes{start.data(), start.size()};
  FileKind kind = KindOfContents(bytes);
  if (kind == FileKind::Other) {
    *error = NoKindText(KindOfExtension(ExtensionOf(path)));
    return false;
  }
  Picture size;
  ReadFailure failure;
  bool ok = DecodePictureSize(kind, bytes, &size, &failure);
  if (!ok && !whole) {
    if (!ReadWholeFile(path, &start, error)) return false;
    bytes = {start.data(), start.size()};
    size = Picture();
    failure = ReadFailure();
    ok = DecodePictureSize(kind, bytes, &size, &failure);
  }
  if (!ok) {
    *error = HeaderRefusalText(kind, bytes, size, failure);
    return false;
  }
  *width = size.width;
  *height = size.height;
  return true;
}
