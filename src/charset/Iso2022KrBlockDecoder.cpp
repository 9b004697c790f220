#include "charset/Iso2022KrBlockDecoder.h"

#include "text/Simd.h"

#if QX_USE_SSE2 && defined(__x86_64__)
// GCC 12 takes the undefined vectors that the AVX-512 intrinsics start from for uninitialised
// reads once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define QX_KR_BLOCKS 1
#else
#define QX_KR_BLOCKS 0
#endif

namespace quidlex {

namespace {

#if QX_KR_BLOCKS

constexpr uint64_t kEvenBits = 0x5555555555555555ull;
constexpr uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;

// Bit k set when the state after byte k is the Korean set, of 64 bytes with SO at the bits of
// so and SO or SI at the bits of shifts, entered in that set when shifted: each byte takes the
// kind of the last SO or SI up to it, found for every byte at once by doubling the reach six
// times.
inline uint64_t shiftedAfter(uint64_t so, uint64_t shifts, bool shifted) {
    uint64_t set = so;        // SO is the last shift seen within the reach
    uint64_t seen = shifts;   // a shift is within the reach
    for (uint32_t reach = 1; reach < 64; reach *= 2) {
        set |= (set << reach) & ~seen;
        seen |= seen << reach;
    }
    return set | (shifted ? ~seen : 0);
}

// Of the bytes at the bits of pairBytes, runs of them each starting a pair at its first byte:
// the first byte of every pair. A run starting at an even bit has its pairs at the even bits.
inline uint64_t pairFirsts(uint64_t pairBytes) {
    const uint64_t starts = pairBytes & ~(pairBytes << 1);
    // Adding a run's start carries through the run and clears it.
    const uint64_t evenRuns = pairBytes & ~(pairBytes + (starts & kEvenBits));
    return (evenRuns & kEvenBits) | (pairBytes & ~evenRuns & kOddBits);
}

#define QX_KR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt")))

// Of count lanes (at most 32) in two groups of 16, those of the group part.
inline __mmask16 lanesOf(uint32_t count, uint32_t part) {
    const uint32_t first = 16 * part;
    return static_cast<__mmask16>(count >= first + 16 ? 0xFFFFu : count <= first ? 0 : (1u << (count - first)) - 1);
}

// The units of a block at their bytes, found by decodeBlock.
struct BlockUnits {
    __m512i low, high;      // the units of bytes 0-31 and 32-63, one a byte
    uint64_t kept;          // the bytes that give a unit: unshifted ones and the first of a pair
    uint32_t length;        // the bytes the block takes, 64 or 63
};

// Decodes the 64 bytes at p entered with shifted, setting shifted to the state after the block;
// false, with shifted as it was, when the block holds anything the block step leaves to the
// one-pass step.
QX_KR_AVX512 inline bool decodeBlock(const uint8_t* p, bool& shifted, const uint16_t* pairUnits, BlockUnits& b) {
    const __m512i v = _mm512_loadu_si512(p);
    const uint64_t esc = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x1B));
    // An ESC in the last three bytes ends the block before it, so that its sequence is whole.
    uint32_t length = (esc >> 61) == 0 ? 64 : 61 + static_cast<uint32_t>(__builtin_ctzll(esc >> 61));
    uint64_t within = length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
    // The designation ESC $ ) C, which leaves the Korean set like SI.
    const uint64_t designations = esc & (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x24)) >> 1) &
                                  (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x29)) >> 2) &
                                  (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x43)) >> 3);
    const uint64_t so = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x0E));
    const uint64_t shifts = so | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x0F)) | designations;
    const uint64_t after = shiftedAfter(so, shifts, shifted);
    const uint64_t inSet = (after << 1) | static_cast<uint64_t>(shifted);  // the state before each byte
    const uint64_t controls = shifts | (designations << 1) | (designations << 2) | (designations << 3);
    const uint64_t pairBytes = inSet & ~controls & within;
    const uint64_t plainBytes = ~inSet & ~controls & within;
    // Pairs are of 21-7E bytes; plain bytes are 01-7F except ESC.
    const uint64_t graphic = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x21)), _mm512_set1_epi8(0x7E - 0x21));
    const uint64_t plain = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(1)), _mm512_set1_epi8(0x7E)) & ~esc;
    if (((pairBytes & ~graphic) | (plainBytes & ~plain)) != 0) return false;
    uint64_t firsts = pairFirsts(pairBytes);
    if (((firsts >> (length - 1)) & 1) != 0) {
        // The pair goes on past the block: the block ends before it.
        --length;
        within >>= 1;
        firsts &= within;
    }
    // Every pair has its second byte (a run of odd length ends in a first byte).
    const uint64_t seconds = firsts << 1;
    if ((seconds & ~pairBytes) != 0) return false;
    // Each pair's unit, gathered 16 at a time, in the order of the pairs.
    const __m512i firstBytes = _mm512_maskz_compress_epi8(firsts, v);
    const __m512i secondBytes = _mm512_maskz_compress_epi8(seconds, v);
    const uint32_t pairs = static_cast<uint32_t>(__builtin_popcountll(firsts));
    const __mmask16 lanes0 = lanesOf(pairs, 0), lanes1 = lanesOf(pairs, 1);
    const __m512i index0 = _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(firstBytes)), 8),
                                           _mm512_cvtepu8_epi32(_mm512_castsi512_si128(secondBytes)));
    const __m512i index1 =
        _mm512_or_si512(_mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(firstBytes, 1)), 8),
                        _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(secondBytes, 1)));
    // Two bytes a unit: the low half of each 32-bit load (pairs are at most 7E7E, so the load
    // stays inside the table).
    const __m512i units0 = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes0, index0, pairUnits, 2);
    const __m512i units1 = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes1, index1, pairUnits, 2);
    const __m512i units = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi32_epi16(units0)),
                                             _mm512_cvtepi32_epi16(units1), 1);
    // A pair the table lacks.
    if ((_mm512_testn_epi16_mask(units, units) & (lanes0 | (static_cast<uint32_t>(lanes1) << 16))) != 0) return false;
    // The units at the first bytes of their pairs, the plain bytes widened.
    const uint32_t firstsLow = static_cast<uint32_t>(firsts);
    const __m512i highUnits =
        _mm512_permutexvar_epi16(_mm512_add_epi16(_mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
                                                                   17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,
                                                                   2, 1, 0),
                                                  _mm512_set1_epi16(static_cast<short>(__builtin_popcount(firstsLow)))),
                                 units);
    b.low = _mm512_mask_expand_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(v)), firstsLow, units);
    b.high = _mm512_mask_expand_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, 1)),
                                      static_cast<uint32_t>(firsts >> 32), highUnits);
    b.kept = (plainBytes & within) | firsts;
    b.length = length;
    shifted = ((after >> (length - 1)) & 1) != 0;
    return true;
}

// Puts the UTF-8 forms of the units in the 32-bit lanes of w that valid marks, with one 64-byte
// store.
QX_KR_AVX512 inline uint8_t* putUtf8x16(__m512i w, __mmask16 valid, uint8_t* d) {
    const __mmask16 one = _mm512_cmplt_epu32_mask(w, _mm512_set1_epi32(0x80));
    const __mmask16 two = static_cast<__mmask16>(_mm512_cmplt_epu32_mask(w, _mm512_set1_epi32(0x800)) & ~one);
    const __m512i low6 = _mm512_or_si512(_mm512_and_si512(w, _mm512_set1_epi32(0x3F)), _mm512_set1_epi32(0x80));
    const __m512i mid6 =
        _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(w, 6), _mm512_set1_epi32(0x3F)), _mm512_set1_epi32(0x80));
    const __m512i three = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(w, 12), _mm512_set1_epi32(0xE0)),
                                          _mm512_or_si512(_mm512_slli_epi32(mid6, 8), _mm512_slli_epi32(low6, 16)));
    const __m512i twoBytes = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(w, 6), _mm512_set1_epi32(0xC0)),
                                             _mm512_slli_epi32(low6, 8));
    const __m512i forms = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(three, two, twoBytes), one, w);
    __m512i lengths = _mm512_mask_mov_epi32(_mm512_set1_epi32(0x00FFFFFF), two, _mm512_set1_epi32(0xFFFF));
    lengths = _mm512_maskz_mov_epi32(valid, _mm512_mask_mov_epi32(lengths, one, _mm512_set1_epi32(0xFF)));
    const uint64_t kept = _mm512_test_epi8_mask(lengths, lengths);
    _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(kept, forms));
    return d + __builtin_popcountll(kept);
}

// The UTF-8 forms of the first count units of u (at most 32).
QX_KR_AVX512 inline uint8_t* putUtf8x32(__m512i u, uint32_t count, uint8_t* d) {
    d = putUtf8x16(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(u)), lanesOf(count, 0), d);
    return putUtf8x16(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(u, 1)), lanesOf(count, 1), d);
}

// The block step to UTF-16LE or to UTF-8: the units of each block compressed, written as they
// are or as UTF-8. The UTF-8 stores reach 160 bytes past d, for which 128 bytes of input leave
// room.
template <bool kUtf16>
QX_KR_AVX512 const uint8_t* blocksAvx512(const uint8_t* p, const uint8_t* pe, uint8_t*& dRef, bool& shifted,
                                         const uint16_t* pairUnits) {
    uint8_t* d = dRef;
    BlockUnits b;
    while (pe - p >= (kUtf16 ? 64 : 128) && decodeBlock(p, shifted, pairUnits, b)) {
        const uint32_t keptLow = static_cast<uint32_t>(b.kept), keptHigh = static_cast<uint32_t>(b.kept >> 32);
        const uint32_t countLow = static_cast<uint32_t>(__builtin_popcount(keptLow));
        const uint32_t countHigh = static_cast<uint32_t>(__builtin_popcount(keptHigh));
        const __m512i low = _mm512_maskz_compress_epi16(keptLow, b.low);
        const __m512i high = _mm512_maskz_compress_epi16(keptHigh, b.high);
        if constexpr (kUtf16) {
            _mm512_storeu_si512(d, low);
            d += 2 * countLow;
            _mm512_storeu_si512(d, high);
            d += 2 * countHigh;
        } else {
            d = putUtf8x32(low, countLow, d);
            d = putUtf8x32(high, countHigh, d);
        }
        p += b.length;
    }
    dRef = d;
    return p;
}

#undef QX_KR_AVX512

#endif  // QX_KR_BLOCKS

KrBlockLevel detectLevel() {
#if QX_KR_BLOCKS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt")) {
        return KrBlockLevel::avx512;
    }
#endif
    return KrBlockLevel::plain;
}

}  // namespace

KrBlockLevel Iso2022KrBlockDecoder::hostLevel() {
    static const KrBlockLevel level = detectLevel();
    return level;
}

namespace {

// The block step of the form level to UTF-16LE or to UTF-8; none above the host's.
template <bool kUtf16>
const uint8_t* blocksAt(KrBlockLevel level, const uint8_t* p, const uint8_t* pe, uint8_t*& d, bool& shifted,
                        const uint16_t* pairUnits) {
    if (pairUnits == nullptr || level > Iso2022KrBlockDecoder::hostLevel()) return p;
#if QX_KR_BLOCKS
    if (level == KrBlockLevel::avx512) {
        return blocksAvx512<kUtf16>(p, pe, d, shifted, pairUnits);
    }
#else
    (void)pe;
    (void)d;
    (void)shifted;
#endif
    return p;
}

}  // namespace

const uint8_t* Iso2022KrBlockDecoder::toUtf16(KrBlockLevel level, const uint8_t* p, const uint8_t* pe, uint8_t*& d,
                                              bool& shifted, const uint16_t* pairUnits) {
    return blocksAt<true>(level, p, pe, d, shifted, pairUnits);
}

const uint8_t* Iso2022KrBlockDecoder::toUtf8(KrBlockLevel level, const uint8_t* p, const uint8_t* pe, uint8_t*& d,
                                             bool& shifted, const uint16_t* pairUnits) {
    return blocksAt<false>(level, p, pe, d, shifted, pairUnits);
}

}  // namespace quidlex
