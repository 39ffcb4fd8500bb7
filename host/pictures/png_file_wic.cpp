// Writing PNG files through the Windows Imaging Component.
#include "pictures/png_file.h"
#include "pictures/wic_session.h"

// Encodes the picture into a memory stream and copies the finished bytes to *file, which changes
// only on success. Each step runs only while `code` holds success, so the first failure skips the
// rest and reaches the error branch at the end.
bool EncodePng(const Picture& picture, std::vector<uint8_t>* file, Failure* failure) {
  if (picture.width == 0 || picture.height == 0) {
    *failure = {FailureKind::Refused, "a PNG cannot hold a picture of " + std::to_string(picture.width) + " x " +
                                          std::to_string(picture.height) + " pixels"};
    return false;
  }
  WicSession session(&failure->text);
  IWICImagingFactory* factory = session.factory();
  if (!factory) return false;
  WICColor colours[kPaletteColours];
  for (uint32_t i = 0; i < kPaletteColours; ++i) {
    const uint8_t* entry = &picture.palette[3 * i];
    // A WICColor is 0xAARRGGBB, here always opaque: red 255, green 128, blue 0 give 0xFFFF8000.
    colours[i] = 0xFF000000u | uint32_t{entry[0]} << 16 | uint32_t{entry[1]} << 8 | entry[2];
  }
  ComPtr<IStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> frameOptions;
  ComPtr<IWICPalette> palette;
  WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
  // TRUE makes the stream own its memory and free it on its last release, so the handle fetched
  // below is never freed here.
  HRESULT code = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (SUCCEEDED(code)) code = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
  if (SUCCEEDED(code)) code = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(code)) code = encoder->CreateNewFrame(&frame, &frameOptions);
  if (SUCCEEDED(code)) code = frame->Initialize(frameOptions.Get());
  if (SUCCEEDED(code)) code = frame->SetSize(picture.width, picture.height);
  // The encoder answers with the format it will write, which must be ours.
  if (SUCCEEDED(code)) code = frame->SetPixelFormat(&format);
  if (SUCCEEDED(code) && !IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) {
    // A substituted format comes back with a success code; without this check the indices would be
    // written as pixels of another layout.
    code = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  if (SUCCEEDED(code)) code = factory->CreatePalette(&palette);
  if (SUCCEEDED(code)) code = palette->InitializeCustom(colours, kPaletteColours);
  if (SUCCEEDED(code)) code = frame->SetPalette(palette.Get());
  // The encoder only reads the pixels.
  BYTE* pixels = const_cast<BYTE*>(picture.pixels.data());
  if (SUCCEEDED(code)) {
    // Rows have no fill bytes, so the stride is the width: 5 x 2 pixels take 10 bytes.
    code = frame->WritePixels(picture.height, picture.width, static_cast<UINT>(picture.pixels.size()), pixels);
  }
  // The frame has to be committed before the encoder, which then completes the file in the stream.
  if (SUCCEEDED(code)) code = frame->Commit();
  if (SUCCEEDED(code)) code = encoder->Commit();
  HGLOBAL memory = nullptr;
  STATSTG written = {};
  if (SUCCEEDED(code)) code = GetHGlobalFromStream(stream.Get(), &memory);
  // The memory block can be larger than what was written, so the length comes from the stream.
  if (SUCCEEDED(code)) code = stream->Stat(&written, STATFLAG_NONAME);
  const uint8_t* encoded = SUCCEEDED(code) ? static_cast<const uint8_t*>(GlobalLock(memory)) : nullptr;
  if (encoded) {
    file->assign(encoded, encoded + written.cbSize.QuadPart);
    GlobalUnlock(memory);
  } else {
    // A failed GlobalLock leaves `code` at success, hence E_OUTOFMEMORY in its place.
    ThrowIfOutOfMemory(SUCCEEDED(code) ? E_OUTOFMEMORY : code);
    *failure = {FailureKind::InputOutput, WicErrorText("PNG: cannot write the picture", code)};
  }
  return encoded != nullptr;
}
