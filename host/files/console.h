// What pcxconv prints for the user. Its text is UTF-8, as its paths are.
#pragma once

#include <stdio.h>

#include <string>

// Writes `text` to `stream` (standard output or error). On a Windows console it
// goes in UTF-16 through WriteConsoleW, so that every name shows as it is whatever
// the console's code page, and the console is left as it was found. Into a file or
// a pipe, and on every other system, it goes as UTF-8 bytes: a code page would
// turn the names it cannot hold into others (β into ß in code page 1252). Each
// text goes out at once, so that lines of standard output and error that meet in
// one pipe keep the order in which they were written.
void PrintText(FILE* stream, const std::string& text);

#if defined(__MINGW32__)
#define PCXCONV_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define PCXCONV_PRINTF_FORMAT printf
#endif

// Whether `stream` goes to a terminal (a console on Windows).
bool IsTerminal(FILE* stream);

// printf through PrintText.
void Print(FILE* stream, const char* format, ...) __attribute__((format(PCXCONV_PRINTF_FORMAT, 2, 3)));
