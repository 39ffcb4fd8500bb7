// "-" as IN or OUT: the picture comes from standard input, or goes to standard
// output. The plug-ins take files by name, so such a picture passes through a
// folder of the run's own in the temporary folder, as any file would.
#pragma once

#include <string>

#include "files/path.h"
#include "run/convert.h"

bool IsStandardStream(const Path& path);

// Converts `in` to `out`, either or both of them "-"; the kind written to standard
// output is `outputKind` ("png", "bmp", "pcx"), or when empty the one a file of
// the input's kind becomes.
JobResult ConvertThroughStandardStreams(const Path& in, const Path& out, const std::string& outputKind,
                                        const ConversionSettings& settings);
