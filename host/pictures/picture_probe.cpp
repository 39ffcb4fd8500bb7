#include "pictures/picture_probe.h"

#include <vector>

#include "files/file_io.h"
#include "pictures/picture_file.h"

namespace {

// Where the headers of the kinds read lie, almost always: PNG, BMP and GIF give
// the size within their first bytes, a JPEG after its metadata segments, a TIFF
// wherever its first directory is, often at the end. A file whose header lies
// further is read whole.
constexpr size_t kHeaderPart = 256 * 1024;

}  // namespace

bool ProbePictureSize(const Path& path, uint32_t* width, uint32_t* height, Failure* failure) {
  std::vector<uint8_t> start;
  bool whole = false;
  if (!ReadFileStart(path, kHeaderPart, &start, &whole, failure)) return false;
  Bytes bytes{start.data(), start.size()};
  FileKind kind = KindOfContents(bytes);
  if (kind == FileKind::Other) {
    *failure = {FailureKind::NotRead, NoKindText(FileKindOf(path))};
    return false;
  }
  Picture size;
  ReadFailure refusal;
  bool ok = DecodePictureSize(kind, bytes, &size, &refusal);
  if (!ok && !whole) {
    if (!ReadWholeFile(path, &start, failure)) return false;
    bytes = {start.data(), start.size()};
    size = Picture();
    refusal = ReadFailure();
    ok = DecodePictureSize(kind, bytes, &size, &refusal);
  }
  if (!ok) {
    *failure = HeaderRefusal(kind, bytes, size, refusal);
    return false;
  }
  *width = size.width;
  *height = size.height;
  return true;
}
