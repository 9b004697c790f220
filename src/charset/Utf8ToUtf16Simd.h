// The wide UTF-8 -> UTF-16 block kernels: 32 bytes at a time with AVX-512 (with VBMI2) or
// AVX2, 16 with SSSE3, the best the processor has chosen at run time. They take only blocks
// that are plainly well formed (ASCII and sequences of two to four bytes, four not with SSSE3;
// none overlong or beyond U+10FFFF) and leave every other block to the byte-at-a-time decoder, which alone drops
// and counts ill-formed bytes; so the results are those of that decoder whichever kernel runs.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "text/Simd.h"

namespace quidlex::unicode {

// Decodes whole blocks (32 or 16 bytes) from p (at a character boundary) into d while each
// block holds only well-formed sequences the kernel takes, and stops before the first block
// that holds anything else or when fewer than a block and four bytes are left. p ends at a
// character boundary: past the last sequence decoded. d advances past the units written; the
// kernel may store up to 16 bytes beyond that, inside the room a full decode needs (the
// caller's slack covers them).
using Utf8BlockDecoder = void (*)(const uint8_t*& p, const uint8_t* end, uint8_t*& d);

// The block kernel for output in the byte order Order, or null where the processor or the
// build has no wide vectors (the byte-at-a-time decoder then does all the work). Chosen once.
template <std::endian Order>
Utf8BlockDecoder utf8BlockDecoder();

// Every block kernel this processor runs, with its name ("avx512", "avx2", "ssse3"), the one
// chosen first; the tests, the fuzz target and the kernel benchmark run each.
struct NamedUtf8BlockDecoder {
    const char* name;
    Utf8BlockDecoder decode;
};

template <std::endian Order>
std::vector<NamedUtf8BlockDecoder> utf8BlockDecoders();

// Counts the UTF-16 units that n UTF-8 bytes give at most: one for each byte that is not a
// trail byte, two for a four-byte lead.
using Utf8UnitCounter = uint64_t (*)(const uint8_t* p, uint32_t n);

// The wide counter, or null where the processor or the build has none. Chosen once.
Utf8UnitCounter utf8UnitCounter();

#if QX_USE_SSE2
// Stores the 16 bytes of v (ASCII) widened to 16-bit units in the byte order Order at d.
template <std::endian Order>
inline void storeWidened(__m128i v, uint8_t* d) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (Order == std::endian::big) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(zero, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(zero, v));
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(v, zero));
    }
}
#endif

}  // namespace quidlex::unicode
