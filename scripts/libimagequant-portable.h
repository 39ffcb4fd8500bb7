// Put before each of libimagequant's sources (-include): its sort and powers are
// then libimagequant-portable.c's, the same on every build, not the C library's.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdlib.h>

double liq_portable_pow(double x, double y);
float liq_portable_powf(float x, float y);
void liq_portable_sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));

#define pow liq_portable_pow
#define powf liq_portable_powf
#define qsort liq_portable_sort
