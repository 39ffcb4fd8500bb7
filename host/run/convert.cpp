#include "run/convert.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bitmap_layout.h"
#include "files/file_io.h"
#include "pictures/bitmap.h"
#include "pictures/format.h"
#include "pictures/pcx.h"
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

// How the input was read: which reader read it (for -v), and what the user should
// know of it (frames or pages left out).
struct Reading {
  std::string reader;
  std::string note;
};

// The input's picture. A .pcx file goes to picload, as the host would hand it
// over, so that what pcxconv reads the host reads too; any other file, and one
// that picload refuses, to pcxconv's own readers. An 8-bit PCX picture whose file
// holds no palette takes that of --palette.
bool ReadInput(const Job& job, const ConversionSettings& settings, Picture* picture, Reading* reading,
               Failure* failure) {
  bool namedPcx = FormatOfName(job.input) == &kPcxFormat;
  if (namedPcx) {
    std::vector<uint8_t> packedBitmap;
    if (DecodePcx(settings.decoder, job.input, &packedBitmap, failure)) {
      *picture = PictureOfBitmap(packedBitmap.data(), packedBitmap.data() + bmp::kRowsOffset);
      reading->reader = PathText(job.input) + ": read by picload";
      return true;
    }
    // Only a file that picload's rules refuse for its kind is one for pcxconv's
    // reader; one that they take failed for want of memory, or could not be
    // read, and one cut short is told in picload's words.
    if (failure->kind != FailureKind::Damaged) return false;
  }
  std::vector<uint8_t> file;
  if (!ReadWholeFile(job.input, &file, failure)) return false;
  if (!ReadPictureFile(job.input, file, picture, failure)) return false;
  const Format* kind = FormatOfContents({file.data(), file.size()});
  reading->reader = PathText(job.input) + ": read by pcxconv's " + kind->name + " reader" +
                    (namedPcx && kind == &kPcxFormat ? ", as picload refuses it" : "");
  if (picture->frames > 1) {
    reading->note = PathText(job.input) + ": " + std::to_string(picture->frames) + " " + FramesName(*kind) +
                    "; the first is converted";
  }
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

// The input as a palette picture; a result when the job ends there, failed or
// interrupted.
std::optional<JobResult> ReadPalettePicture(const Job& job, const ConversionSettings& settings, Picture* picture,
                                            Reading* reading) {
  Failure failure;
  if (!ReadInput(job, settings, picture, reading, &failure)) return Failed(job, failure);
  if (Interrupted()) return kInterrupted;
  if (!ReduceToPalette(picture, settings.dither, &failure)) return Failed(job, failure);
  if (Interrupted()) return kInterrupted;
  return std::nullopt;
}

JobResult Converted(const Reading& reading) { return {Outcome::Converted, {}, reading.note, reading.reader}; }

// A picture to PNG or BMP, written by the kind's writer on the cores that no other
// job of the run holds.
JobResult Decode(const Job& job, const ConversionSettings& settings) {
  Picture picture;
  Reading reading;
  if (std::optional<JobResult> over = ReadPalettePicture(job, settings, &picture, &reading)) return *over;
  std::vector<uint8_t> file;
  Failure failure;
  const Format& kind = *FormatOfName(job.output);
  unsigned borrowed = settings.cores ? BorrowCores(settings.cores, WriterThreadsFor(kind, picture) - 1) : 0;
  bool written = false;
  try {
    written = kind.write(picture, 1 + borrowed, &file, &failure);
  } catch (const std::bad_alloc&) {
    // The writer runs short of memory by throwing; the run's later jobs still
    // need the cores it borrowed.
    if (borrowed) ReturnCores(settings.cores, borrowed);
    throw;
  }
  if (borrowed) ReturnCores(settings.cores, borrowed);
  if (!written) return NotWritten(job, failure);
  picture = Picture();
  if (Interrupted()) return kInterrupted;
  return WriteWholeFile(job.output, file, job.placement, &failure) ? Converted(reading) : NotWritten(job, failure);
}

// A picture to PCX, through picsave.
JobResult Encode(const Job& job, const ConversionSettings& settings) {
  Picture picture;
  Reading reading;
  if (std::optional<JobResult> over = ReadPalettePicture(job, settings, &picture, &reading)) return *over;
  Failure failure;
  return EncodePcx(settings.encoder, job.output, PackedBitmapOf(picture), job.placement, &failure)
             ? Converted(reading)
             : NotWritten(job, failure);
}

}  // namespace

JobResult ConvertFile(const Job& job, const ConversionSettings& settings) {
  if (job.planned) return *job.planned;
  // Pictures up to the readers' limits may still not fit beside the others being
  // converted; the batch tries such a one again alone.
  try {
    return FormatOfName(job.output) == &kPcxFormat ? Encode(job, settings) : Decode(job, settings);
  } catch (const std::bad_alloc&) {
    return Failed(job, {FailureKind::OutOfMemory, "not enough memory"});
  }
}
