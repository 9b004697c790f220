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
