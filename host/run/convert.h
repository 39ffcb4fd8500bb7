// One conversion: a PCX file to PNG or BMP, or a picture of any kind read to PCX
// through picsave. A PCX file that picload takes is read through picload.
#pragma once

#include <stdint.h>

#include <vector>

#include "plugins/plugin_calls.h"
#include "run/cores.h"
#include "run/plan.h"

struct ConversionSettings {
  bool force = false;            // replace existing outputs
  bool dither = false;           // when reducing colours
  std::vector<uint8_t> palette;  // --palette: for 8-bit PCX pictures whose file holds none; empty when not given
  LoadedPlugin decoder;
  LoadedPlugin encoder;
  CoreBudget* cores = nullptr;  // the run's; none: a job works on its one thread
};

JobResult ConvertFile(const Job& job, const ConversionSettings& settings);
