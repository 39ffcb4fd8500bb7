// The tool's side of the plug-in contract: finding the plug-ins, handing them
// pictures and taking back what they hand over.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "plugins/plugin_loader.h"

// The environment variable that names the plug-in folder.
constexpr const char* kPluginFolderVariable = "PCXCONV_PLUGINS";

// The plug-in folder: `chosen` when given, else the environment variable, else
// the folder of the executable. Ends with a separator.
std::string PluginFolder(const std::string& chosen);

constexpr const char* kDecoderName = "picload";
constexpr const char* kEncoderName = "picsave";

// Loads kDecoderName or kEncoderName from `folder` and checks that it has its
// codec export and kind; on failure false with a message that says where it looked.
bool LoadCodec(const std::string& folder, const char* name, LoadedPlugin* plugin, std::string* error);

// Decodes `path` through picload into a packed bitmap (header, palette, rows)
// and releases what the plug-in handed over; picload gets the path as
// PathForReading gives it. When the plug-in refuses the file, *error says why, as
// far as the tool's own reading of the file tells; it stays empty when that
// reading finds nothing wrong, so that the plug-in most likely lacked the memory
// for the picture.
bool DecodePcx(const LoadedPlugin& decoder, const std::string& path, std::vector<uint8_t>* packedBitmap,
               std::string* error);

// Writes a packed bitmap to `path` through picsave, by the path that
// PathForWriting gives; picsave replaces a file only with a whole new one. On
// failure *error says why, in words that follow "cannot write FILE: ".
bool EncodePcx(const LoadedPlugin& encoder, const std::string& path, const std::vector<uint8_t>& packedBitmap,
               std::string* error);
