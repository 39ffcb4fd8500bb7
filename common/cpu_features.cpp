#include "cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

CpuFeatures DetectCpuFeatures() {
  CpuFeatures features = {false, false, false};
#if (defined(__i386__) || defined(__x86_64__)) && !defined(PCX_PLAIN_PATH_ONLY)
  unsigned eax, ebx, ecx, edx;
  // On i386 __get_cpuid also finds out whether there is a cpuid at all.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    features.sse2 = (edx & bit_SSE2) != 0;
    features.ssse3 = features.sse2 && (ecx & bit_SSSE3) != 0;
    // The 32-byte registers are usable only where the system saves them on a
    // switch: it says so in XCR0, which xgetbv reads once OSXSAVE is set.
    bool savesYmm = false;
    if ((ecx & bit_OSXSAVE) && (ecx & bit_AVX)) {
      unsigned low, high;
      __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
      (void)high;
      savesYmm = (low & 6) == 6;  // the SSE and AVX state
    }
    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (features.ssse3 && savesYmm && maxLeaf >= 7) {
      __cpuid_count(7, 0, eax, ebx, ecx, edx);
      features.avx2 = (ebx & bit_AVX2) != 0 && (ebx & bit_BMI) != 0;
    }
  }
#endif
  return features;
}
