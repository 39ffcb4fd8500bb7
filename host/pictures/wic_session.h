// The Windows Imaging Component as pcxconv.exe uses it: COM on the calling
// thread and an imaging factory, for the length of one read.
#pragma once

#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "pictures/picture.h"

using Microsoft::WRL::ComPtr;

// Joins the calling thread to COM's multithreaded apartment (the batch converts on
// threads of its own, each of which needs it) and leaves it again when done. The
// factory is null when either step failed; then *error says why.
class WicSession {
 public:
  explicit WicSession(std::string* error);
  ~WicSession();
  WicSession(const WicSession&) = delete;
  WicSession& operator=(const WicSession&) = delete;

  IWICImagingFactory* factory() const { return factory_.Get(); }

 private:
  HRESULT joined_;
  ComPtr<IWICImagingFactory> factory_;
};

// `count` colours of a WIC palette (0xAARRGGBB) as the tool's palette of
// kPaletteColours entries, the rest black.
std::vector<uint8_t> PaletteOfColours(const WICColor* colours, UINT count);

// "Windows Imaging Component error 0x88982F50".
std::string WicCodeText(HRESULT code);

// "`what` (Windows Imaging Component error 0x88982F50)".
std::string WicErrorText(const char* what, HRESULT code);
