#include "cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

CpuFeatures DetectCpuFeatures() {
  CpuFeatures features = {false, false};
#if (defined(__i386__) || defined(__x86_64__)) && !defined(PCX_PLAIN_PATH_ONLY)
  unsigned eax, ebx, ecx, edx;
  // On i386 __get_cpuid also finds out whether there is a cpuid at all.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    features.sse2 = (edx & bit_SSE2) != 0;
    features.ssse3 = features.sse2 && (ecx & bit_SSSE3) != 0;
  }
#endif
  return features;
}
