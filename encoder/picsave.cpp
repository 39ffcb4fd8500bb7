// picsave: writes a host's 8-bit bitmap to a PCX file.
#include "plugin.h"
#include "plugin_info.h"

namespace {

// "PCX Enc" and "PCXファイル保存" (code page 932).
const char kName[] = "PCX Enc";
const char kDescription[] = "PCX\x83\x74\x83\x40\x83\x43\x83\x8b\x95\xdb\x91\xb6";

}  // namespace

DP_EXPORT int32_t DP_CALL DPGetInfo(PluginInfo* info) {
  FillPluginInfo(info, kKindEncoder, kName, kDescription);
  return kDPSuccess;
}
