// QuantizeColours through the Windows Imaging Component: a palette made from the
// picture's colours, then a conversion to 8-bit indices on that palette.
#include "pictures/reduce_colours.h"
#include "pictures/wic_session.h"

// Reduces an RGBA picture through one WIC palette, which both the converter and the final
// GetColors use, so each index written matches the entry returned. Every step runs only if the one
// before succeeded, and the ComPtrs release what was made on any way out. `indices` must come in
// sized to width x height bytes, as nothing here resizes it.
bool QuantizeColours(Picture* picture, bool dither, std::vector<uint8_t>* palette, std::vector<uint8_t>* indices,
                     Failure* failure) {
  WicSession session(&failure->text);
  IWICImagingFactory* factory = session.factory();
  if (!factory) return false;
  ComPtr<IWICBitmap> bitmap;
  ComPtr<IWICPalette> colours;
  ComPtr<IWICFormatConverter> converter;
  WICColor chosen[kPaletteColours];
  UINT count = 0;
  HRESULT code = factory->CreateBitmapFromMemory(picture->width, picture->height, GUID_WICPixelFormat32bppRGBA,
                                                 picture->width * kRgbaBytes, static_cast<UINT>(picture->pixels.size()),
                                                 picture->pixels.data(), &bitmap);
  if (SUCCEEDED(code)) code = factory->CreatePalette(&colours);
  // FALSE asks for no transparent entry, so none of the 256 is spent on one.
  if (SUCCEEDED(code)) code = colours->InitializeFromBitmap(bitmap.Get(), kPaletteColours, FALSE);
  if (SUCCEEDED(code)) code = factory->CreateFormatConverter(&converter);
  if (SUCCEEDED(code)) {
    code = converter->Initialize(bitmap.Get(), GUID_WICPixelFormat8bppIndexed,
                                 dither ? WICBitmapDitherTypeErrorDiffusion : WICBitmapDitherTypeNone, colours.Get(),
                                 0.0, WICBitmapPaletteTypeCustom);
  }
  if (SUCCEEDED(code)) {
    // The stride equals the width: one byte per pixel, rows without padding.
    code = converter->CopyPixels(nullptr, picture->width, static_cast<UINT>(indices->size()), indices->data());
  }
  if (SUCCEEDED(code)) code = colours->GetColors(kPaletteColours, chosen, &count);
  // Comes before the FAILED test, so that running out of memory is thrown and not worded as a
  // failure.
  ThrowIfOutOfMemory(code);
  if (FAILED(code)) {
    *failure = {FailureKind::NotRead, WicErrorText("cannot reduce the colours", code)};
    return false;
  }
  *palette = PaletteOfColours(chosen, count);
  return true;
}
