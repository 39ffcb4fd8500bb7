// What libimagequant takes from the C library, done the same way on every build,
// so that pcxconv and pcxconv.exe choose the same palettes: libimagequant-portable.h
// sends its calls here (scripts/build-windows-libraries.sh). glibc's and
// msvcrt's qsort order equal elements differently (the palette's colours of equal
// popularity, the channels of equal variance), and their pow and powf differ in the
// last bit of some results, which moves a palette colour by one now and then.
// Plain arithmetic of doubles rounds alike on x86-64 and on i686 with SSE2 maths.
#include "libimagequant-portable.h"

#include <stdint.h>
#include <string.h>

// Stable, so that equal elements keep their order; libimagequant sorts at most a
// few hundred (the palette, the four channels, a node's colours).
void liq_portable_sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
  unsigned char* bytes = base;
  // Invariant: the first i elements are in order.
  for (size_t i = 1; i < count; ++i) {
    for (size_t j = i; j > 0 && compare(bytes + (j - 1) * size, bytes + j * size) > 0; --j) {
      unsigned char* left = bytes + (j - 1) * size;
      for (size_t k = 0; k < size; ++k) {
        unsigned char swapped = left[k];
        left[k] = left[size + k];
        left[size + k] = swapped;
      }
    }
  }
}

// ln 2 in two parts, the first with its low 32 bits zero, so that n * kLn2High is
// exact for every exponent n.
static const double kLn2High = 6.93147180369123816490e-01;
static const double kLn2Low = 1.90821492927058770002e-10;
static const double kSqrt2 = 1.41421356237309504880;

static double Power2(int n) {  // 2^n, for -1022 <= n <= 1023
  uint64_t bits = (uint64_t)(n + 1023) << 52;
  double power;
  memcpy(&power, &bits, sizeof power);
  return power;
}

// ln x for finite x > 0: x = m 2^e with sqrt(1/2) <= m < sqrt(2), and
// ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...) with s = (m - 1) / (m + 1),
// |s| < 0.1716; the terms after s^25 / 25 are below 2^-60 of the sum.
static double Log(double x) {
  int exponent = 0;
  if (x < 0x1p-1022) {  // subnormal: made normal first
    x *= 0x1p54;
    exponent = -54;
  }
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  exponent += (int)(bits >> 52) - 1023;
  bits = (bits & ((UINT64_C(1) << 52) - 1)) | (UINT64_C(1023) << 52);
  double m;
  memcpy(&m, &bits, sizeof m);
  if (m >= kSqrt2) {
    m *= 0.5;
    ++exponent;
  }
  double s = (m - 1) / (m + 1);
  double s2 = s * s;
  double series = 1.0 / 25;
  for (int k = 23; k >= 1; k -= 2) series = series * s2 + 1.0 / k;
  return exponent * kLn2High + (2 * s * series + exponent * kLn2Low);
}

// e^t: t = n ln 2 + r with |r| <= ln 2 / 2, and e^r by its Taylor series, whose
// terms after r^13 / 13! are below 2^-57 of the sum.
static double Exp(double t) {
  if (t < -708) return 0;            // below the normal doubles
  if (t > 709) return 0x1p1023 * 2;  // infinity
  int n = (int)(t / 0.69314718055994530942 + (t < 0 ? -0.5 : 0.5));
  double r = (t - n * kLn2High) - n * kLn2Low;
  double series = 1;
  for (int k = 13; k >= 1; --k) series = 1 + series * r / k;
  return series * Power2(n);
}

// x^y for the x >= 0 that libimagequant passes (gamma tables, its quality's
// error targets); within a few units in the last place of the exact power, and
// squares exact, as libm's.
double liq_portable_pow(double x, double y) {
  if (y == 0 || x == 1) return 1;
  if (y == 2) return x * x;
  if (x == 0) return y > 0 ? 0 : 0x1p1023 * 2;
  return Exp(y * Log(x));
}

// Rounded once from the double power: the float nearest x^y but when that lies
// within about 2^-50 of halfway between two floats.
float liq_portable_powf(float x, float y) { return (float)liq_portable_pow(x, y); }
