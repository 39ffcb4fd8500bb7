/*
 * Sends text to a stream and flushes it at once. Print formats into a string and leaves the output
 * to PrintText, which treats a Windows console differently from a file or pipe.
 */
#include "files/console.h"

#include <stdarg.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

#include "files/wide_text.h"
#else
#include <unistd.h>
#endif

void PrintText(FILE* stream, const std::string& text) {
#if defined(_WIN32)
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  // Fails for anything but a console, so redirected output falls through to fwrite.
  if (GetConsoleMode(handle, &mode)) {
    fflush(stream);  // what went out through the C library before shows before
    std::wstring wide = WideFromUtf8(text);
    DWORD written;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
#endif
  fwrite(text.data(), 1, text.size(), stream);
  fflush(stream);
}

bool IsTerminal(FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream));
#else
  return isatty(fileno(stream));
#endif
}

void Print(FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // The measuring call uses up `arguments`; the second pass needs its own copy.
  va_copy(again, arguments);
  int length = vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  // A formatting error gives a negative length and so an empty text.
  std::string text(length > 0 ? length : 0, '\0');
  vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  PrintText(stream, text);
}
