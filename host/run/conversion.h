// One conversion: a PCX file to PNG or BMP through picload, or a picture of a kind
// that picture_file.h reads to PCX through picsave.
#pragma once

#include <optional>
#include <string>

#include "pictures/picture_file.h"
#include "plugins/plugin_loader.h"

// By the file name's extension.
FileKind FileKindOf(const std::string& path);

// Whether files of `kind` are pictures that the tool converts.
bool IsPictureInput(FileKind kind);

// Whether the tool converts a file of kind `from` into one of kind `to`: PCX to
// PNG or BMP, every other input to PCX.
bool CanConvert(FileKind from, FileKind to);

// The extension of the output that an input of `kind` gets when only a folder, or
// nothing, is named for it: PCX files become PNG files, the others PCX files.
const char* OutputExtensionFor(FileKind kind);

enum class Outcome {
  Converted,
  Failed,
  UpToDate,     // the output exists and is not older than the input
  Skipped,      // the output exists but is older than the input, or the input is a link a walk does not follow
  OutOfMemory,  // failed for want of memory: worth another try with fewer conversions beside it
  Interrupted,  // ended before writing, on an interrupt
};

struct JobResult {
  Outcome outcome;
  std::string message;  // names the input and the reason; empty when converted or interrupted
};

struct Job {
  std::string input;
  std::string output;
  std::optional<JobResult> planned;  // set when planning decided what comes of it without converting
};

struct ConversionSettings {
  bool force = false;   // replace existing outputs
  bool dither = false;  // when reducing colours
  LoadedPlugin decoder;
  LoadedPlugin encoder;
};

JobResult ConvertFile(const Job& job, const ConversionSettings& settings);
