// The reader of the kinds that only the system reads: on Windows the Windows
// Imaging Component, with whatever codecs the installation has (WebP, HEIF and
// others; system_codecs_windows.cpp); natively none.
#pragma once

#include "pictures/format.h"

using ReadFunction = bool (*)(ByteView file, bool sizeOnly, Picture* picture, Failure* failure);

#if defined(_WIN32)
bool ReadThroughSystemCodecs(ByteView file, bool sizeOnly, Picture* picture, Failure* failure);
constexpr ReadFunction kSystemReader = ReadThroughSystemCodecs;
constexpr bool kSystemHasCodecs = true;
#else
constexpr ReadFunction kSystemReader = nullptr;
constexpr bool kSystemHasCodecs = false;
#endif
