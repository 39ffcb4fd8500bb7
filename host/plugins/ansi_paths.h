// The paths that pcxconv hands the plug-ins. They take a path in the ANSI code
// page and open it with CreateFileA, within MAX_PATH bytes with the NUL; pcxconv
// keeps paths in UTF-8 and opens files by their UTF-16 names on Windows. A path
// goes to a plug-in only in a form that names the same file: its full path, when
// the code page writes every character of it exactly (no "best fit", which makes
// β.png into ß.png in code page 1252 and a fullwidth ／ into a separator) and it
// fits; else a stand-in under a name that does. Elsewhere the plug-ins take the
// bytes as given, and every path is its own stand-in.
#pragma once

#include <string>

// What a plug-in is handed for one file.
struct HandedPath {
  std::string ansi;          // in the ANSI code page: the file itself or its stand-in
  std::string made;          // a file made for the call (UTF-8), gone when it is finished; or ""
  bool inTemporary = false;  // `made` lies in the temporary folder, not in the target's
};

// Stand-ins are files named kStandInPrefix + hex digits + ".tmp", made empty and
// anew (never over another file) in the target's folder or the temporary folder.
constexpr const char* kStandInPrefix = "pcxconv-";

// Whether `name` is that of a stand-in, or of picsave's temporary file beside one:
// found in a folder, it is what a run that was cut short left there.
bool IsStandInName(const std::string& name);

// A path by which picload reads `path`: its full path, else its short name where
// the volume has short names, else a copy of it in the temporary folder. False
// with the reason in *error when none can be had.
bool PathForReading(const std::string& path, HandedPath* plugin, std::string* error);

// Removes the copy that PathForReading made, if any.
void FinishReading(const HandedPath& plugin);

// A path by which picsave writes `path`: its full path, else a stand-in in its
// folder (named through the folder's short name where it needs one), else one in
// the temporary folder. Each leaves picsave room for its own temporary name
// beside it, so that it still replaces a file only when the new one is whole.
// False with the reason in *error when none can be had.
bool PathForWriting(const std::string& path, HandedPath* plugin, std::string* error);

// When `written`, puts what picsave wrote under plugin.ansi in the place of
// `path`, with the UTF-16 move call (a stand-in in the temporary folder first goes
// to one beside the target); false with *error if that fails. Removes every file
// made for the call that remains. Returns whether `path` now holds the new file.
bool FinishWriting(const std::string& path, const HandedPath& plugin, bool written, std::string* error);

#if defined(_WIN32)
// `wide` in `codePage`, when the code page writes it exactly: each character has
// a form there that converts back to it alone. Code page 65001 (UTF-8, which may
// be the ANSI code page) writes every name but one with an unpaired surrogate.
bool ToCodePageExactly(const std::wstring& wide, unsigned codePage, std::string* narrow);
#endif
