// The tool's side of the plug-in contract: finding the plug-ins, handing them
// pictures and taking back what they hand over.
#pragma once

#include <stdint.h>

#include <vector>

#include "files/failure.h"
#include "files/file_io.h"
#include "files/path.h"
#include "plugins/plugin_loader.h"

// The environment variable that names the plug-in folder.
constexpr const char* kPluginFolderVariable = "PCXCONV_PLUGINS";

// The plug-in folder: `chosen` when given, else the environment variable, else
// the folder of the executable.
Path PluginFolder(const Path& chosen);

constexpr const char* kDecoderName = "picload";
constexpr const char* kEncoderName = "picsave";

// Loads kDecoderName or kEncoderName from `folder` and checks that it has its
// codec export and kind; on failure false with a message that says where it looked.
bool LoadCodec(const Path& folder, const char* name, LoadedPlugin* plugin, Failure* failure);

// Decodes `path` through picload into a packed bitmap (header, palette, rows)
// and releases what the plug-in handed over; picload gets the path as
// PathForReading gives it. When the plug-in refuses the file, the failure says
// why, as far as the tool's own reading of the file by picload's rules tells
// (Damaged); when that reading finds nothing wrong, the plug-in most likely lacked
// the memory for the picture (OutOfMemory).
bool DecodePcx(const LoadedPlugin& decoder, const Path& path, std::vector<uint8_t>* packedBitmap, Failure* failure);

// Writes a packed bitmap to `path` through picsave, by the path that
// PathForWriting gives, and puts its file in place as `placement` says. On failure
// the failure says why, in words that follow "cannot write FILE: ".
bool EncodePcx(const LoadedPlugin& encoder, const Path& path, const std::vector<uint8_t>& packedBitmap,
               const Placement& placement, Failure* failure);
