// JPEG files, read through libjpeg-turbo and turned as their EXIF orientation
// says, as viewers show them. libjpeg reports a fatal error by calling error_exit,
// which must not return: it jumps back to Read, so the functions between hold
// nothing that needs destroying.
#include <jerror.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include "bytes.h"
#include "pictures/format.h"

namespace {

constexpr const char* kExtensions[] = {".jpg", ".jpeg", nullptr};

bool HasSignature(ByteView file) { return StartsWith(file, "\xFF\xD8\xFF", 3); }

// What the marker segments up to the end of image say.
struct JpegLayout {
  bool ended = false;        // the end of image is there
  uint64_t scanBytes = 0;    // of every scan's coded data
  uint32_t orientation = 1;  // EXIF's, from the segments before the first scan
};

// The orientation that an Exif segment's first directory gives (tag 274), 1 for
// none, 0 for a segment that is not Exif's: how the stored rows are to be turned
// for showing. Its fields are those of a TIFF file, in the byte order that its
// first two bytes name.
uint32_t ExifOrientation(const uint8_t* segment, uint64_t size) {
  constexpr uint64_t kExifHeaderSize = 6, kTiffHeaderSize = 8, kEntrySize = 12;
  constexpr uint16_t kOrientationTag = 274, kShort = 3;
  if (size < kExifHeaderSize || memcmp(segment, "Exif\0\0", kExifHeaderSize) != 0) return 0;
  if (size < kExifHeaderSize + kTiffHeaderSize) return 1;
  const uint8_t* tiff = segment + kExifHeaderSize;
  uint64_t tiffSize = size - kExifHeaderSize;
  bool bigEndian = tiff[0] == 'M';
  auto get16 = [&](uint64_t at) { return bigEndian ? Get16be(tiff + at) : Get16le(tiff + at); };
  auto get32 = [&](uint64_t at) { return bigEndian ? Get32be(tiff + at) : Get32le(tiff + at); };
  uint64_t directory = get32(4);
  if (directory + 2 > tiffSize) return 1;
  uint64_t entries = get16(directory);
  for (uint64_t entry = directory + 2; entries > 0 && entry + kEntrySize <= tiffSize; --entries, entry += kEntrySize) {
    if (get16(entry) != kOrientationTag || get16(entry + 2) != kShort) continue;
    uint32_t orientation = get16(entry + 8);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
  }
  return 1;
}

// A scan's coded data runs to the next marker that is not a stuffed 0xFF 0x00
// nor a restart marker.
JpegLayout WalkSegments(ByteView file) {
  constexpr uint8_t kEndOfImage = 0xD9, kStartOfScan = 0xDA, kApp1 = 0xE1;
  auto standalone = [](uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); };
  JpegLayout layout;
  bool scanned = false, exifSeen = false;
  uint64_t at = 2;
  while (true) {
    while (at < file.size && file.data[at] == 0xFF) ++at;  // a marker and its fill bytes
    if (at >= file.size) return layout;
    uint8_t marker = file.data[at++];
    if (marker == kEndOfImage) {
      layout.ended = true;
      return layout;
    }
    if (standalone(marker)) continue;
    if (at + 2 > file.size) return layout;
    uint64_t length = Get16be(file.data + at);
    if (at + length > file.size) return layout;
    if (marker == kApp1 && !scanned && !exifSeen && length >= 2) {
      uint32_t orientation = ExifOrientation(file.data + at + 2, length - 2);
      exifSeen = orientation != 0;
      if (exifSeen) layout.orientation = orientation;
    }
    at += length;
    if (marker != kStartOfScan) continue;
    scanned = true;
    uint64_t scanStart = at;
    while (true) {
      const void* found = memchr(file.data + at, 0xFF, file.size - at);
      if (!found) return layout;
      at = static_cast<const uint8_t*>(found) - file.data;
      if (at + 1 >= file.size) return layout;
      uint8_t next = file.data[at + 1];
      if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
      at += 2;
    }
    layout.scanBytes += at - scanStart;
  }
}

bool IsCutShort(ByteView file) { return !WalkSegments(file).ended; }

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so that the library's pointer to it is one to this
  jmp_buf escape;
};

void Escape(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1); }

// Warnings are not failures, photos often carry harmless ones (a few stray bytes
// before a marker), except those of data missing, which libjpeg fills in: they
// end the read as an error does.
void OnMessage(j_common_ptr info, int level) {
  int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF)) Escape(info);
}

// `sized` holds the picture's size where the header gave it.
void Classify(int code, const Picture& sized, Failure* failure) {
  if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF) {
    *failure = {FailureKind::CutShort, ""};
    return;
  }
  // libjpeg's own limit on a side is below a PCX file's.
  if (code == JERR_IMAGE_TOO_BIG && !FitsPcx(sized.width, sized.height)) {
    *failure = {FailureKind::TooLarge, ""};
    return;
  }
  failure->kind = code == JERR_OUT_OF_MEMORY ? FailureKind::OutOfMemory
                  : code == JERR_BAD_PRECISION || code == JERR_ARITH_NOTIMPL || code == JERR_NOT_COMPILED ||
                          code == JERR_IMAGE_TOO_BIG
                      ? FailureKind::NotRead
                      : FailureKind::Damaged;
  failure->text = "libjpeg error " + std::to_string(code);
}

// The picture's size as shown: orientations 5 to 8 turn it a quarter.
void SetShownSize(const jpeg_decompress_struct& info, uint32_t orientation, Picture* picture) {
  bool turned = orientation >= 5;
  picture->width = turned ? info.image_height : info.image_width;
  picture->height = turned ? info.image_width : info.image_height;
}

// Where each stored pixel goes in the picture as shown: pixel (x, y) of a
// `width` x `height` file to pixel start + x * acrossStep + y * downStep.
struct Placement {
  int64_t start, acrossStep, downStep;
};

// EXIF's orientations 2 to 8: mirrored, turned half way, flipped, transposed,
// turned a quarter clockwise, transposed across the other diagonal, turned a
// quarter anticlockwise. The last four are shown `height` pixels wide.
Placement PlacementOf(uint32_t orientation, uint32_t width, uint32_t height) {
  int64_t w = width, h = height;
  switch (orientation) {
    case 2:
      return {w - 1, -1, w};
    case 3:
      return {w * h - 1, -1, -w};
    case 4:
      return {(h - 1) * w, 1, -w};
    case 5:
      return {0, h, 1};
    case 6:
      return {h - 1, h, -1};
    case 7:
      return {w * h - 1, -h, -1};
    case 8:
      return {(w - 1) * h, -h, 1};
    default:
      return {0, 1, w};
  }
}

// Ink to light: each colour is what its ink and the black leave, (255 - c) *
// (255 - k) / 255 rounded. Adobe's CMYK files store every sample inverted.
void CmykToRgba(uint8_t* row, uint32_t width, bool inverted) {
  for (size_t x = 0; x < width; ++x) {
    uint8_t* pixel = row + x * kRgbaBytes;
    uint32_t k = inverted ? pixel[3] : 255 - pixel[3];
    for (int c = 0; c < 3; ++c) {
      uint32_t light = inverted ? pixel[c] : 255 - pixel[c];
      pixel[c] = static_cast<uint8_t>((light * k + 127) / 255);
    }
    pixel[3] = 255;
  }
}

bool ReadJpeg(jpeg_decompress_struct* info, ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  JpegLayout layout = WalkSegments(file);
  jpeg_mem_src(info, file.data, file.size);
  jpeg_read_header(info, TRUE);
  SetShownSize(*info, layout.orientation, picture);
  if (!FitsPcx(picture->width, picture->height)) {
    *failure = {FailureKind::TooLarge, ""};
    return false;
  }
  if (sizeOnly) return true;
  // Arithmetic coding has no least cost for a block (it reads zeros where the
  // data end), so only Huffman-coded scans bound the picture they claim.
  if (!info->arith_code &&
      !CanHold(layout.scanBytes, kJpegMostPixelsPerByte, uint64_t{picture->width} * picture->height)) {
    *failure = {FailureKind::CutShort, ""};
    return false;
  }
  bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(info);
  // In libjpeg's pool, which jpeg_destroy_decompress frees on every path.
  JSAMPROW row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                            info->output_width * kRgbaBytes, 1)[0];
  picture->kind = PixelKind::Rgba;
  picture->pixels.resize(size_t{picture->width} * picture->height * kRgbaBytes);
  uint32_t* shown = reinterpret_cast<uint32_t*>(picture->pixels.data());
  Placement placement = PlacementOf(layout.orientation, info->output_width, info->output_height);
  // A picture shown as stored is decoded into its rows; a turned one through
  // `row`, each pixel then put where the orientation takes it.
  bool upright = layout.orientation == 1;
  while (info->output_scanline < info->output_height) {
    int64_t y = info->output_scanline;
    JSAMPROW decoded = upright ? reinterpret_cast<JSAMPROW>(&shown[y * info->output_width]) : row;
    jpeg_read_scanlines(info, &decoded, 1);
    if (cmyk) CmykToRgba(decoded, info->output_width, info->saw_Adobe_marker);
    if (upright) continue;
    for (uint32_t x = 0; x < info->output_width; ++x) {
      memcpy(&shown[placement.start + x * placement.acrossStep + y * placement.downStep], row + size_t{x} * kRgbaBytes,
             kRgbaBytes);
    }
  }
  jpeg_finish_decompress(info);
  return true;
}

bool Read(ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Escape;
  errors.manager.emit_message = OnMessage;
  if (setjmp(errors.escape)) {
    if (errors.manager.msg_code == JERR_IMAGE_TOO_BIG) SetShownSize(info, WalkSegments(file).orientation, picture);
    // Before the failure's words, whose memory may run out.
    jpeg_destroy_decompress(&info);
    Classify(errors.manager.msg_code, *picture, failure);
    return false;
  }
  jpeg_create_decompress(&info);
  bool ok;
  try {
    ok = ReadJpeg(&info, file, sizeOnly, picture, failure);
  } catch (...) {  // the pixels' allocation
    jpeg_destroy_decompress(&info);
    throw;
  }
  jpeg_destroy_decompress(&info);
  return ok;
}

}  // namespace

extern const Format kJpegFormat = {"JPEG", kExtensions, HasSignature, IsCutShort, Read, nullptr};
