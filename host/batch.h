// Runs conversions on several threads, with a progress bar on a terminal.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "conversion.h"

// Whether the two files of a command line without an output folder are an input
// and its output: they are, unless either is a folder or both are inputs of one
// side (two PCX files, or two PNG or BMP files).
bool AreInputAndOutput(const std::vector<std::string>& files);

// The jobs for the files and folders of a command line. A folder stands for the
// PCX, PNG and BMP files in it, with `recursive` for those in its subfolders too
// (but not in `outputFolder`). A PCX file becomes a PNG file, a PNG or BMP file a
// PCX file, under the same stem: beside the input when `outputFolder` is empty,
// else in `outputFolder`, in the subfolder of it that mirrors where a folder's
// file lay below that folder. Inputs that cannot be converted, outputs that would
// replace an input and outputs shared by two inputs are refused.
std::vector<Job> PlanBatch(const std::vector<std::string>& arguments, const std::string& outputFolder, bool recursive);

struct Summary {
  size_t converted = 0;
  size_t failed = 0;
  size_t skipped = 0;
};

// Converts every job on `threads` threads (the plug-ins keep no state between
// calls, so calls may run side by side). Failures and skips go to standard error
// as they happen.
Summary RunJobs(const std::vector<Job>& jobs, unsigned threads, const ConversionSettings& settings);
