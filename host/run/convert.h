// One conversion: a PCX file to PNG or BMP through picload, or a picture of
// another kind to PCX through picsave.
#pragma once

#include "plugins/plugin_calls.h"
#include "run/cores.h"
#include "run/plan.h"

struct ConversionSettings {
  bool force = false;   // replace existing outputs
  bool dither = false;  // when reducing colours
  LoadedPlugin decoder;
  LoadedPlugin encoder;
  CoreBudget* cores = nullptr;  // the run's; none: a job works on its one thread
};

JobResult ConvertFile(const Job& job, const ConversionSettings& settings);
