/*
 * Carries out one job and reports how it ended. ConvertFile picks the direction from the two file
 * kinds, turns away jobs that must not run, then hands over to Decode or Encode. Both pass the
 * picture on as a packed bitmap, and their error strings end up in the JobResult's message.
 */
#include "conversion.h"

#include <filesystem>
#include <new>

#include "bitmap.h"
#include "bitmap_layout.h"
#include "file_io.h"
#include "picture_file.h"
#include "plugin_calls.h"
#include "png_file.h"
#include "reduce_colours.h"

namespace {

JobResult Failure(const std::string& path, const std::string& reason) {
  return {Outcome::Failed, path + ": " + reason};
}

// `kind` must be Bmp or Png: for another kind neither branch fills `file`, and an empty file would
// be written.
bool WriteDecoded(const std::vector<uint8_t>& packedBitmap, FileKind kind, const std::string& path,
                  std::string* error) {
  std::vector<uint8_t> file;
  bool ok = true;
  if (kind == FileKind::Bmp) file = BmpFileOf(packedBitmap);
  if (kind == FileKind::Png) {
    ok = EncodePng(PictureOfBitmap(packedBitmap.data(), packedBitmap.data() + bmp::kRowsOffset), &file, error);
  }
  // When encoding fails nothing is written, so an existing output stays as it was.
  return ok && WriteWholeFile(path, file, error);
}

bool ReadPicture(const std::string& path, FileKind kind, Picture* picture, std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file, error)) return false;
  return ReadPictureFile(file, kind, picture, error);
}

JobResult Decode(const Job& job, FileKind outKind, const ConversionSettings& settings) {
  std::vector<uint8_t> packedBitmap;
  std::string error;
  if (!DecodePcx(settings.decoder, job.input, &packedBitmap, &error)) return Failure(job.input, error);
  if (!WriteDecoded(packedBitmap, outKind, job.output, &error)) return Failure(job.output, error);
  return {Outcome::Converted, ""};
}

JobResult Encode(const Job& job, FileKind inKind, const ConversionSettings& settings) {
  Picture picture;
  std::string error;
  if (!ReadPicture(job.input, inKind, &picture, &error) || !ReduceToPalette(&picture, settings.dither, &error)) {
    return Failure(job.input, error);
  }
  if (!EncodePcx(settings.encoder, job.output, PackedBitmapOf(picture), &error)) return Failure(job.output, error);
  return {Outcome::Converted, ""};
}

}  // namespace

FileKind FileKindOf(const std::string& path) { return KindOfExtension(ExtensionOf(path)); }

JobResult ConvertFile(const Job& job, const ConversionSettings& settings) {
  // A refusal names its file already; Failure would put a path in front of it again.
  if (!job.refusal.empty()) return {Outcome::Failed, job.refusal};
  FileKind inKind = FileKindOf(job.input);
  FileKind outKind = FileKindOf(job.output);
  // a.pcx to a.png decodes, a.png to a.pcx encodes, a.png to a.bmp is neither.
  bool decoding = inKind == FileKind::Pcx && IsWrittenPicture(outKind);
  bool encoding = IsReadPicture(inKind) && outKind == FileKind::Pcx;
  if (!decoding && !encoding) {
    return Failure(job.input,
                   std::string("cannot convert to ") + job.output +
                       ": pcxconv turns .pcx into .png or .bmp, and .png, .bmp, .jpg, .gif or .tif into .pcx");
  }
  // Given an error code, these calls return false instead of throwing when a path cannot be
  // examined.
  std::error_code failed;
  if (std::filesystem::exists(FilesystemPath(job.output), failed)) {
    // Tested before `force`, so that --force cannot replace the input with its own result. It
    // compares files, not spellings, so a link to the input is caught too.
    if (std::filesystem::equivalent(FilesystemPath(job.input), FilesystemPath(job.output), failed)) {
      return Failure(job.output, "it is the input");
    }
    if (!settings.force) return {Outcome::Skipped, job.output + ": exists; --force replaces it"};
  }
  // Pictures up to the readers' limits may still not fit in this process: one
  // file then fails, and the others go on.
  try {
    return decoding ? Decode(job, outKind, settings) : Encode(job, inKind, settings);
  } catch (const std::bad_alloc&) {
    return Failure(job.input, "not enough memory to convert it");
  }
}
