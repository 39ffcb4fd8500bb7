#include "run/standard_streams.h"

#include "files/file_io.h"
#include "pictures/format.h"
#include "plugins/ansi_paths.h"
#include "run/outputs.h"

namespace {

namespace fs = std::filesystem;

// Every occurrence of `from` in `text` as `to`, so that messages name the streams
// rather than the files that stood in for them.
std::string Renamed(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

JobResult StreamFailed(const std::string& text) { return {Outcome::Failed, {FailureKind::InputOutput, text}, ""}; }

// The conversion, with the picture from standard input and for standard output
// as files in `folder`.
JobResult ConvertInFolder(const Path& folder, const Path& in, const Path& out, const std::string& outputKind,
                          const ConversionSettings& settings) {
  Job job{in, out, {}};
  JobResult result;
  std::vector<uint8_t> bytes;
  Failure failure;
  if (IsStandardStream(in)) {
    if (!ReadStandardInput(&bytes, &failure)) {
      result = StreamFailed("standard input: " + failure.text);
    } else {
      const Format* kind = FormatOfContents({bytes.data(), bytes.size()});
      job.input = folder / (std::string("standard input") + (kind ? kind->extensions[0] : ".dat"));
      if (!WriteWholeFile(job.input, bytes, Placement{}, &failure))
        result = StreamFailed("standard input: " + failure.text);
    }
  }
  if (IsStandardStream(out)) {
    const char* extension = outputKind.empty() ? OutputExtensionFor(FormatOfName(job.input)) : nullptr;
    job.output = folder / ("standard output" + (extension ? std::string(extension) : "." + outputKind));
  }
  // A kind that a file of that name could not be converted to; an input of no
  // kind is for the reader to word.
  const Format* inputKind = FormatOfName(job.input);
  if (result.outcome != Outcome::Failed && inputKind && !CanConvert(inputKind, FormatOfName(job.output))) {
    result = {Outcome::Failed,
              {FailureKind::Refused, "pcxconv does not turn " + PathText(job.input.filename()) + " into " +
                                         PathText(job.output.filename()) + " (it turns " + ConversionsText() + ")"},
              ""};
  }
  if (result.outcome != Outcome::Failed) {
    DecideOutput(settings.force, &job);
    result = ConvertFile(job, settings);
    if (IsStandardStream(in)) result.failure.text = Renamed(result.failure.text, PathText(job.input), "standard input");
    if (IsStandardStream(out)) {
      result.failure.text = Renamed(result.failure.text, PathText(job.output), "standard output");
    }
  }
  if (result.outcome == Outcome::Converted && IsStandardStream(out)) {
    if (!ReadWholeFile(job.output, &bytes, &failure) || !WriteStandardOutput(bytes, &failure)) {
      result = StreamFailed("standard output: " + failure.text);
    }
  }
  return result;
}

}  // namespace

bool IsStandardStream(const Path& path) { return path == "-"; }

JobResult ConvertThroughStandardStreams(const Path& in, const Path& out, const std::string& outputKind,
                                        const ConversionSettings& settings) {
  Path folder;
  std::error_code failed;
  if (!NameStandIn(fs::temp_directory_path(failed), &folder) || !fs::create_directory(folder, failed)) {
    return StreamFailed("no folder can be made in the temporary folder for standard input and output");
  }
  JobResult result;
  try {
    result = ConvertInFolder(folder, in, out, outputKind, settings);
  } catch (...) {
    // Standard input that does not fit in memory throws std::bad_alloc; the folder,
    // which may hold a copy of the picture, goes all the same.
    fs::remove_all(folder, failed);
    throw;
  }
  fs::remove_all(folder, failed);
  return result;
}
