/*
 * Takes one job from its input file to its output and reports how it ended as a JobResult.
 * ConvertFile first settles what needs no conversion: a planned result, an output that is the
 * input itself, an existing output without --force. The rest goes by the input's kind, PCX to
 * Decode and others to Encode. Both look for an interrupt between their steps, the last time just
 * before the output is written, so a job that ends as Interrupted has not begun its output.
 */
#include "run/conversion.h"

#include <filesystem>
#include <new>
#include <vector>

#include "bitmap_layout.h"
#include "files/file_io.h"
#include "pictures/bitmap.h"
#include "pictures/picture_file.h"
#include "pictures/png_file.h"
#include "pictures/reduce_colours.h"
#include "plugins/plugin_calls.h"
#include "run/interrupts.h"

namespace {

JobResult Failure(const Job& job, const std::string& reason) { return {Outcome::Failed, job.input + ": " + reason}; }

JobResult NotWritten(const Job& job, const std::string& reason) {
  return Failure(job, "cannot write " + job.output + ": " + reason);
}

const JobResult kInterrupted{Outcome::Interrupted, ""};
const JobResult kConverted{Outcome::Converted, ""};

bool ReadPicture(const std::string& path, FileKind kind, Picture* picture, std::string* error) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file, error)) return false;
  return ReadPictureFile(file, kind, picture, error);
}

JobResult Decode(const Job& job, FileKind outKind, const ConversionSettings& settings) {
  std::vector<uint8_t> packedBitmap;
  std::string error;
  if (!DecodePcx(settings.decoder, job.input, &packedBitmap, &error)) {
    // A failure without a text is taken for want of memory, which is worth another try; one with a
    // text is final.
    return error.empty() ? JobResult{Outcome::OutOfMemory, ""} : Failure(job, error);
  }
  if (Interrupted()) return kInterrupted;
  std::vector<uint8_t> file;
  if (outKind == FileKind::Bmp) file = BmpFileOf(packedBitmap);
  if (outKind == FileKind::Png &&
      !EncodePng(PictureOfBitmap(packedBitmap.data(), packedBitmap.data() + bmp::kRowsOffset), &file, &error)) {
    return NotWritten(job, error);
  }
  if (Interrupted()) return kInterrupted;
  return WriteWholeFile(job.output, file, &error) ? kConverted : NotWritten(job, error);
}

JobResult Encode(const Job& job, FileKind inKind, const ConversionSettings& settings) {
  Picture picture;
  std::string error;
  if (!ReadPicture(job.input, inKind, &picture, &error)) return Failure(job, error);
  if (Interrupted()) return kInterrupted;
  if (!ReduceToPalette(&picture, settings.dither, &error)) return Failure(job, error);
  if (Interrupted()) return kInterrupted;
  // EncodePcx both encodes and writes, so its failures are told as failures to write the output.
  return EncodePcx(settings.encoder, job.output, PackedBitmapOf(picture), &error) ? kConverted : NotWritten(job, error);
}

// An output that exists already is replaced only under --force.
JobResult LeaveExisting(const Job& job) {
  int64_t inputTime = 0, outputTime = 0;
  // Skipped needs both times known and the output strictly older: times 200 and 100 give Skipped,
  // while 200 and 200, or a time that cannot be read, give UpToDate.
  if (LastWriteTime(job.input, &inputTime) && LastWriteTime(job.output, &outputTime) && outputTime < inputTime) {
    return {Outcome::Skipped, job.input + ": " + job.output + " is older than it; --force replaces it"};
  }
  return {Outcome::UpToDate, job.input + ": " + job.output + " is up to date"};
}

}  // namespace

FileKind FileKindOf(const std::string& path) { return KindOfExtension(ExtensionOf(path)); }

bool IsPictureInput(FileKind kind) { return kind == FileKind::Pcx || IsReadPicture(kind); }

bool CanConvert(FileKind from, FileKind to) {
  // One side is always PCX for an input that is not: PNG to BMP is false, as `to` is not Pcx.
  return from == FileKind::Pcx ? IsWrittenPicture(to) : IsReadPicture(from) && to == FileKind::Pcx;
}

const char* OutputExtensionFor(FileKind kind) { return kind == FileKind::Pcx ? ".png" : ".pcx"; }

JobResult ConvertFile(const Job& job, const ConversionSettings& settings) {
  if (job.planned) return *job.planned;
  FileKind inKind = FileKindOf(job.input);
  std::error_code failed;
  if (std::filesystem::exists(FilesystemPath(job.output), failed)) {
    // Compares the files themselves rather than the spelling of their paths, so a link to the
    // input is caught too. It must come before the test of `force`, or --force would write the
    // output over its own input.
    if (std::filesystem::equivalent(FilesystemPath(job.input), FilesystemPath(job.output), failed)) {
      return Failure(job, "its output " + job.output + " is this very file");
    }
    if (!settings.force) return LeaveExisting(job);
  }
  // Pictures up to the readers' limits may still not fit beside the others being
  // converted; the batch tries such a one again alone.
  try {
    return inKind == FileKind::Pcx ? Decode(job, FileKindOf(job.output), settings) : Encode(job, inKind, settings);
  } catch (const std::bad_alloc&) {
    return {Outcome::OutOfMemory, ""};
  }
}
