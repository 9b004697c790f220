// The x86 vector intrinsics for the kernels that choose AVX2 or AVX-512 forms at run time:
// included, and QX_X86_INTRINSICS 1, where the vector paths are compiled on x86-64 (SSE2 builds,
// not QX_NO_SIMD); QX_X86_INTRINSICS 0 elsewhere.
#pragma once

#include "text/Simd.h"

#if QX_USE_SSE2 && defined(__x86_64__)
// GCC 12 takes the undefined vectors that the AVX-512 intrinsics start from for uninitialised
// reads once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define QX_X86_INTRINSICS 1
#else
#define QX_X86_INTRINSICS 0
#endif
