// `pcxconv demo`: the test card through both plug-ins and back, with what
// happened printed.
#pragma once

#include <string>

#include "conversion.h"

// Writes testcard.pcx and testcard.png (.bmp without PNG) into `folder`,
// replacing earlier ones. Returns the exit status.
int RunDemo(const std::string& folder, const ConversionSettings& settings);
