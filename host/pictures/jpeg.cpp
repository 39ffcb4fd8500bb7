// JPEG files, read through libjpeg-turbo. libjpeg reports a fatal error by calling
// error_exit, which must not return: it jumps back to DecodeJpeg, so the functions
// between hold nothing that needs destroying.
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

// Marker segments up to the end of image: a scan's coded data runs to the next
// marker that is not a stuffed 0xFF 0x00 nor a restart marker.
bool IsCutShort(ByteView file) {
  constexpr uint8_t kEndOfImage = 0xD9, kStartOfScan = 0xDA;
  auto standalone = [](uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8); };
  uint64_t at = 2;
  while (true) {
    while (at < file.size && file.data[at] == 0xFF) ++at;  // a marker and its fill bytes
    if (at >= file.size) return true;
    uint8_t marker = file.data[at++];
    if (marker == kEndOfImage) return false;
    if (standalone(marker)) continue;
    if (at + 2 > file.size) return true;
    at += Get16be(file.data + at);
    if (at > file.size) return true;
    if (marker != kStartOfScan) continue;
    while (true) {
      const void* found = memchr(file.data + at, 0xFF, file.size - at);
      if (!found) return true;
      at = static_cast<const uint8_t*>(found) - file.data;
      if (at + 1 >= file.size) return true;
      uint8_t next = file.data[at + 1];
      if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
      at += 2;
    }
  }
}

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so that the library's pointer to it is one to this
  jmp_buf escape;
};

void Escape(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1); }

// Warnings are not failures: photos often carry harmless ones, such as a few
// stray bytes before a marker. A cut file was refused before it got here.
void IgnoreWarning(j_common_ptr, int) {}

void Classify(int code, Failure* failure) {
  failure->kind = code == JERR_OUT_OF_MEMORY ? FailureKind::OutOfMemory
                  : code == JERR_BAD_PRECISION || code == JERR_ARITH_NOTIMPL || code == JERR_NOT_COMPILED
                      ? FailureKind::NotRead
                      : FailureKind::Damaged;
  failure->text = "libjpeg error " + std::to_string(code);
}

// Ink to light: each colour is what its ink and the black leave, (255 - c) *
// (255 - k) / 255 rounded. Adobe's CMYK files store every sample inverted.
void CmykToRgba(uint8_t* row, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x) {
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
  jpeg_mem_src(info, file.data, file.size);
  jpeg_read_header(info, TRUE);
  picture->width = info->image_width;
  picture->height = info->image_height;
  if (!FitsPcx(picture->width, picture->height)) {
    *failure = {FailureKind::TooLarge, ""};
    return false;
  }
  if (sizeOnly) return true;
  bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(info);
  picture->kind = PixelKind::Rgba;
  picture->pixels.resize(size_t{picture->width} * picture->height * kRgbaBytes);
  while (info->output_scanline < info->output_height) {
    uint8_t* row = &picture->pixels[size_t{info->output_scanline} * picture->width * kRgbaBytes];
    jpeg_read_scanlines(info, &row, 1);
    if (cmyk) CmykToRgba(row, picture->width, info->saw_Adobe_marker);
  }
  jpeg_finish_decompress(info);
  return true;
}

bool Read(ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Escape;
  errors.manager.emit_message = IgnoreWarning;
  if (setjmp(errors.escape)) {
    Classify(errors.manager.msg_code, failure);
    jpeg_destroy_decompress(&info);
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
