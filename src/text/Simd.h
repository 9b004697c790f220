// Whether the vector fast paths are compiled: SSE2 where the compiler targets it, unless the
// build asks for the scalar code alone (QX_NO_SIMD), which is what hosts without SSE2 run and
// what CI builds and tests once so that shape does not go untested.
#pragma once

#if defined(__SSE2__) && !defined(QX_NO_SIMD)
#define QX_USE_SSE2 1
#include <emmintrin.h>
#else
#define QX_USE_SSE2 0
#endif

#if QX_USE_SSE2 && defined(__x86_64__)
namespace quidlex::simd {

// The run-time checks the wide kernels are chosen by: AVX2 with POPCNT; and on top of that
// AVX-512 F, BW, VL and VBMI2 with BMI2.
inline bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

inline bool hasAvx512() {
    __builtin_cpu_init();
    return hasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi2");
}

}  // namespace quidlex::simd
#endif
