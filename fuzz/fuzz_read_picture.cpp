// Fuzz target: any bytes as an input file of pcxconv, read as a conversion reads
// it (whatever its kind, which comes from its first bytes) and sized by
// ProbePictureSize, the way a job's memory is told before it starts.
//
// A picture read must be consistent: sides of 1 to 65535 pixels within the
// count the tool converts, exactly width x height pixels of its kind, and a full
// palette exactly when it is a palette picture, but for a PCX file's that the
// file does not hold. The probe must give the reader's
// size whenever both succeed, and refuse in the reader's own words a file whose
// header the reader refuses. Leaks and memory faults are the sanitizers' to find.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pictures/format.h"
#include "pictures/read_picture.h"

namespace {

// Pictures of more pixels than this are only sized, not read: their headers are
// as easily made as any other's, and reading them would spend the run allocating
// and filling gigabytes rather than exploring the readers.
constexpr uint64_t kLargestPixelsRead = uint64_t{1} << 22;

MemoryFile input;

void CheckPicture(const Picture& picture, bool pcx) {
  Check(picture.width >= 1 && picture.height >= 1, "a picture without pixels read");
  Check(FitsPcx(picture.width, picture.height), "a picture larger than the tool converts read");
  uint64_t pixels = uint64_t{picture.width} * picture.height;
  Check(picture.pixels.size() == pixels * BytesPerPixel(picture.kind), "pixels not width x height of their kind");
  bool paletteLeftOut = pcx && picture.kind == PixelKind::Indexed && picture.palette.empty();
  Check(paletteLeftOut || picture.palette.size() == (picture.kind == PixelKind::Indexed ? 3 * kPaletteColours : 0),
        "palette not full, or present in a colour picture");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  input = CreateMemoryFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReplaceContents(input, data, size);
  uint32_t width = 0, height = 0;
  Failure probeFailure;
  bool probed = ProbePictureSize(input.path, &width, &height, &probeFailure);
  const std::string& probeError = probeFailure.text;
  if (probed) {
    Check(width >= 1 && height >= 1 && FitsPcx(width, height), "a size probed that no picture read can have");
    if (uint64_t{width} * height > kLargestPixelsRead) return 0;
  } else {
    Check(!probeError.empty(), "a probe refused without a reason");
  }

  // The file's name says no kind, as the probe's memory file's does.
  Picture picture;
  Failure readFailure;
  bool read = ReadPictureFile(input.path, std::vector<uint8_t>(data, data + size), &picture, &readFailure);
  const std::string& readError = readFailure.text;
  if (read) {
    CheckPicture(picture, FormatOfContents({data, size}) == &kPcxFormat);
    Check(probed, "a picture read whose size the probe refused");
    Check(picture.width == width && picture.height == height, "the probe's size is not the picture's");
  } else {
    Check(!readError.empty(), "a picture refused without a reason");
    Check(probed || readError == probeError, "the probe and the reader refuse a header in different words");
  }
  return 0;
}
