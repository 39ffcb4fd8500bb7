// The kinds that only the system reads, through the Windows Imaging Component:
// whichever of its decoders takes the file, and its first frame.
#include "pictures/system_codecs.h"
#include "pictures/wic_session.h"

#include <utility>

namespace {

// Bits per pixel of the palette formats, 0 for every other one.
uint32_t IndexBits(const WICPixelFormatGUID& format) {
  // Only formats with a palette count: 8-bit grey gives 0 as well and goes through ReadColour.
  if (IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed)) return 1;
  if (IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed)) return 2;
  if (IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed)) return 4;
  if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) return 8;
  return 0;
}

// Sorts a WIC error into a failure kind: lack of memory, then a format or component WIC does not
// have, and everything else as damage. It returns false so that a caller can end with it.
bool Fail(HRESULT code, Failure* failure) {
  bool unsupported = code == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT || code == WINCODEC_ERR_COMPONENTNOTFOUND ||
                     code == WINCODEC_ERR_UNSUPPORTEDOPERATION;
  *failure = {code == E_OUTOFMEMORY ? FailureKind::OutOfMemory
              : unsupported         ? FailureKind::NotRead
                                    : FailureKind::Damaged,
              WicCodeText(code)};
  return false;
}

// The formats of 16-bit integer samples, read as they are and rounded here: a
// conversion to 8 bits would drop their low byte. `order` gives where red, green,
// blue and alpha lie among a pixel's `channels` samples.
struct WideFormat {
  const GUID* format;
  uint32_t channels;
  // An entry not below `channels` means the pixel has no such sample, and ReadWide then writes
  // 255. Grey is {0, 0, 0, 4}: its one sample serves as red, green and blue, and alpha is opaque.
  uint32_t order[4];
};
const WideFormat kWideFormats[] = {
    {&GUID_WICPixelFormat16bppGray, 1, {0, 0, 0, 4}}, {&GUID_WICPixelFormat48bppRGB, 3, {0, 1, 2, 4}},
    {&GUID_WICPixelFormat48bppBGR, 3, {2, 1, 0, 4}},  {&GUID_WICPixelFormat64bppRGBA, 4, {0, 1, 2, 3}},
    {&GUID_WICPixelFormat64bppBGRA, 4, {2, 1, 0, 3}},
};

// Null for a format not in the table, which sends the caller to ReadColour.
const WideFormat* WideFormatOf(const WICPixelFormatGUID& format) {
  for (const WideFormat& wide : kWideFormats) {
    if (IsEqualGUID(format, *wide.format)) return &wide;
  }
  return nullptr;
}

// Copies the frame's own palette and its packed rows, then spreads the rows to one index per byte.
// The picture's width and height must be set already.
HRESULT ReadIndexed(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, uint32_t bits, Picture* picture) {
  ComPtr<IWICPalette> palette;
  WICColor colours[kPaletteColours];
  UINT count = 0;
  HRESULT code = factory->CreatePalette(&palette);
  if (SUCCEEDED(code)) code = frame->CopyPalette(palette.Get());
  if (SUCCEEDED(code)) code = palette->GetColors(kPaletteColours, colours, &count);
  // Bits rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, 5 pixels of 4
  // bits take 3.
  UINT stride = (picture->width * bits + 7) / 8;
  std::vector<uint8_t> packed(size_t{stride} * picture->height);
  if (SUCCEEDED(code)) code = frame->CopyPixels(nullptr, stride, static_cast<UINT>(packed.size()), packed.data());
  if (FAILED(code)) return code;
  picture->palette = PaletteOfColours(colours, count);
  picture->pixels.resize(size_t{picture->width} * picture->height);
  for (uint32_t y = 0; y < picture->height; ++y) {
    UnpackIndices(&packed[size_t{y} * stride], picture->width, bits, &picture->pixels[size_t{y} * picture->width]);
  }
  return S_OK;
}

HRESULT ReadWide(IWICBitmapFrameDecode* frame, const WideFormat& wide, Picture* picture) {
  size_t pixels = size_t{picture->width} * picture->height;
  std::vector<uint16_t> samples(pixels * wide.channels);
  // Stride and size are in bytes, two per sample: a row of 100 pixels in three channels is 600.
  HRESULT code = frame->CopyPixels(nullptr, picture->width * wide.channels * 2, static_cast<UINT>(samples.size() * 2),
                                   reinterpret_cast<BYTE*>(samples.data()));
  if (FAILED(code)) return code;
  picture->pixels.resize(pixels * kRgbaBytes);
  for (size_t i = 0; i < pixels; ++i) {
    const uint16_t* pixel = &samples[i * wide.channels];
    for (uint32_t c = 0; c < kRgbaBytes; ++c) {
      // For 48bppBGR, red comes from sample 2 and blue from sample 0; alpha's 4 is not below 3, so
      // it becomes 255.
      picture->pixels[i * kRgbaBytes + c] = wide.order[c] < wide.channels ? RoundSample16(pixel[wide.order[c]]) : 255;
    }
  }
  return S_OK;
}

// Every other format through blue, green, red, alpha, which WIC's converter
// makes of every format (Wine's makes red, green, blue, alpha of fewer).
HRESULT ReadColour(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, Picture* picture) {
  ComPtr<IWICFormatConverter> converter;
  size_t count = size_t{picture->width} * picture->height * kRgbaBytes;
  HRESULT code = factory->CreateFormatConverter(&converter);
  if (SUCCEEDED(code)) {
    code = converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                 WICBitmapPaletteTypeCustom);
  }
  picture->pixels.resize(count);
  if (SUCCEEDED(code)) {
    code =
        converter->CopyPixels(nullptr, picture->width * kRgbaBytes, static_cast<UINT>(count), picture->pixels.data());
  }
  // Blue and red trade places, green and alpha stay. After a failed copy the loop does not run.
  for (size_t i = 0; SUCCEEDED(code) && i < count; i += kRgbaBytes) {
    std::swap(picture->pixels[i], picture->pixels[i + 2]);
  }
  return code;
}

}  // namespace

// Opens the first frame, records its size in `picture`, then picks one of three readers by pixel
// format. Each of them sizes its buffers from that width and height, so the order matters.
bool ReadThroughSystemCodecs(ByteView file, bool sizeOnly, Picture* picture, Failure* failure) {
  std::string error;
  // Declared before the ComPtrs, so it is destroyed after they have released their objects.
  WicSession session(&error);
  IWICImagingFactory* factory = session.factory();
  if (!factory) {
    *failure = {FailureKind::NotRead, error};
    return false;
  }
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  WICPixelFormatGUID format;
  HRESULT code = factory->CreateStream(&stream);
  // The stream is only read from.
  BYTE* bytes = const_cast<BYTE*>(file.data);
  // The stream reads the caller's bytes in place without copying them, so `file` must stay valid
  // until the decoder and frame are gone, which is at return.
  if (SUCCEEDED(code)) code = stream->InitializeFromMemory(bytes, static_cast<DWORD>(file.size));
  if (SUCCEEDED(code)) {
    code = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
  }
  if (SUCCEEDED(code)) code = decoder->GetFrame(0, &frame);
  if (SUCCEEDED(code)) code = frame->GetSize(&picture->width, &picture->height);
  if (SUCCEEDED(code)) code = frame->GetPixelFormat(&format);
  if (FAILED(code)) return Fail(code, failure);
  // Tested before any pixel buffer is allocated, and for a size-only call too, so both refuse the
  // same pictures.
  if (!FitsPcx(picture->width, picture->height)) {
    *failure = {FailureKind::TooLarge, ""};
    return false;
  }
  // Width and height are filled in by now; kind, palette and pixels are left untouched.
  if (sizeOnly) return true;
  uint32_t bits = IndexBits(format);
  const WideFormat* wide = WideFormatOf(format);
  picture->kind = bits ? PixelKind::Indexed : PixelKind::Rgba;
  // Palette formats keep their indices, 16-bit samples are rounded by ReadWide, and the rest is
  // left to WIC's converter.
  code = bits   ? ReadIndexed(factory, frame.Get(), bits, picture)
         : wide ? ReadWide(frame.Get(), *wide, picture)
                : ReadColour(factory, frame.Get(), picture);
  return SUCCEEDED(code) || Fail(code, failure);
}
