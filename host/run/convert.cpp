#include "run/convert.h"

#include <new>
#include <vector>

#include "bitmap_layout.h"
#include "files/file_io.h"
#include "files/system.h"
#include "pictures/bitmap.h"
#include "pictures/format.h"
#include "pictures/read_picture.h"
#include "pictures/reduce_colours.h"
#include "run/interrupts.h"

namespace {

namespace fs = std::filesystem;

// What a failure of the job's read, write or plug-in call says, the input first.
JobResult Failed(const Job& job, const Failure& failure) {
  return {Outcome::Failed, {failure.kind, PathText(job.input) + ": " + failure.text}};
}

JobResult NotWritten(const Job& job, const Failure& failure) {
  return Failed(job, {failure.kind, "cannot write " + PathText(job.output) + ": " + failure.text});
}

const JobResult kInterrupted{Outcome::NotDone, {FailureKind::Interrupted, ""}};
const JobResult kConverted{Outcome::Converted, {}};

JobResult Decode(const Job& job, bool replace, const ConversionSettings& settings) {
  std::vector<uint8_t> packedBitmap;
  Failure failure;
  if (!DecodePcx(settings.decoder, job.input, &packedBitmap, &failure)) return Failed(job, failure);
  if (Interrupted()) return kInterrupted;
  std::vector<uint8_t> file;
  Picture picture = PictureOfBitmap(packedBitmap.data(), packedBitmap.data() + bmp::kRowsOffset);
  packedBitmap = std::vector<uint8_t>();
  if (!FormatOfName(job.output)->write(picture, &file, &failure)) return NotWritten(job, failure);
  if (Interrupted()) return kInterrupted;
  return WriteWholeFile(job.output, file, replace, &failure) ? kConverted : NotWritten(job, failure);
}

JobResult Encode(const Job& job, bool replace, const ConversionSettings& settings) {
  std::vector<uint8_t> file;
  Picture picture;
  Failure failure;
  if (!ReadWholeFile(job.input, &file, &failure)) return Failed(job, failure);
  if (!ReadPictureFile(job.input, file, &picture, &failure)) return Failed(job, failure);
  JobResult converted = kConverted;
  if (picture.frames > 1) {
    converted.note = PathText(job.input) + ": " + std::to_string(picture.frames) + " " +
                     FramesName(*FormatOfContents({file.data(), file.size()})) + "; the first is converted";
  }
  file = std::vector<uint8_t>();
  if (Interrupted()) return kInterrupted;
  if (!ReduceToPalette(&picture, settings.dither, &failure)) return Failed(job, failure);
  if (Interrupted()) return kInterrupted;
  return EncodePcx(settings.encoder, job.output, PackedBitmapOf(picture), replace, &failure) ? converted
                                                                                             : NotWritten(job, failure);
}

// An output that exists already is replaced only under --force.
JobResult LeaveExisting(const Job& job) {
  int64_t inputTime = 0, outputTime = 0;
  if (LastWriteTime(job.input, &inputTime) && LastWriteTime(job.output, &outputTime) && outputTime < inputTime) {
    return {Outcome::Skipped,
            {FailureKind::Refused,
             PathText(job.input) + ": " + PathText(job.output) + " is older than it; --force replaces it"}};
  }
  return {Outcome::UpToDate,
          {FailureKind::Refused, PathText(job.input) + ": " + PathText(job.output) + " is up to date"}};
}

}  // namespace

JobResult ConvertFile(const Job& job, const ConversionSettings& settings) {
  if (job.planned) return *job.planned;
  std::error_code failed;
  bool exists = fs::exists(job.output, failed);
  if (exists) {
    if (fs::equivalent(job.input, job.output, failed)) {
      return Failed(job, {FailureKind::Refused, "its output " + PathText(job.output) + " is this very file"});
    }
    if (!settings.force) return LeaveExisting(job);
  }
  // Pictures up to the readers' limits may still not fit beside the others being
  // converted; the batch tries such a one again alone.
  try {
    return FormatOfName(job.input) == &kPcxFormat ? Decode(job, exists, settings) : Encode(job, exists, settings);
  } catch (const std::bad_alloc&) {
    return Failed(job, {FailureKind::OutOfMemory, "not enough memory"});
  }
}
