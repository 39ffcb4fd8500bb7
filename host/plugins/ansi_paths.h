// The paths that pcxconv hands the plug-ins. They take a path in the ANSI code
// page and open it with CreateFileA, within MAX_PATH bytes with the NUL; pcxconv
// carries paths as UTF-16 on Windows. A path goes to a plug-in only in a form that
// names the same file: its full path, when the code page writes every character of
// it exactly (no "best fit", which makes β.png into ß.png in code page 1252 and a
// fullwidth ／ into a separator) and it fits; else a stand-in under a name that
// does. Natively the plug-ins take the bytes as given.
//
// picsave always writes a stand-in (common/temporary_name.h, named but not made),
// which pcxconv then moves over the target itself: so it is pcxconv that decides
// whether a file there is replaced, and a file that another program made meanwhile
// is kept.
#pragma once

#include <string>

#include "files/failure.h"
#include "files/file_io.h"
#include "files/path.h"

// What a plug-in is handed for one file.
struct HandedPath {
  std::string ansi;          // in the ANSI code page: the file itself or its stand-in
  Path made;                 // a file named for the call, gone when it is finished; or empty
  bool inTemporary = false;  // `made` lies in the temporary folder, not in the target's
};

// A path by which picload reads `path`: its full path, else its short name where
// the volume has short names, else a copy of it in the temporary folder. False
// with the reason when none can be had.
bool PathForReading(const Path& path, HandedPath* plugin, Failure* failure);

// Removes the copy that PathForReading made, if any.
void FinishReading(const HandedPath& plugin);

// A path by which picsave writes the picture that becomes `path`: a stand-in in
// its folder (named through the folder's short name where it needs one), else one
// in the temporary folder. False with the reason when none can be had.
bool PathForWriting(const Path& path, HandedPath* plugin, Failure* failure);

// When `written`, puts what picsave wrote in the place of `path` as `placement`
// says (a stand-in in the temporary folder first goes beside the target). Removes
// every file made for the call that remains. Returns whether `path` now holds the
// new file.
bool FinishWriting(const Path& path, const HandedPath& plugin, bool written, const Placement& placement,
                   Failure* failure);

// A name for a stand-in in `folder` that no file has: the naming of temporary
// files, its attempts taken from the last down, so that picsave's own temporary
// file beside it, whose attempts go up from the first, never takes the same name.
bool NameStandIn(const Path& folder, Path* standIn);

#if defined(_WIN32)
// `wide` in `codePage`, when the code page writes it exactly: each character has
// a form there that converts back to it alone. Code page 65001 (UTF-8, which may
// be the ANSI code page) writes every name but one with an unpaired surrogate.
bool ToCodePageExactly(const std::wstring& wide, unsigned codePage, std::string* narrow);
#endif
