// `pcxconv info`: what a PCX file holds, and whether picload takes it.
#pragma once

#include <vector>

#include "files/path.h"
#include "plugins/plugin_loader.h"

// The header of each file by the tool's own reading, so that info works without
// the plug-in; picload's answer when `decoder` is loaded. Returns the exit status.
int RunInfo(const std::vector<Path>& files, const LoadedPlugin& decoder);
