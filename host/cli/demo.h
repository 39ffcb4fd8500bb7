// `pcxconv demo`: the test card through both plug-ins and back, with what
// happened printed.
#pragma once

#include <string>

#include "run/conversion.h"

// Writes testcard.pcx and testcard.png into `folder`; earlier ones are kept, and
// nothing written, unless settings.force. Returns the exit status.
int RunDemo(const std::string& folder, const ConversionSettings& settings);
