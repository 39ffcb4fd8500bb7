// `pcxconv demo`: the test card through both plug-ins and back, with what
// happened printed.
#pragma once

#include "files/path.h"
#include "run/convert.h"

// Writes testcard.pcx and testcard.png into `folder`; earlier ones are kept, and
// nothing written, unless settings.force. Returns the exit status.
int RunDemo(const Path& folder, const ConversionSettings& settings);
