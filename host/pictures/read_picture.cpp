#include "pictures/read_picture.h"

#include <new>

#include "files/file_io.h"

namespace {

// Where the headers of the kinds read lie, almost always: PNG, BMP and GIF give
// the size within their first bytes, a JPEG after its metadata segments, a TIFF
// wherever its first directory is, often at the end. A file whose header lies
// further is read whole.
constexpr size_t kHeaderPart = size_t{256} * 1024;

// "PNG: " and the words of a reader's failure, its library's code in brackets.
Failure Worded(const Format& format, const Picture& sized, const Failure& failure) {
  std::string text = std::string(format.name) + ": ";
  std::string size = std::to_string(sized.width) + " x " + std::to_string(sized.height) + " pixels, ";
  switch (failure.kind) {
    case FailureKind::TooLarge:
      if (sized.width > pcx::kLargestSide) {
        text += size + "wider than " + std::to_string(pcx::kLargestSide) + " pixels, the most a PCX file holds";
      } else if (sized.height > pcx::kLargestSide) {
        text += size + "taller than " + std::to_string(pcx::kLargestSide) + " pixels, the most a PCX file holds";
      } else {
        text += size + "more than " + std::to_string(kLargestPixelCount) + " in all, the most pcxconv converts";
      }
      break;
    case FailureKind::NotRead:
      text += "a kind of " + std::string(format.name) + " file that pcxconv does not read";
      break;
    case FailureKind::OutOfMemory:
      text += "not enough memory to read it";
      break;
    case FailureKind::CutShort:
      text += "the file is cut short";
      break;
    default:
      text += "the file is damaged";
      break;
  }
  return {failure.kind, failure.text.empty() ? text : text + " (" + failure.text + ")"};
}

Failure CutShort(const Format& format) { return Worded(format, Picture(), {FailureKind::CutShort, ""}); }

// What a file whose kind is not read says: what its bytes are, beside the name.
Failure NotReadAsNamed(const Path& path, ByteView file, const Format* kind) {
  const Format* named = FormatOfName(path);
  if (file.size == 0) return {FailureKind::Damaged, "an empty file"};
  if (kind && !kind->read) return {FailureKind::NotRead, KindText(*kind) + ", which pcxconv does not read"};
  if (kind) return {FailureKind::NotRead, KindText(*kind) + ", named " + ExtensionOf(path)};
  if (!named) return {FailureKind::NotRead, "not a picture of any kind that pcxconv reads"};
  return {FailureKind::NotRead, "not " + KindText(*named) + ", nor a picture of any other kind that pcxconv reads"};
}

// The size from the header; a size without pixels is refused as damaged (giflib
// takes an image of no rows, and a conversion needs a picture).
bool ReadSize(const Format& format, ByteView file, Picture* sized, Failure* failure) {
  if (!format.read(file, true, sized, failure)) return false;
  if (sized->width > 0 && sized->height > 0) return true;
  *failure = {FailureKind::Damaged, ""};
  return false;
}

// A refused header: cut short where the file is, else the reader's words. A file
// too large is refused for that even when it is also cut short.
Failure HeaderRefusal(const Format& format, ByteView file, const Picture& sized, const Failure& failure) {
  if (failure.kind != FailureKind::TooLarge && format.isCutShort && format.isCutShort(file)) return CutShort(format);
  return Worded(format, sized, failure);
}

// The kind of `file`, when pcxconv reads it; else why not. A kind read under the
// name of another is read as what its bytes say.
const Format* ReadKind(const Path& path, ByteView file, Failure* failure) {
  const Format* kind = FormatOfContents(file);
  if (kind && kind->read) return kind;
  *failure = NotReadAsNamed(path, file, kind);
  return nullptr;
}

// The size, by ProbePictureSize's steps.
bool ProbeSize(const Path& path, uint32_t* width, uint32_t* height, Failure* failure) {
  std::vector<uint8_t> start;
  bool whole = false;
  if (!ReadFileStart(path, kHeaderPart, &start, &whole, failure)) return false;
  ByteView bytes{start.data(), start.size()};
  const Format* kind = ReadKind(path, bytes, failure);
  if (!kind) return false;
  Picture size;
  bool ok = ReadSize(*kind, bytes, &size, failure);
  if (!ok && !whole) {
    if (!ReadWholeFile(path, &start, failure)) return false;
    bytes = {start.data(), start.size()};
    size = Picture();
    ok = ReadSize(*kind, bytes, &size, failure);
  }
  if (!ok) {
    *failure = HeaderRefusal(*kind, bytes, size, *failure);
    return false;
  }
  *width = size.width;
  *height = size.height;
  return true;
}

}  // namespace

bool ReadPictureFile(const Path& path, const std::vector<uint8_t>& file, Picture* picture, Failure* failure) {
  ByteView bytes{file.data(), file.size()};
  const Format* kind = ReadKind(path, bytes, failure);
  if (!kind) return false;
  Picture read;
  try {
    if (!ReadSize(*kind, bytes, &read, failure)) {
      *failure = HeaderRefusal(*kind, bytes, read, *failure);
      return false;
    }
    if (kind->isCutShort && kind->isCutShort(bytes)) {
      *failure = CutShort(*kind);
      return false;
    }
    if (!kind->read(bytes, false, &read, failure)) {
      *failure = Worded(*kind, read, *failure);
      return false;
    }
  } catch (const std::bad_alloc&) {
    *failure = Worded(*kind, read, {FailureKind::OutOfMemory, ""});
    return false;
  }
  *picture = std::move(read);
  return true;
}

// A file read whole for a header that lies far in may not fit in memory.
bool ProbePictureSize(const Path& path, uint32_t* width, uint32_t* height, Failure* failure) {
  try {
    return ProbeSize(path, width, height, failure);
  } catch (const std::bad_alloc&) {
    *failure = {FailureKind::OutOfMemory, "not enough memory to read it"};
    return false;
  }
}
