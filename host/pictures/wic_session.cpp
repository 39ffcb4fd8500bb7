/*
 * Ties COM membership and the imaging factory to one object's lifetime, and turns the component's
 * error codes and palettes into the text and bytes that the tool uses.
 */
#include "pictures/wic_session.h"

#include <stdio.h>

WicSession::WicSession(std::string* error) : joined_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {
  // A thread that joined a single-threaded apartment before may still use COM.
  HRESULT code = joined_ == RPC_E_CHANGED_MODE ? S_OK : joined_;
  if (SUCCEEDED(code)) {
    code = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory_));
  }
  if (FAILED(code)) *error = WicErrorText("the Windows Imaging Component is not available", code);
}

WicSession::~WicSession() {
  // The factory goes before COM does.
  factory_.Reset();
  // RPC_E_CHANGED_MODE counts as a failure here, so an apartment this object did not join is not
  // left. S_FALSE, for a thread that had joined already, is a success and needs its matching call.
  if (SUCCEEDED(joined_)) CoUninitialize();
}

std::string WicCodeText(HRESULT code) {
  char text[40];
  snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(code));
  return std::string("Windows Imaging Component error 0x") + text;
}

std::string WicErrorText(const char* what, HRESULT code) { return std::string(what) + " (" + WicCodeText(code) + ")"; }

std::vector<uint8_t> PaletteOfColours(const WICColor* colours, UINT count) {
  std::vector<uint8_t> palette(3 * kPaletteColours, 0);
  // Colours past kPaletteColours are dropped. 0xFF102030 gives the bytes 10 20 30 in hexadecimal:
  // the casts cut off the higher bits, alpha included.
  for (UINT i = 0; i < count && i < kPaletteColours; ++i) {
    palette[3 * i] = static_cast<uint8_t>(colours[i] >> 16);
    palette[3 * i + 1] = static_cast<uint8_t>(colours[i] >> 8);
    palette[3 * i + 2] = static_cast<uint8_t>(colours[i]);
  }
  return palette;
}
