/*
 * Reads an extension in lower case or swaps it on a copy; the caller's path stays unchanged.
 */
#include "files/path.h"

#include <ctype.h>

std::string ExtensionOf(const Path& path) {
  std::string extension = PathText(path.extension());
  for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return extension;
}

Path WithExtension(const Path& path, const char* extension) { return Path(path).replace_extension(extension); }
