// PNG files through the Windows Imaging Component.
#include "png_file.h"
#include "wic_session.h"

namespace {

// Bits per pixel of the palette formats, 0 for every other one.
uint32_t IndexBits(const WICPixelFormatGUID& format) {
  if (IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed)) return 1;
  if (IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed)) return 2;
  if (IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed)) return 4;
  if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) return 8;
  return 0;
}

HRESULT ReadIndexed(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, uint32_t bits, Picture* picture) {
  ComPtr<IWICPalette> palette;
  WICColor colours[kPaletteColours];
  UINT count = 0;
  HRESULT code = factory->CreatePalette(&palette);
  if (SUCCEEDED(code)) code = frame->CopyPalette(palette.Get());
  if (SUCCEEDED(code)) code = palette->GetColors(kPaletteColours, colours, &count);
  UINT stride = (picture->width * bits + 7) / 8;
  std::vector<uint8_t> packed(size_t{stride} * picture->height);
  if (SUCCEEDED(code)) code = frame->CopyPixels(nullptr, stride, static_cast<UINT>(packed.size()), packed.data());
  if (FAILED(code)) return code;
  picture->palette = PaletteOfColours(colours, count);
  picture->pixels.resize(size_t{picture->width} * picture->height);
  for (uint32_t y = 0; y < picture->height; ++y) {
    for (uint32_t x = 0; x < picture->width; ++x) {
      picture->pixels[size_t{y} * picture->width + x] = PackedIndex(&packed[size_t{y} * stride], x, bits);
    }
  }
  return S_OK;
}

HRESULT ReadColour(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, Picture* picture) {
  ComPtr<IWICFormatConverter> converter;
  picture->pixels.resize(size_t{picture->width} * picture->height * kRgbaBytes);
  HRESULT code = factory->CreateFormatConverter(&converter);
  if (SUCCEEDED(code)) {
    code = converter->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                 WICBitmapPaletteTypeCustom);
  }
  if (SUCCEEDED(code)) {
    code = converter->CopyPixels(nullptr, picture->width * kRgbaBytes, static_cast<UINT>(picture->pixels.size()),
                                 picture->pixels.data());
  }
  return code;
}

}  // namespace

bool ReadPng(const std::vector<uint8_t>& file, Picture* picture, std::string* error) {
  if (!HasPngSignature(file)) {
    *error = "not a PNG file";
    return false;
  }
  WicSession session(error);
  IWICImagingFactory* factory = session.factory();
  if (!factory) return false;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  WICPixelFormatGUID format;
  Picture read;
  HRESULT code = factory->CreateStream(&stream);
  // The stream is only read from.
  BYTE* bytes = const_cast<BYTE*>(file.data());
  if (SUCCEEDED(code)) code = stream->InitializeFromMemory(bytes, static_cast<DWORD>(file.size()));
  if (SUCCEEDED(code)) code = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, &decoder);
  if (SUCCEEDED(code)) code = decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand);
  if (SUCCEEDED(code)) code = decoder->GetFrame(0, &frame);
  if (SUCCEEDED(code)) code = frame->GetSize(&read.width, &read.height);
  if (SUCCEEDED(code)) code = frame->GetPixelFormat(&format);
  if (FAILED(code)) {
    *error = WicErrorText("PNG: cannot read it", code);
    return false;
  }
  if (read.width > kLargestSide || read.height > kLargestSide ||
      uint64_t{read.width} * read.height > kLargestPixelCount) {
    *error = "PNG too large: " + std::to_string(read.width) + " x " + std::to_string(read.height);
    return false;
  }
  uint32_t bits = IndexBits(format);
  read.kind = bits ? PixelKind::Indexed : PixelKind::Rgba;
  code = bits ? ReadIndexed(factory, frame.Get(), bits, &read) : ReadColour(factory, frame.Get(), &read);
  ThrowIfOutOfMemory(code);
  if (FAILED(code)) {
    *error = WicErrorText("PNG: cannot read the pixels", code);
    return false;
  }
  *picture = std::move(read);
  return true;
}

// Encodes into a COM stream over global memory, then copies the bytes out. Each step runs only if
// those before it succeeded, so `code` keeps the first failure to the end.
bool EncodePng(const Picture& picture, std::vector<uint8_t>* file, std::string* error) {
  if (picture.width == 0 || picture.height == 0) {
    *error = "a PNG cannot hold a picture of " + std::to_string(picture.width) + " x " +
             std::to_string(picture.height) + " pixels";
    return false;
  }
  // Declared before the ComPtrs so that it is destroyed after them: they must be released while
  // COM is still up.
  WicSession session(error);
  IWICImagingFactory* factory = session.factory();
  if (!factory) return false;
  WICColor colours[kPaletteColours];
  for (uint32_t i = 0; i < kPaletteColours; ++i) {
    const uint8_t* entry = &picture.palette[3 * i];
    // WIC wants 0xAARRGGBB: the entry 255, 128, 0 becomes 0xFFFF8000, fully opaque.
    colours[i] = 0xFF000000u | uint32_t{entry[0]} << 16 | uint32_t{entry[1]} << 8 | entry[2];
  }
  ComPtr<IStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> frameOptions;
  ComPtr<IWICPalette> palette;
  WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
  // TRUE makes the stream free its memory block on its last release, so nothing here frees it.
  HRESULT code = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (SUCCEEDED(code)) code = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
  if (SUCCEEDED(code)) code = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  if (SUCCEEDED(code)) code = encoder->CreateNewFrame(&frame, &frameOptions);
  if (SUCCEEDED(code)) code = frame->Initialize(frameOptions.Get());
  if (SUCCEEDED(code)) code = frame->SetSize(picture.width, picture.height);
  // The encoder answers with the format it will write, which must be ours.
  if (SUCCEEDED(code)) code = frame->SetPixelFormat(&format);
  if (SUCCEEDED(code) && !IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) {
    code = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  if (SUCCEEDED(code)) code = factory->CreatePalette(&palette);
  if (SUCCEEDED(code)) code = palette->InitializeCustom(colours, kPaletteColours);
  // An indexed frame needs its palette before the pixels are written.
  if (SUCCEEDED(code)) code = frame->SetPalette(palette.Get());
  // The encoder only reads the pixels.
  BYTE* pixels = const_cast<BYTE*>(picture.pixels.data());
  if (SUCCEEDED(code)) {
    // The stride equals the width, as each pixel is one byte.
    code = frame->WritePixels(picture.height, picture.width, static_cast<UINT>(picture.pixels.size()), pixels);
  }
  // The frame must be committed before the encoder, which then completes the file.
  if (SUCCEEDED(code)) code = frame->Commit();
  if (SUCCEEDED(code)) code = encoder->Commit();
  HGLOBAL memory = nullptr;
  STATSTG written = {};
  if (SUCCEEDED(code)) code = GetHGlobalFromStream(stream.Get(), &memory);
  // The length comes from the stream because the memory block may be larger than what was written.
  if (SUCCEEDED(code)) code = stream->Stat(&written, STATFLAG_NONAME);
  const uint8_t* encoded = SUCCEEDED(code) ? static_cast<const uint8_t*>(GlobalLock(memory)) : nullptr;
  if (encoded) {
    file->assign(encoded, encoded + written.cbSize.QuadPart);
    GlobalUnlock(memory);
  } else {
    // If all steps succeeded but the lock failed, this throws; the message below is reached only
    // with a failing code.
    ThrowIfOutOfMemory(SUCCEEDED(code) ? E_OUTOFMEMORY : code);
    *error = WicErrorText("PNG: cannot write the picture", code);
  }
  return encoded != nullptr;
}
