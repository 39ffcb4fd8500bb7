// One conversion: a PCX file to PNG or BMP through picload, or a picture of a kind
// that picture_file.h reads to PCX through picsave.
#pragma once

#include <string>

#include "picture_file.h"
#include "plugin_loader.h"

// By the file name's extension.
FileKind FileKindOf(const std::string& path);

// What a PCX file becomes when only a folder, or nothing, is named for the output.
constexpr const char* kDecodedExtension = ".png";

struct Job {
  std::string input;
  std::string output;
  std::string refusal;  // set when planning found that the job must not run: names the file and why
};

enum class Outcome { Converted, Failed, Skipped };

struct JobResult {
  Outcome outcome;
  std::string message;  // names the file and the reason; empty when converted
};

struct ConversionSettings {
  bool force = false;   // replace existing outputs
  bool dither = false;  // when reducing colours
  LoadedPlugin decoder;
  LoadedPlugin encoder;
};

JobResult ConvertFile(const Job& job, const ConversionSettings& settings);
