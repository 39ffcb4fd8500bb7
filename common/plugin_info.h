// The information record that DPGetInfo fills. Both plug-ins share every text but
// their name and description.
#pragma once

#include "plugin.h"

// Stores words 1 to 7 and nothing else; reads nothing of the record.
void FillPluginInfo(PluginInfo* info, uint32_t kind, const char* name, const char* description);
