// The vector instructions this processor offers, for the run-length loops to
// choose between their vector and plain versions. Asked of cpuid on every call
// that wants them: a plug-in keeps no state between calls, and the question costs
// less than one scan line of work. The test-only plain build (PCX_PLAIN_PATH_ONLY)
// answers that there are none, so that its calls take the plain loops.
#pragma once

// Each implies the ones before it.
struct CpuFeatures {
  bool sse2;
  bool ssse3;
  bool avx2;  // with BMI1, as every processor with AVX2 has it, and the system saving the 32-byte registers
};

CpuFeatures DetectCpuFeatures();
