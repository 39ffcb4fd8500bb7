#include "run/convert.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bitmap_layout.h"
#include "files/file_io.h"
#include "files/system.h"
#include "pictures/bitmap.h"
#include "pictures/format.h"
#include "pictures/pcx.h"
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

// The input's picture, and which reader read it. A .pcx file goes to picload, as
// the host would hand it over, so that what pcxconv reads the host reads too; any
// other file, and one that picload refuses, to pcxconv's own readers. An 8-bit
// PCX picture whose file holds no palette takes that of --palette.
bool ReadInput(const Job& job, const ConversionSettings& settings, Picture* picture, std::string* reading,
               Failure* failure) {
  bool namedPcx = FormatOfName(job.input) == &kPcxFormat;
  if (namedPcx) {
    std::vector<uint8_t> packedBitmap;
    if (DecodePcx(settings.decoder, job.input, &packedBitmap, failure)) {
      *picture = PictureOfBitmap(packedBitmap.data(), packedBitmap.data() + bmp::kRowsOffset);
      *reading = PathText(job.input) + ": read by picload";
      return true;
    }
    // Only a file that picload's rules refuse is one for pcxconv's reader; one
    // that they take failed for want of memory, or could not be read.
    if (failure->kind != FailureKind::Damaged) return false;
  }
  std::vector<uint8_t> file;
  if (!ReadWholeFile(job.input, &file, failure)) return false;
  if (!ReadPictureFile(job.input, file, picture, failure)) return false;
  const Format* kind = FormatOfContents({file.data(), file.size()});
  *reading = PathText(job.input) + ": read by pcxconv's " + kind->name + " reader" +
             (namedPcx && kind == &kPcxFormat ? ", as picload refuses it" : "");
  if (picture->kind == PixelKind::Indexed && picture->palette.empty()) {
    if (settings.palette.empty()) {
      *failure = {FailureKind::NotRead, std::string("PCX: ") + kWithoutPaletteText +
                                            "; --palette FILE gives it, from a 256-colour PCX file or a file of its "
                                            "768 bytes"};
      return false;
    }
    picture->palette = settings.palette;
  }
  return true;
}

// The input as a palette picture, with which reader read it; a result when the job
// ends there, failed or interrupted.
std::optional<JobResult> ReadPalettePicture(const Job& job, const ConversionSettings& settings, Picture* picture,
                                            std::string* reading) {
  Failure failure;
  if (!ReadInput(job, settings, picture, reading, &failure)) return Failed(job, failure);
  if (Interrupted()) return kInterrupted;
  if (!ReduceToPalette(picture, settings.dither, &failure)) return Failed(job, failure);
  if (Interrupted()) return kInterrupted;
  return std::nullopt;
}

// `result`, which -v tells, when converted, with how the input was read.
JobResult WithReading(const std::string& reading, JobResult result) {
  if (result.outcome == Outcome::Converted) result.failure.text = reading;
  return result;
}

// A picture to PNG or BMP.
JobResult Decode(const Job& job, bool replace, const ConversionSettings& settings) {
  Picture picture;
  std::string reading;
  if (std::optional<JobResult> over = ReadPalettePicture(job, settings, &picture, &reading)) return *over;
  std::vector<uint8_t> file;
  Failure failure;
  if (!FormatOfName(job.output)->write(picture, &file, &failure)) return NotWritten(job, failure);
  if (Interrupted()) return kInterrupted;
  return WithReading(reading,
                     WriteWholeFile(job.output, file, replace, &failure) ? kConverted : NotWritten(job, failure));
}

// A picture to PCX, through picsave.
JobResult Encode(const Job& job, bool replace, const ConversionSettings& settings) {
  Picture picture;
  std::string reading;
  if (std::optional<JobResult> over = ReadPalettePicture(job, settings, &picture, &reading)) return *over;
  Failure failure;
  return WithReading(reading, EncodePcx(settings.encoder, job.output, PackedBitmapOf(picture), replace, &failure)
                                  ? kConverted
                                  : NotWritten(job, failure));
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
    return FormatOfName(job.output) == &kPcxFormat ? Encode(job, exists, settings) : Decode(job, exists, settings);
  } catch (const std::bad_alloc&) {
    return Failed(job, {FailureKind::OutOfMemory, "not enough memory"});
  }
}
