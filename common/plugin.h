// The contract between a host and the plug-ins: the two records of machine words
// and the exported functions.
//
// Exports use the C calling convention (cdecl on 32-bit Windows), return 1 for
// success and 0 for failure, and are named with one leading underscore:
// _DPGetInfo (ordinal 2) in both plug-ins, _DPDecode (ordinal 1) in picload,
// _DPEncode (ordinal 1) in picsave.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A record word: 32 bits on the Windows target, pointer-sized on 64-bit builds,
// so that the address words can hold the plug-in's addresses.
typedef uintptr_t PluginWord;

struct PluginInfo {
  PluginWord hostReserved;  // the host's: never read or written
  PluginWord kind;
  PluginWord name;
  PluginWord filter;
  PluginWord extension;
  PluginWord author;
  PluginWord version;
  PluginWord description;
};

struct PluginImage {
  PluginWord hostReserved;  // the host's: never read or written
  PluginWord param1;
  PluginWord param2;
  PluginWord param3;
  PluginWord imageCount;
  PluginWord headerTable;  // address of imageCount addresses of bitmap headers
  PluginWord bitsTable;    // address of imageCount addresses of first row bytes
};

static_assert(offsetof(PluginInfo, kind) == 1 * sizeof(PluginWord), "word 1");
static_assert(offsetof(PluginInfo, description) == 7 * sizeof(PluginWord), "word 7");
static_assert(sizeof(PluginInfo) == 8 * sizeof(PluginWord), "eight words");
static_assert(offsetof(PluginImage, param1) == 1 * sizeof(PluginWord), "word 1");
static_assert(offsetof(PluginImage, imageCount) == 4 * sizeof(PluginWord), "word 4");
static_assert(offsetof(PluginImage, bitsTable) == 6 * sizeof(PluginWord), "word 6");
static_assert(sizeof(PluginWord) == sizeof(void*), "a word holds an address");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PluginWord) == 4, "32-bit words on the Windows target");
static_assert(offsetof(PluginInfo, description) == 28, "word n at 4 * n");
static_assert(offsetof(PluginImage, bitsTable) == 24, "word n at 4 * n");
#endif

constexpr uint32_t kKindDecoder = 0x2002;
constexpr uint32_t kKindEncoder = 0x2001;

// What a successful decode stores in param1 to param3.
constexpr uint32_t kDecodedParam1 = 48;
constexpr uint32_t kDecodedParam2 = 0;
constexpr uint32_t kDecodedParam3 = 0;

constexpr int32_t kDPSuccess = 1;
constexpr int32_t kDPFailure = 0;

#if defined(_WIN32)
#define DP_CALL __cdecl
#else
#define DP_CALL
#endif

typedef int32_t(DP_CALL* DPGetInfoFunction)(PluginInfo* info);
typedef int32_t(DP_CALL* DPDecodeFunction)(const char* path, PluginImage* image);
typedef int32_t(DP_CALL* DPEncodeFunction)(const char* path, PluginImage* image);

// Export names: one leading underscore, on every target.
#define DP_GETINFO_SYMBOL "_DPGetInfo"
#define DP_DECODE_SYMBOL "_DPDecode"
#define DP_ENCODE_SYMBOL "_DPEncode"
constexpr const char* kGetInfoExport = DP_GETINFO_SYMBOL;
constexpr const char* kDecodeExport = DP_DECODE_SYMBOL;
constexpr const char* kEncodeExport = DP_ENCODE_SYMBOL;
constexpr unsigned kGetInfoOrdinal = 2;
constexpr unsigned kCodecOrdinal = 1;  // _DPDecode or _DPEncode

// How the plug-ins declare their exports. On Windows the module-definition files
// give the export names and ordinals, and a host may call with a stack that is only
// 4-byte aligned; elsewhere the symbol itself carries the underscore.
#if defined(_WIN32)
#if defined(__i386__)
#define DP_EXPORT extern "C" __attribute__((force_align_arg_pointer))
#else
#define DP_EXPORT extern "C"
#endif
#define DP_SYMBOL(name)
#else
#define DP_EXPORT extern "C" __attribute__((visibility("default")))
#define DP_SYMBOL(name) __asm__(name)
#endif

DP_EXPORT int32_t DP_CALL DPGetInfo(PluginInfo* info) DP_SYMBOL(DP_GETINFO_SYMBOL);
DP_EXPORT int32_t DP_CALL DPDecode(const char* path, PluginImage* image) DP_SYMBOL(DP_DECODE_SYMBOL);
DP_EXPORT int32_t DP_CALL DPEncode(const char* path, PluginImage* image) DP_SYMBOL(DP_ENCODE_SYMBOL);
