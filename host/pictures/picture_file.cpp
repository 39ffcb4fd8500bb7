// What both builds' readers share: the kinds, their signatures, the check for cut
// files and the words of every failure.
#include "pictures/picture_file.h"

#include <string.h>

#include <new>
#include <set>

#include "bytes.h"

namespace {

// The length is tested first, so memcmp stays inside a short or empty file. The caller passes the
// length because a signature may hold zero bytes, at which strlen would stop.
bool StartsWith(Bytes file, const char* signature, size_t size) {
  return file.size >= size && memcmp(file.data, signature, size) == 0;
}

uint16_t Get16be(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The first half is widened to 32 bits before the shift: bytes 00 00 01 2C give 0 << 16 | 300, so
// 300.
uint32_t Get32be(const uint8_t* p) { return uint32_t{Get16be(p)} << 16 | Get16be(p + 2); }

// Skips GIF sub-blocks (a size byte, then that many bytes) up to and including
// the empty one; false when the file ends first.
bool SkipGifSubBlocks(Bytes file, uint64_t* at) {
  // On entry `*at` may already lie past the end; the loop is then skipped and the answer is false.
  // A size byte of 3 moves `*at` on by 4, and the empty block by 1, so on true `*at` stands right
  // behind the zero byte.
  while (*at < file.size) {
    uint8_t size = file.data[*at];
    *at += 1 + uint64_t{size};
    if (size == 0) return true;
  }
  return false;
}

// Up to the end of the first image's data: header, colour tables, extensions.
bool GifIsCutShort(Bytes file) {
  constexpr uint64_t kScreenEnd = 13;  // "GIF89a", logical screen descriptor
  constexpr uint64_t kImageDescriptorSize = 10;
  constexpr uint8_t kExtension = 0x21, kImage = 0x2C;
  if (file.size < kScreenEnd) return true;
  // Bit 7 says that a table follows, and the low three bits n give 2^(n+1) colours of 3 bytes.
  // Flags 0xF7 have n = 7, so 3 << 8 = 768 bytes; without bit 7 the size is 0.
  auto colourTableSize = [](uint8_t flags) { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0u; };
  uint64_t at = kScreenEnd + colourTableSize(file.data[10]);
  while (at < file.size) {
    uint8_t block = file.data[at];
    if (block == kExtension) {
      // Steps over the introducer and the label, which brings `at` to the first sub-block's size
      // byte.
      at += 2;
      if (!SkipGifSubBlocks(file, &at)) return true;
    } else if (block == kImage) {
      // The descriptor must be there in full before its flags, at byte 9, are read for the size of
      // a local colour table.
      if (at + kImageDescriptorSize > file.size) return true;
      at += kImageDescriptorSize + colourTableSize(file.data[at + 9]) + 1;  // and the LZW code size
      return !SkipGifSubBlocks(file, &at) || at > file.size;
    } else {
      return false;  // the trailer or a damaged block: for the reader to say
    }
  }
  // The blocks ran out before an image began.
  return true;
}

// Marker segments up to the end of image: a scan's coded data runs to the next
// marker that is not a stuffed 0xFF 0x00 nor a restart marker.
bool JpegIsCutShort(Bytes file) {
  constexpr uint8_t kEndOfImage = 0xD9, kStartOfScan = 0xDA;
  // These markers have no length field. Reading one for them would take the bytes of the next
  // marker as a length and jump to a wrong place.
  auto standalone = [](uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); };
  // Starts behind the two bytes of the start-of-image marker, which KindOfContents has matched.
  uint64_t at = 2;
  while (true) {
    while (at < file.size && file.data[at] == 0xFF) ++at;  // a marker and its fill bytes
    if (at >= file.size) return true;
    uint8_t marker = file.data[at++];
    // The walk ends here, so bytes after the end of image don't matter.
    if (marker == kEndOfImage) return false;
    if (standalone(marker)) continue;
    if (at + 2 > file.size) return true;
    // The length counts its own two bytes, so adding it to their position gives the end of the
    // segment: a length of 16 at offset 4 leads to offset 20.
    at += Get16be(file.data + at);
    if (at > file.size) return true;
    // Other segments are passed over by their length. A scan's length covers its header alone, so
    // the coded data behind it has to be searched.
    if (marker != kStartOfScan) continue;
    while (true) {
      // With `at` at the very end memchr searches 0 bytes and finds nothing, which counts as cut
      // short.
      const void* found = memchr(file.data + at, 0xFF, file.size - at);
      if (!found) return true;
      at = static_cast<const uint8_t*>(found) - file.data;
      if (at + 1 >= file.size) return true;
      uint8_t next = file.data[at + 1];
      // Leaves `at` on the 0xFF, where the outer loop expects a marker. A file of several scans
      // comes back here for each until the end of image.
      if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
      at += 2;
    }
  }
}

// The chunks up to IEND.
bool PngIsCutShort(Bytes file) {
  constexpr uint64_t kSignatureSize = 8, kChunkFrame = 12;  // length, type, CRC
  uint64_t at = kSignatureSize;
  // The 12 bytes of the frame are in the file before the length and type are read, so an IEND that
  // is found is complete.
  while (at + kChunkFrame <= file.size) {
    uint64_t length = Get32be(file.data + at);
    if (memcmp(file.data + at + 4, "IEND", 4) == 0) return false;
    // The 64-bit sum can't wrap on a 32-bit length; a length beyond the file ends the loop and
    // counts as cut short. An IHDR at 8 with 13 data bytes puts the next chunk at 8 + 12 + 13 =
    // 33.
    at += kChunkFrame + length;
  }
  return true;
}

// The headers, and the pixel data where the header gives its size.
bool BmpIsCutShort(Bytes file) {
  constexpr uint64_t kFileHeaderSize = 14, kCoreHeaderSize = 12, kInfoHeaderSize = 40;
  constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
  // The 4 bytes more are the size of the info header, which decides how the fields behind it are
  // laid out.
  if (file.size < kFileHeaderSize + 4) return true;
  const uint8_t* info = file.data + kFileHeaderSize;
  uint64_t infoSize = Get32le(info);
  bool core = infoSize == kCoreHeaderSize;
  if (file.size < kFileHeaderSize + (core ? kCoreHeaderSize : kInfoHeaderSize)) return true;
  uint64_t rowsAt = Get32le(file.data + 10);
  uint64_t width = core ? Get16le(info + 4) : Get32le(info + 4);
  // A negative height marks rows stored top-down. It is kept in 64 bits so that even the lowest
  // 32-bit value can be negated below.
  int64_t height = core ? Get16le(info + 6) : static_cast<int32_t>(Get32le(info + 8));
  uint64_t bits = core ? Get16le(info + 10) : Get16le(info + 14);
  uint32_t compression = core ? kRgb : Get32le(info + 16);
  uint64_t dataSize = 0;
  if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 units, so
    // 16 bytes.
    dataSize = (width * bits + 31) / 32 * 4 * static_cast<uint64_t>(height < 0 ? -height : height);
  } else if (compression == kRle8 || compression == kRle4) {
    dataSize = Get32le(info + 20);  // biSizeImage, 0 when not given
  }
  // Where the data size stayed 0, this tests just that the pixel offset lies within the file.
  return rowsAt + dataSize > file.size;
}

// The first image file directory, the values it points to, and the strips or
// tiles of the first page.
bool TiffIsCutShort(Bytes file) {
  constexpr uint64_t kHeaderSize = 8, kEntrySize = 12;
  constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;
  constexpr uint16_t kShort = 3, kLong = 4;
  // Bytes per element, indexed by the field type; entry 0 belongs to no type.
  constexpr uint8_t kTypeSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  if (file.size < kHeaderSize) return true;
  bool bigEndian = file.data[0] == 'M';
  // Neither reader checks bounds; the code below compares each position with the file size before
  // it reads there.
  auto get16 = [&](uint64_t at) { return bigEndian ? Get16be(file.data + at) : Get16le(file.data + at); };
  auto get32 = [&](uint64_t at) { return bigEndian ? Get32be(file.data + at) : Get32le(file.data + at); };
  uint64_t directory = get32(4);
  if (directory + 2 > file.size) return true;
  uint64_t entries = get16(directory);
  if (directory + 2 + entries * kEntrySize > file.size) return true;
  // Where each array of offsets and of byte counts lies, its element type and
  // length.
  uint64_t offsetsAt = 0, countsAt = 0, offsetCount = 0, countCount = 0;
  uint16_t offsetsType = 0, countsType = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    uint64_t entry = directory + 2 + i * kEntrySize;
    uint16_t tag = get16(entry), type = get16(entry + 2);
    uint64_t count = get32(entry + 4);
    // A type outside the table counts as 1 byte per element, so its entry is still held against
    // the file size.
    uint64_t size = count * (type < sizeof kTypeSizes ? kTypeSizes[type] : 1);
    // Values of up to 4 bytes sit in the entry itself, longer ones at the offset written there.
    // One LONG (4 bytes) is read at entry + 8, two (8 bytes) at the offset.
    uint64_t valueAt = size > 4 ? get32(entry + 8) : entry + 8;
    if (valueAt + size > file.size) return true;
    // Strips and tiles share these variables, since both are tested alike as pieces of data.
    if (tag == kStripOffsets || tag == kTileOffsets) offsetsAt = valueAt, offsetsType = type, offsetCount = count;
    if (tag == kStripByteCounts || tag == kTileByteCounts) countsAt = valueAt, countsType = type, countCount = count;
  }
  // Pieces with an offset and a byte count; the reader judges arrays of unlike lengths.
  uint64_t pieces = offsetCount < countCount ? offsetCount : countCount;
  // A missing array leaves its type at 0, so the pieces are then not tested. The arrays themselves
  // were found to lie within the file in the loop above.
  bool known = (offsetsType == kShort || offsetsType == kLong) && (countsType == kShort || countsType == kLong);
  for (uint64_t i = 0; known && i < pieces; ++i) {
    auto value = [&](uint64_t at, uint16_t type) { return type == kShort ? get16(at + 2 * i) : get32(at + 4 * i); };
    // Widened before the sum, so that an offset and a count near 4 GB don't wrap to a small
    // number.
    if (uint64_t{value(offsetsAt, offsetsType)} + value(countsAt, countsType) > file.size) return true;
  }
  return false;
}

}  // namespace

// The comparison is exact, so ".PNG" gives Other.
FileKind KindOfExtension(const std::string& extension) {
  for (const KindExtension& known : kKindExtensions) {
    if (extension == known.extension) return known.kind;
  }
  return FileKind::Other;
}

FileKind FileKindOf(const Path& path) { return KindOfExtension(ExtensionOf(path)); }

std::string ExtensionsText(bool (*wanted)(FileKind), const char* last) {
  std::set<FileKind> named;
  std::vector<const char*> firsts;
  for (const KindExtension& known : kKindExtensions) {
    // The insert succeeds once per kind, so ".jpeg" is dropped after ".jpg"; the order is that of
    // kKindExtensions.
    if (wanted(known.kind) && named.insert(known.kind).second) firsts.push_back(known.extension);
  }
  std::string text;
  for (size_t i = 0; i < firsts.size(); ++i) {
    // A list of one gets no separator, because the first position is tested before the last.
    text += std::string(i == 0 ? "" : i + 1 == firsts.size() ? last : ", ") + firsts[i];
  }
  return text;
}

std::string ConversionsText() {
  return ExtensionsText([](FileKind kind) { return kind == FileKind::Pcx; }, " or ") + " files into " +
         ExtensionsText(IsWrittenPicture, " or ") + " files, and " + ExtensionsText(IsReadPicture, " or ") +
         " files into .pcx files";
}

std::string KnownExtensionsText() {
  std::string text;
  constexpr size_t kCount = sizeof kKindExtensions / sizeof kKindExtensions[0];
  for (size_t i = 0; i < kCount; ++i) {
    text += std::string(i == 0 ? "" : i + 1 == kCount ? " or " : ", ") + kKindExtensions[i].extension;
  }
  return text;
}

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::Pcx:
      return "PCX";
    case FileKind::Png:
      return "PNG";
    case FileKind::Bmp:
      return "BMP";
    case FileKind::Jpeg:
      return "JPEG";
    case FileKind::Gif:
      return "GIF";
    case FileKind::Tiff:
      return "TIFF";
    case FileKind::Other:
      break;
  }
  // Other ends up here, which makes NoKindText say "not a picture file".
  return "picture";
}

// PCX has no test here, so a PCX file comes out as Other and ReadPictureFile refuses it.
FileKind KindOfContents(Bytes file) {
  if (StartsWith(file, "\x89PNG\r\n\x1A\n", 8)) return FileKind::Png;
  if (StartsWith(file, "BM", 2)) return FileKind::Bmp;
  if (StartsWith(file, "\xFF\xD8\xFF", 3)) return FileKind::Jpeg;
  if (StartsWith(file, "GIF87a", 6) || StartsWith(file, "GIF89a", 6)) return FileKind::Gif;
  // The zero byte is part of the signature, hence the explicit length of 4.
  if (StartsWith(file, "II*\0", 4) || StartsWith(file, "MM\0*", 4)) return FileKind::Tiff;
  return FileKind::Other;
}

bool IsCutShort(FileKind kind, Bytes file) {
  switch (kind) {
    case FileKind::Png:
      return PngIsCutShort(file);
    case FileKind::Bmp:
      return BmpIsCutShort(file);
    case FileKind::Jpeg:
      return JpegIsCutShort(file);
    case FileKind::Gif:
      return GifIsCutShort(file);
    case FileKind::Tiff:
      return TiffIsCutShort(file);
    default:
      return false;
  }
}

std::string NoKindText(FileKind named) { return std::string("not a ") + KindName(named) + " file"; }

Failure ReadFailureOf(FileKind kind, uint32_t width, uint32_t height, const ReadFailure& failure) {
  std::string text = std::string(KindName(kind)) + ": ";
  std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels, ";
  switch (failure.fault) {
    case ReadFault::TooLarge:
      // The sides are judged before the product, so the last wording is for a picture whose sides
      // both fit but whose pixels exceed 2^28 = 268435456.
      if (width > kLargestSide) {
        text += size + "wider than " + std::to_string(kLargestSide) + " pixels, the most a PCX file holds";
      } else if (height > kLargestSide) {
        text += size + "taller than " + std::to_string(kLargestSide) + " pixels, the most a PCX file holds";
      } else {
        text += size + "more than " + std::to_string(kLargestPixelCount) + " in all, the most pcxconv converts";
      }
      break;
    case ReadFault::Unsupported:
      text += std::string("a kind of ") + KindName(kind) + " file that pcxconv does not read";
      break;
    case ReadFault::Damaged:
      text += "the file is damaged";
      break;
    case ReadFault::NoMemory:
      text += "not enough memory to read it";
      break;
  }
  // Indexed by the value of ReadFault, so the order must match that enum: Unsupported, its second,
  // becomes NotRead. A new fault needs its entry at the same position.
  constexpr FailureKind kKinds[] = {FailureKind::Damaged, FailureKind::NotRead, FailureKind::TooLarge,
                                    FailureKind::OutOfMemory};
  return {kKinds[static_cast<int>(failure.fault)], failure.code.empty() ? text : text + " (" + failure.code + ")"};
}

namespace {

Failure CutShort(FileKind kind) {
  return {FailureKind::Damaged, std::string(KindName(kind)) + ": the file is cut short"};
}

}  // namespace

bool DecodePictureSize(FileKind kind, Bytes file, Picture* picture, ReadFailure* failure) {
  if (!DecodePicture(kind, file, true, picture, failure)) return false;
  if (picture->width > 0 && picture->height > 0) return true;
  // Decoding succeeded here, so the fault is set by hand for the caller to word.
  failure->fault = ReadFault::Damaged;
  return false;
}

Failure HeaderRefusal(FileKind kind, Bytes file, const Picture& sized, const ReadFailure& failure) {
  // A file too large is refused for that even when it is also cut short.
  if (failure.fault != ReadFault::TooLarge && IsCutShort(kind, file)) return CutShort(kind);
  return ReadFailureOf(kind, sized.width, sized.height, failure);
}

bool ReadPictureFile(const std::vector<uint8_t>& file, FileKind named, Picture* picture, Failure* failure) {
  Bytes bytes{file.data(), file.size()};
  FileKind kind = KindOfContents(bytes);
  if (kind == FileKind::Other) {
    *failure = {FailureKind::NotRead, NoKindText(named)};
    return false;
  }
  // The size first, then the structure, then the pixels.
  Picture read;
  // Both locals stand outside the try block, so the handler can still name the size if memory runs
  // out after the header was read.
  ReadFailure readFailure;
  try {
    bool sized = DecodePictureSize(kind, bytes, &read, &readFailure);
    // A refused size skips this check, as HeaderRefusal makes it itself.
    bool cut = sized && IsCutShort(kind, bytes);
    // The pixels go into the local picture, so the caller's `*picture` is left untouched on
    // failure.
    if (sized && !cut && DecodePicture(kind, bytes, false, &read, &readFailure)) {
      *picture = std::move(read);
      return true;
    }
    *failure = !sized ? HeaderRefusal(kind, bytes, read, readFailure)
               : cut  ? CutShort(kind)
                      : ReadFailureOf(kind, read.width, read.height, readFailure);
  } catch (const std::bad_alloc&) {
    *failure = ReadFailureOf(kind, read.width, read.height, ReadFailure{ReadFault::NoMemory, ""});
  }
  return false;
}
