// UTF-8 and UTF-16 text on Windows, where the system names files in UTF-16 and
// pcxconv keeps every path and message in UTF-8.
#pragma once

#if defined(_WIN32)
#include <string>

// A file name on Windows is any sequence of 16-bit units, surrogates that pair
// with nothing included. Such a unit goes to UTF-8 as the three bytes that its
// value would have (the WTF-8 form) and comes back from them unchanged, so that
// no name changes on the way through UTF-8, and no two names meet in one.
std::string Utf8FromWide(const std::wstring& wide);

// The inverse of Utf8FromWide. Bytes that are no UTF-8 (text from elsewhere,
// never a name) each become U+FFFD.
std::wstring WideFromUtf8(const std::string& text);
#endif
