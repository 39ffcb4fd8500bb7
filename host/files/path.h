// Paths as pcxconv carries them, from the command line to the plug-in hand-off:
// one type, std::filesystem::path, in the system's own form (UTF-16 on Windows,
// the bytes as given elsewhere). Text becomes a path only where it comes in (the
// command line, the environment), and a path becomes text only to be printed, and
// for the plug-ins (plugins/ansi_paths.h).
#pragma once

#include <filesystem>
#include <string>

using Path = std::filesystem::path;

// A path as typed: UTF-8 on Windows (the tool's arguments, made from UTF-16 by
// files/wide_text.h), the bytes as given elsewhere.
Path PathOfText(const std::string& text);

// A path as the user reads it: UTF-8, and on Windows with one kind of separator.
std::string PathText(const Path& path);

// The lower-case extension with its dot (".png"), or "".
std::string ExtensionOf(const Path& path);

// The path with its extension replaced by `extension` (with its dot).
Path WithExtension(const Path& path, const char* extension);

// `path` folded as a file system that ignores case compares names: two paths that
// fold alike name one file there.
std::string CaseFolded(const Path& path);
