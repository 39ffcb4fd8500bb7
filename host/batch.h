// Runs conversions on several threads, with a progress bar on a terminal.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "conversion.h"

// The jobs for `inputs` written into `folder`: a PCX file becomes a picture of
// DecodedExtension(), a PNG or BMP file a PCX file, under the same stem. Inputs
// that cannot be converted, outputs that would replace an input and outputs
// shared by two inputs are refused.
std::vector<Job> PlanBatch(const std::vector<std::string>& inputs, const std::string& folder);

struct Summary {
  size_t converted = 0;
  size_t failed = 0;
  size_t skipped = 0;
};

// Converts every job on `threads` threads (the plug-ins keep no state between
// calls, so calls may run side by side). Failures and skips go to standard error
// as they happen.
Summary RunJobs(const std::vector<Job>& jobs, unsigned threads, const ConversionSettings& settings);
