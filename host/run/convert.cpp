#include "run/convert.h"

#include <new>
#include <vector>

#include "bitmap_layout.h"
#include "files/file_io.h"
#include "pictures/bitmap.h"
#include "pictures/format.h"
#include "pictures/read_picture.h"
#include "pictures/reduce_colours.h"
#include "run/interrupts.h"

namespace {

// What a failure of the job's read, write or plug-in call says, the input first.
JobResult Failed(const Job& job, const Failure& failure) {
  return {Outcome::Failed, {failure.kind, PathText(job.input) + ": " + failure.text}};
}

JobResult NotWritten(const Job& job, const Failure& failure) {
  return Failed(job, {failure.kind, "cannot write " + PathText(job.output) + ": " + failure.text});
}

const JobResult kInterrupted{Outcome::NotDone, {FailureKind::Interrupted, ""}};
const JobResult kConverted{Outcome::Converted, {}};

JobResult Decode(const Job& job, const Placement& placement, const ConversionSettings& settings) {
  std::vector<uint8_t> packedBitmap;
  Failure failure;
  if (!DecodePcx(settings.decoder, job.input, &packedBitmap, &failure)) return Failed(job, failure);
  if (Interrupted()) return kInterrupted;
  const Format* kind = FormatOfName(job.output);
  if (kind == &kPcxFormat) {
    return EncodePcx(settings.encoder, job.output, packedBitmap, placement, &failure) ? kConverted
                                                                                      : NotWritten(job, failure);
  }
  std::vector<uint8_t> file;
  Picture picture = PictureOfBitmap(packedBitmap.data(), packedBitmap.data() + bmp::kRowsOffset);
  packedBitmap = std::vector<uint8_t>();
  // The cores that no other job of the run holds, for the writer's pieces.
  unsigned borrowed = settings.cores ? BorrowCores(settings.cores, WriterThreadsFor(picture) - 1) : 0;
  bool written = kind->write(picture, 1 + borrowed, &file, &failure);
  if (borrowed) ReturnCores(settings.cores, borrowed);
  if (!written) return NotWritten(job, failure);
  if (Interrupted()) return kInterrupted;
  return WriteWholeFile(job.output, file, placement, &failure) ? kConverted : NotWritten(job, failure);
}

JobResult Encode(const Job& job, const Placement& placement, const ConversionSettings& settings) {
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
  return EncodePcx(settings.encoder, job.output, PackedBitmapOf(picture), placement, &failure)
             ? converted
             : NotWritten(job, failure);
}

}  // namespace

JobResult ConvertFile(const Job& job, const ConversionSettings& settings) {
  if (job.planned) return *job.planned;
  // Pictures up to the readers' limits may still not fit beside the others being
  // converted; the batch tries such a one again alone.
  try {
    return FormatOfName(job.input) == &kPcxFormat ? Decode(job, job.placement, settings)
                                                  : Encode(job, job.placement, settings);
  } catch (const std::bad_alloc&) {
    return Failed(job, {FailureKind::OutOfMemory, "not enough memory"});
  }
}
