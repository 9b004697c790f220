// The runs of plain bytes that the ISO-2022 transcoders copy unchanged, 16 bytes at a time
// where SSE2 is there. Both return the position of the first byte not copied and advance d
// past the copied bytes.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quidlex {

// Copies up to the first ESC, SO or SI, or the end; with kTextOnly also up to the first NUL or
// byte of 0x80 or above. d needs room for pe - p bytes plus 15.
template <bool kTextOnly = false>
inline const uint8_t* copyToShift(const uint8_t* p, const uint8_t* pe, uint8_t*& d) {
#if defined(__SSE2__)
    const __m128i esc = _mm_set1_epi8(0x1B);
    const __m128i so = _mm_set1_epi8(0x0E);
    const __m128i si = _mm_set1_epi8(0x0F);
    while (pe - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_or_si128(_mm_cmpeq_epi8(v, so), _mm_cmpeq_epi8(v, si)));
        if constexpr (kTextOnly) hit = _mm_or_si128(_mm_or_si128(hit, v), _mm_cmpeq_epi8(v, _mm_setzero_si128()));
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(hit));
        if (mask != 0) {
            const int n = __builtin_ctz(mask);
            p += n;
            d += n;
            return p;
        }
        p += 16;
        d += 16;
    }
#endif
    while (p < pe && *p != 0x1B && *p != 0x0E && *p != 0x0F && (!kTextOnly || (*p != 0 && *p < 0x80))) *d++ = *p++;
    return p;
}

// Copies up to the first byte of 0x80 or above, or the end, while d stays below dLimit.
inline const uint8_t* copyAscii(const uint8_t* p, const uint8_t* pe, uint8_t*& d, const uint8_t* dLimit) {
#if defined(__SSE2__)
    while (pe - p >= 16 && dLimit - d >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(v));
        if (mask != 0) {
            const int n = __builtin_ctz(mask);
            p += n;
            d += n;
            return p;
        }
        p += 16;
        d += 16;
    }
#endif
    while (p < pe && *p < 0x80 && d < dLimit) *d++ = *p++;
    return p;
}

}  // namespace quidlex
