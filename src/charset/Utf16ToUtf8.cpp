#include "charset/Utf16ToUtf8.h"

#include <array>
#include <bit>
#include <cstring>

#include "charset/ConversionLosses.h"
#include "charset/UnicodeKernels.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/Simd.h"
#include "text/Utf16.h"
#include "text/Utf8.h"

// The AVX2 and AVX-512 forms, compiled with target attributes on x86-64 (the AVX-512 one uses
// 64-bit bit deposits) and run only where the processor has the instructions.
#if QX_USE_SSE2 && defined(__x86_64__)
#define QX_UTF16_WIDE 1
#include <immintrin.h>
#else
#define QX_UTF16_WIDE 0
#endif

namespace quidlex::unicode {

namespace {

using Level = Utf16ToUtf8Level;

// Extra room reserved past the computed bound so that the vector paths may store a whole
// register even when only part of it is kept.
constexpr uint32_t kVectorSlack = 64;

#if QX_USE_SSE2
// Eight UTF-16 units in the byte order Order, as host-order (little-endian) lanes.
template <std::endian Order>
inline __m128i loadUnits(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (Order == std::endian::big) return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return v;
}
#endif

// An upper bound of the UTF-8 bytes that n units encode to (exact but for U+0000, which
// takes none instead of the 1 counted, and surrogate pairs, which take 4 instead of 6).
template <std::endian Order>
uint64_t utf8BoundOfUtf16(const uint8_t* p, uint32_t units) {
    // 3 bytes a unit, minus one for each of: below U+0080, below U+0800.
    uint64_t bytes = 3 * static_cast<uint64_t>(units);
    uint32_t i = 0;
#if QX_USE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i high7 = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i high11 = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i ones = _mm_set1_epi16(1);
    while (units - i >= 8) {
        // Per-lane counters of 16 bits (each -1 per hit), summed before they can overflow.
        __m128i acc = zero;
        for (int k = 0; k < 8192 && units - i >= 8; ++k, i += 8) {
            const __m128i v = loadUnits<Order>(p + 2 * static_cast<size_t>(i));
            acc = _mm_add_epi16(acc, _mm_cmpeq_epi16(_mm_and_si128(v, high7), zero));
            acc = _mm_add_epi16(acc, _mm_cmpeq_epi16(_mm_and_si128(v, high11), zero));
        }
        // -acc per lane is at most 2 x 8192, which fits a signed 16-bit lane.
        const __m128i sums = _mm_madd_epi16(acc, ones);
        int32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
        bytes -= static_cast<uint64_t>(-(static_cast<int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3]));
    }
#endif
    for (; i < units; ++i) {
        const uint16_t u = load16<Order>(p + 2 * static_cast<size_t>(i));
        bytes -= static_cast<uint64_t>(u < 0x80) + static_cast<uint64_t>(u < 0x800);
    }
    return bytes;
}

#if QX_USE_SSE2
// The UTF-8 forms of four units (1 to 0xFFFF, none a surrogate) in 32-bit lanes, low byte
// first, chosen by masks; lengths gets 1, 2 or 3 per lane.
inline __m128i utf8Forms(__m128i x, __m128i& lengths) {
    const __m128i low6 = _mm_set1_epi32(0x3F);
    const __m128i m2 = _mm_cmpgt_epi32(x, _mm_set1_epi32(0x7F));
    const __m128i m3 = _mm_cmpgt_epi32(x, _mm_set1_epi32(0x7FF));
    const __m128i last = _mm_slli_epi32(_mm_and_si128(x, low6), 8);            // 00 00 (u & 3F) 00
    const __m128i form2 = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(x, 6), last), _mm_set1_epi32(0x80C0));
    const __m128i mid = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(x, 6), low6), 8);
    const __m128i form3 = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(x, 12), mid),
                                       _mm_or_si128(_mm_slli_epi32(last, 8), _mm_set1_epi32(0x8080E0)));
    lengths = _mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(1), m2), m3);
    const __m128i w12 = _mm_or_si128(_mm_andnot_si128(m2, x), _mm_and_si128(m2, form2));
    return _mm_or_si128(_mm_andnot_si128(m3, w12), _mm_and_si128(m3, form3));
}

// Writes the UTF-8 forms of eight units (host-order lanes, 1 to 0xFFFF, none a surrogate) of
// mixed lengths without a data-dependent branch: the forms are made in vector lanes, then put
// one after the other with four-byte stores whose spare bytes the next form overwrites (the
// caller's slack covers the last). Returns the end of the output.
inline uint8_t* putMixedBlock(__m128i v, uint8_t* d) {
    const __m128i zero = _mm_setzero_si128();
    alignas(16) uint32_t forms[8];
    alignas(16) uint32_t lengths[8];
    __m128i len0, len1;
    _mm_store_si128(reinterpret_cast<__m128i*>(forms), utf8Forms(_mm_unpacklo_epi16(v, zero), len0));
    _mm_store_si128(reinterpret_cast<__m128i*>(forms + 4), utf8Forms(_mm_unpackhi_epi16(v, zero), len1));
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths), len0);
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths + 4), len1);
    for (int k = 0; k < 8; ++k) {
        storeLe32(d, forms[k]);
        d += lengths[k];
    }
    return d;
}
#endif

#if QX_UTF16_WIDE
// Byte-shuffle controls that pack the UTF-8 forms laid out in fixed slots, with the count of
// bytes each keeps. Slots no form uses select zero (0x80).
struct PackTables {
    // Eight units below U+0800 in 16-bit slots [lead or ASCII byte, trail byte]; index bit k
    // set when unit k takes two bytes.
    alignas(16) std::array<std::array<uint8_t, 16>, 256> two{};
    std::array<uint8_t, 256> twoLength{};
    // Four units in 32-bit slots [first, second, third, spare]; index bit k (0..3) set when
    // unit k takes two bytes or more, bit 4 + k when it takes three.
    alignas(16) std::array<std::array<uint8_t, 16>, 256> three{};
    std::array<uint8_t, 256> threeLength{};
};

constexpr PackTables makePackTables() {
    PackTables t;
    for (uint32_t index = 0; index < 256; ++index) {
        uint32_t n = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            t.two[index][n++] = static_cast<uint8_t>(2 * k);
            if ((index >> k) & 1u) t.two[index][n++] = static_cast<uint8_t>(2 * k + 1);
        }
        t.twoLength[index] = static_cast<uint8_t>(n);
        for (uint32_t k = n; k < 16; ++k) t.two[index][k] = 0x80;
        n = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t length = 1 + ((index >> k) & 1u) + ((index >> (4 + k)) & 1u);
            for (uint32_t b = 0; b < length; ++b) t.three[index][n++] = static_cast<uint8_t>(4 * k + b);
        }
        t.threeLength[index] = static_cast<uint8_t>(n);
        for (uint32_t k = n; k < 16; ++k) t.three[index][k] = 0x80;
    }
    return t;
}

constexpr PackTables kPack = makePackTables();

// The bytes of the wide forms' slots, for 16-bit lanes of units (u host order). A unit that is
// not half of a surrogate pair takes its one-, two- or three-byte form (a lone surrogate its
// three-byte one); a pair takes its four-byte form as two bytes in each unit's slot
// (F0 | cp >> 18 and the next 6 bits in the high one's, then the two lowest groups of 6 bits
// in the low one's); the wide forms compute these lane by lane.
//   high of a pair: hh = (u & 0x3FF) + 0x40 (cp >> 10); F0 | hh >> 8, 80 | (hh >> 2) & 3F
//   low of a pair:  80 | (high & 3) << 4 | (u >> 6) & 0F, 80 | u & 3F

#define QX_AVX2 __attribute__((target("avx2")))

// Sixteen units in the byte order Order, as host-order lanes.
template <std::endian Order>
QX_AVX2 inline __m256i loadUnits16(const uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (Order == std::endian::big) {
        const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                              1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        return _mm256_shuffle_epi8(v, swap);
    }
    return v;
}

QX_AVX2 inline __m256i pairOfControls(const std::array<uint8_t, 16>& low, const std::array<uint8_t, 16>& high) {
    return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low.data()))),
            _mm_load_si128(reinterpret_cast<const __m128i*>(high.data())), 1);
}

// The flags of 16 units as bytes, per 128-bit lane: bytes 0-7 (of that lane's 8 units) set
// where a unit is ASCII, bytes 8-15 where it takes two bytes or fewer.
QX_AVX2 inline __m256i lengthFlags(__m256i isAscii, __m256i twoOrLess) { return _mm256_packs_epi16(isAscii, twoOrLess); }

// The lengths of 16 units from their lengthFlags as one mask: per 128-bit lane, bits 0-7 set
// where a unit takes two bytes or more, bits 8-15 where it takes three.
QX_AVX2 inline uint32_t lengthMask(__m256i flags) { return ~static_cast<uint32_t>(_mm256_movemask_epi8(flags)); }

// Puts 16 forms whose first two bytes are in first2's 16-bit slots and third byte in third's,
// their lengths in flags (lengthFlags): interleaved into 32-bit slots of four units, each
// group packed by the shuffle of its lengths. Returns the end of the output.
QX_AVX2 inline uint8_t* putSlots(__m256i first2, __m256i third, __m256i flags, uint8_t* d) {
    const __m256i groups02 = _mm256_unpacklo_epi16(first2, third);  // units 0-3 | 8-11
    const __m256i groups13 = _mm256_unpackhi_epi16(first2, third);  // units 4-7 | 12-15
    // The flags regrouped so that each group's table index is one byte of the mask: per lane
    // the ASCII and two-or-fewer flags of units 0-3, then those of units 4-7.
    const __m256i byGroup = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15,  //
                                             0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    const uint32_t grouped = lengthMask(_mm256_shuffle_epi8(flags, byGroup));
    const uint32_t g0 = grouped & 0xFFu;
    const uint32_t g1 = (grouped >> 8) & 0xFFu;
    const uint32_t g2 = (grouped >> 16) & 0xFFu;
    const uint32_t g3 = grouped >> 24;
    const __m256i packed02 = _mm256_shuffle_epi8(groups02, pairOfControls(kPack.three[g0], kPack.three[g2]));
    const __m256i packed13 = _mm256_shuffle_epi8(groups13, pairOfControls(kPack.three[g1], kPack.three[g3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed02));
    d += kPack.threeLength[g0];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed13));
    d += kPack.threeLength[g1];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(packed02, 1));
    d += kPack.threeLength[g2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(packed13, 1));
    return d + kPack.threeLength[g3];
}

// Puts 16 forms of one or two bytes held in 16-bit slots [first, second], their lengths in
// longer (lengthMask, no unit taking three): 8 units per lane packed by the controls of the
// two-byte units' mask. Returns the end of the output.
QX_AVX2 inline uint8_t* putPairs(__m256i forms, uint32_t longer, uint8_t* d) {
    const uint32_t lo = longer & 0xFFu;
    const uint32_t hi = (longer >> 16) & 0xFFu;
    const __m256i packed = _mm256_shuffle_epi8(forms, pairOfControls(kPack.two[lo], kPack.two[hi]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
    d += kPack.twoLength[lo];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_extracti128_si256(packed, 1));
    return d + kPack.twoLength[hi];
}

// Puts the UTF-8 forms of 16 units (host-order lanes, none U+0000 or a surrogate) at d with
// 16-byte stores and returns the end of them; ascii tells whether all 16 were ASCII.
QX_AVX2 inline uint8_t* putBlock(__m256i v, uint8_t* d, bool& ascii) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low6 = _mm256_set1_epi16(0x3F);
    const __m256i trailBit = _mm256_set1_epi16(0x80);
    const __m256i isAscii = _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m256i below800 = _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))), zero);
    const __m256i flags = lengthFlags(isAscii, below800);
    const uint32_t longer = lengthMask(flags);
    ascii = longer == 0;
    const __m256i low = _mm256_and_si256(v, low6);
    const __m256i shifted = _mm256_srli_epi16(v, 6);
    // Lead of a two-byte form (u >> 6 is below 0x20 there), or the ASCII byte itself.
    const __m256i lead12 = _mm256_blendv_epi8(_mm256_or_si256(shifted, _mm256_set1_epi16(0xC0)), v, isAscii);
    if ((longer & 0xFF00FF00u) == 0) {
        // Below U+0800 (Latin, Cyrillic, Greek, Hebrew, Arabic).
        return putPairs(_mm256_or_si256(lead12, _mm256_slli_epi16(_mm256_or_si256(low, trailBit), 8)), longer, d);
    }
    // Three-byte units among the others (CJK between spaces, digits and punctuation).
    const __m256i lead3 = _mm256_or_si256(_mm256_srli_epi16(v, 12), _mm256_set1_epi16(0xE0));
    const __m256i lead = _mm256_blendv_epi8(lead3, lead12, below800);
    const __m256i second = _mm256_or_si256(_mm256_blendv_epi8(_mm256_and_si256(shifted, low6), low, below800), trailBit);
    return putSlots(_mm256_or_si256(lead, _mm256_slli_epi16(second, 8)), _mm256_or_si256(low, trailBit), flags, d);
}

// Puts the forms of 16 units (host-order lanes) that hold surrogates or U+0000: a pair in the
// block takes its four-byte form, any other surrogate its three-byte form, U+0000 a junk byte
// (the caller keeps only the forms before it). Returns the end of the output; longer gets
// the lengths (lengthMask).
QX_AVX2 inline uint8_t* putBlockWithSurrogates(__m256i v, uint8_t* d, uint32_t& longer) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low6 = _mm256_set1_epi16(0x3F);
    const __m256i trailBit = _mm256_set1_epi16(0x80);
    const __m256i top6 = _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFC00)));
    const __m256i isHigh = _mm256_cmpeq_epi16(top6, _mm256_set1_epi16(static_cast<short>(0xD800)));
    const __m256i isLow = _mm256_cmpeq_epi16(top6, _mm256_set1_epi16(static_cast<short>(0xDC00)));
    // The lanes one unit on (the unit after each, none after the last) and one unit back.
    const __m256i nextIsLow = _mm256_alignr_epi8(_mm256_permute2x128_si256(isLow, isLow, 0x81), isLow, 2);
    const __m256i before = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
    const __m256i beforeIsHigh = _mm256_alignr_epi8(isHigh, _mm256_permute2x128_si256(isHigh, isHigh, 0x08), 14);
    const __m256i pairHigh = _mm256_and_si256(isHigh, nextIsLow);
    const __m256i pairLow = _mm256_and_si256(isLow, beforeIsHigh);
    const __m256i isAscii = _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m256i below800 = _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))), zero);
    const __m256i flags = lengthFlags(isAscii, _mm256_or_si256(below800, _mm256_or_si256(pairHigh, pairLow)));
    longer = lengthMask(flags);
    const __m256i low = _mm256_and_si256(v, low6);
    const __m256i shifted = _mm256_srli_epi16(v, 6);
    const __m256i lead12 = _mm256_blendv_epi8(_mm256_or_si256(shifted, _mm256_set1_epi16(0xC0)), v, isAscii);
    const __m256i lead3 = _mm256_or_si256(_mm256_srli_epi16(v, 12), _mm256_set1_epi16(0xE0));
    const __m256i hh = _mm256_add_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x3FF)), _mm256_set1_epi16(0x40));
    const __m256i leadOfHigh = _mm256_or_si256(_mm256_srli_epi16(hh, 8), _mm256_set1_epi16(0xF0));
    const __m256i leadOfLow = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(before, _mm256_set1_epi16(3)), 4),
                            _mm256_and_si256(shifted, _mm256_set1_epi16(0x0F))),
            trailBit);
    __m256i lead = _mm256_blendv_epi8(lead3, lead12, below800);
    lead = _mm256_blendv_epi8(_mm256_blendv_epi8(lead, leadOfHigh, pairHigh), leadOfLow, pairLow);
    __m256i second = _mm256_blendv_epi8(_mm256_and_si256(shifted, low6), low, _mm256_or_si256(below800, pairLow));
    second = _mm256_or_si256(_mm256_blendv_epi8(second, _mm256_and_si256(_mm256_srli_epi16(hh, 2), low6), pairHigh),
                             trailBit);
    const __m256i first2 = _mm256_or_si256(lead, _mm256_slli_epi16(second, 8));
    // Without three-byte forms (pairs among ASCII, Latin or Cyrillic) two bytes a slot do.
    if ((longer & 0xFF00FF00u) == 0) return putPairs(first2, longer, d);
    return putSlots(first2, _mm256_or_si256(low, trailBit), flags, d);
}

// A block of 16 units holding surrogates or U+0000 (odd: their oddUnits): puts the forms up to
// the first U+0000, or of the whole block when there is none, then drops and counts that
// U+0000. A high surrogate in the last place is left for the next block (its partner lies
// beyond). Returns the units done.
QX_AVX2 inline uint32_t putOddBlock(__m256i v, uint32_t zeroBits, uint32_t at, uint8_t*& d, LossTally& zeros) {
    uint32_t longer;
    uint8_t* const end = putBlockWithSurrogates(v, d, longer);
    if (zeroBits == 0) {
        const bool highLast = (_mm256_extract_epi16(v, 15) & 0xFC00) == 0xD800;
        d = highLast ? end - 3 : end;
        return highLast ? 15 : 16;
    }
    // The forms before the first U+0000: a byte each, one more for each unit taking two or
    // more, one more for each taking three.
    const uint32_t k = static_cast<uint32_t>(std::countr_zero(zeroBits)) / 2;
    const uint32_t lo = k < 8 ? (1u << k) - 1 : 0xFFu;
    const uint32_t hi = k > 8 ? (1u << (k - 8)) - 1 : 0;
    const uint32_t kept = lo | (lo << 8) | (hi << 16) | (hi << 24);
    d += k + static_cast<uint32_t>(std::popcount(longer & kept));
    zeros.note(2 * static_cast<uint64_t>(at + k));
    return k + 1;
}

// Two bits a unit for U+0000 (zeroBits) and for U+0000 or a surrogate (the return value).
QX_AVX2 inline uint32_t oddUnits(__m256i v, uint32_t& zeroBits) {
    const __m256i top5 = _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800)));
    const __m256i isZero = _mm256_cmpeq_epi16(v, _mm256_setzero_si256());
    zeroBits = static_cast<uint32_t>(_mm256_movemask_epi8(isZero));
    return static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_or_si256(isZero, _mm256_cmpeq_epi16(top5, _mm256_set1_epi16(static_cast<short>(0xD800))))));
}

// Encodes blocks of 16 units from i while 16 are left before stop, U+0000 dropped and counted
// in zeros; returns the end of the output, i past the units done. Each block is written with
// 16- and 32-byte stores: room for 3 bytes a unit plus kVectorSlack is the caller's.
template <std::endian Order>
QX_AVX2 uint8_t* encodeBlocksAvx2(const uint8_t* p, uint32_t& iRef, uint32_t stop, uint8_t* d, LossTally& zeros) {
    // ASCII blocks of 32 units take a path of their own. Where they alternate with the others
    // (Latin text with an accent every few words), the choice between the two would be
    // mispredicted often: a run of fewer than kLongRun ASCII blocks before a block of other
    // units sends the text to the general path, which takes ASCII too, until kLongRun blocks
    // of 16 in a row were ASCII.
    constexpr uint32_t kLongRun = 8;
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i high7 = _mm256_set1_epi16(static_cast<short>(0xFF80));
    uint32_t i = iRef;
    uint32_t asciiRun = kLongRun;
    while (stop - i >= 16) {
        // ASCII: u | (u - 1) is below 0x80 exactly for U+0001..U+007F (U+0000 gives 0xFFFF).
        // Runs of it 64 units a step, with the next lines' loads issued before this step's
        // stores.
        while (stop - i >= 64) {
            const uint8_t* const q = p + 2 * static_cast<size_t>(i);
            const __m256i a = loadUnits16<Order>(q);
            const __m256i b = loadUnits16<Order>(q + 32);
            const __m256i c = loadUnits16<Order>(q + 64);
            const __m256i e = loadUnits16<Order>(q + 96);
            const __m256i all = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, e)),
                                                _mm256_or_si256(_mm256_or_si256(_mm256_sub_epi16(a, one), _mm256_sub_epi16(b, one)),
                                                                _mm256_or_si256(_mm256_sub_epi16(c, one), _mm256_sub_epi16(e, one))));
            if (!_mm256_testz_si256(all, high7)) break;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), _mm256_permute4x64_epi64(_mm256_packus_epi16(c, e), 0xD8));
            i += 64;
            d += 64;
            asciiRun += 2;
        }
        if (stop - i < 16) break;
        const uint8_t* const s = p + 2 * static_cast<size_t>(i);
        if (stop - i >= 32) {
            const __m256i a = loadUnits16<Order>(s);
            const __m256i b = loadUnits16<Order>(s + 32);
            const __m256i both = _mm256_or_si256(_mm256_or_si256(a, b),
                                                 _mm256_or_si256(_mm256_sub_epi16(a, one), _mm256_sub_epi16(b, one)));
            if (_mm256_testz_si256(both, high7)) {
                const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), bytes);
                i += 32;
                d += 32;
                ++asciiRun;
                continue;
            }
        }
        bool ascii = false;
        uint32_t zeroBits;
        if (const __m256i v = loadUnits16<Order>(s); oddUnits(v, zeroBits) != 0) {
            i += putOddBlock(v, zeroBits, i, d, zeros);
        } else {
            d = putBlock(v, d, ascii);
            i += 16;
        }
        if (asciiRun >= kLongRun) {
            asciiRun = 0;
            continue;
        }
        for (uint32_t run = 0; run < kLongRun && stop - i >= 16;) {
            const __m256i w = loadUnits16<Order>(p + 2 * static_cast<size_t>(i));
            if (oddUnits(w, zeroBits) != 0) {
                i += putOddBlock(w, zeroBits, i, d, zeros);
                run = 0;
                continue;
            }
            d = putBlock(w, d, ascii);
            i += 16;
            run = (run + 1) & (0u - static_cast<uint32_t>(ascii));  // no branch: ascii is the coin toss
        }
        asciiRun = kLongRun / 2;  // the 16-unit blocks of the run, counted in blocks of 32
    }
    iRef = i;
    return d;
}

#undef QX_AVX2

// The AVX-512 form: 32 units a block, the bytes each form keeps picked by one byte compress
// (VBMI2) with the mask of the kept bytes made from the units' length masks by bit deposits,
// in place of the tables.
#define QX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt")))

// Thirty-two units in the byte order Order, as host-order lanes.
template <std::endian Order>
QX_AVX512 inline __m512i loadUnits32(const uint8_t* p) {
    const __m512i v = _mm512_loadu_si512(p);
    if constexpr (Order == std::endian::big) {
        // Bytes 1 0 3 2 5 4 ... in every 128-bit lane.
        return _mm512_shuffle_epi8(v, _mm512_set4_epi32(0x0E0F0C0D, 0x0A0B0809, 0x06070405, 0x02030001));
    }
    return v;
}

// Puts 32 forms whose first two bytes are in first2's 16-bit slots and third byte in third's:
// the first byte of each kept, the second where two has the unit's bit, the third where three
// has it. Returns the end of the output.
QX_AVX512 inline uint8_t* putSlots32(__m512i first2, __m512i third, uint32_t two, uint32_t three, uint8_t* d) {
    // Units 0-15 and 16-31 in 32-bit slots: [first two bytes, third byte and a spare].
    const __m512i even = _mm512_set_epi16(47, 15, 46, 14, 45, 13, 44, 12, 43, 11, 42, 10, 41, 9, 40, 8,  //
                                          39, 7, 38, 6, 37, 5, 36, 4, 35, 3, 34, 2, 33, 1, 32, 0);
    const __m512i slots0 = _mm512_permutex2var_epi16(first2, even, third);
    const __m512i slots1 = _mm512_permutex2var_epi16(first2, _mm512_add_epi16(even, _mm512_set1_epi16(16)), third);
    constexpr uint64_t kFirst = 0x1111111111111111u, kSecond = 0x2222222222222222u, kThird = 0x4444444444444444u;
    const uint64_t kept0 = kFirst | _pdep_u64(two & 0xFFFFu, kSecond) | _pdep_u64(three & 0xFFFFu, kThird);
    const uint64_t kept1 = kFirst | _pdep_u64(two >> 16, kSecond) | _pdep_u64(three >> 16, kThird);
    _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(kept0, slots0));
    d += std::popcount(kept0);
    _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(kept1, slots1));
    return d + std::popcount(kept1);
}

// Puts 32 forms of one or two bytes held in 16-bit slots [first, second]: the second kept
// where two has the unit's bit. Returns the end of the output.
QX_AVX512 inline uint8_t* putPairs32(__m512i forms, uint32_t two, uint8_t* d) {
    const uint64_t kept = 0x5555555555555555u | _pdep_u64(two, 0xAAAAAAAAAAAAAAAAu);
    _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(kept, forms));
    return d + 32 + std::popcount(two);
}

// Puts the UTF-8 forms of 32 units (host-order lanes, none U+0000 or a surrogate) at d with
// 64-byte stores and returns the end of them; ascii tells whether all 32 were ASCII.
QX_AVX512 inline uint8_t* putBlock32(__m512i v, uint8_t* d, bool& ascii) {
    const __m512i low6 = _mm512_set1_epi16(0x3F);
    const __m512i trailBit = _mm512_set1_epi16(0x80);
    const __mmask32 two = _mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xFF80)));
    const __mmask32 three = _mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xF800)));
    ascii = two == 0;
    const __m512i low = _mm512_and_si512(v, low6);
    const __m512i shifted = _mm512_srli_epi16(v, 6);
    // The first byte: the unit itself, the lead of two bytes (u >> 6 is below 0x20 there) or
    // of three.
    __m512i lead = _mm512_mask_blend_epi16(two, v, _mm512_or_si512(shifted, _mm512_set1_epi16(0xC0)));
    lead = _mm512_mask_blend_epi16(three, lead, _mm512_or_si512(_mm512_srli_epi16(v, 12), _mm512_set1_epi16(0xE0)));
    if (three == 0) return putPairs32(_mm512_or_si512(lead, _mm512_slli_epi16(_mm512_or_si512(low, trailBit), 8)), two, d);
    const __m512i second = _mm512_or_si512(_mm512_mask_blend_epi16(three, low, _mm512_and_si512(shifted, low6)), trailBit);
    return putSlots32(_mm512_or_si512(lead, _mm512_slli_epi16(second, 8)), _mm512_or_si512(low, trailBit), two, three, d);
}

// putOddBlock for 32 units (zero: their U+0000 bits, one a unit): the forms up to the first
// U+0000, or of the whole block with a high surrogate in the last place left for the next.
QX_AVX512 inline uint32_t putOddBlock32(__m512i v, uint32_t zero, uint32_t at, uint8_t*& d, LossTally& zeros) {
    const __m512i low6 = _mm512_set1_epi16(0x3F);
    const __m512i trailBit = _mm512_set1_epi16(0x80);
    const __m512i top6 = _mm512_and_si512(v, _mm512_set1_epi16(static_cast<short>(0xFC00)));
    const uint32_t high = _mm512_cmpeq_epi16_mask(top6, _mm512_set1_epi16(static_cast<short>(0xD800)));
    const uint32_t lowHalf = _mm512_cmpeq_epi16_mask(top6, _mm512_set1_epi16(static_cast<short>(0xDC00)));
    const uint32_t pairHigh = high & (lowHalf >> 1);
    const uint32_t pairLow = pairHigh << 1;
    const uint32_t two = _mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xFF80)));
    const uint32_t fromU800 = _mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xF800)));
    const uint32_t three = fromU800 & ~(pairHigh | pairLow);
    // Each unit's neighbour before it (none before the first).
    const __m512i back = _mm512_set_epi16(30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,  //
                                          14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0);
    const __m512i before = _mm512_maskz_permutexvar_epi16(0xFFFFFFFEu, back, v);
    const __m512i low = _mm512_and_si512(v, low6);
    const __m512i shifted = _mm512_srli_epi16(v, 6);
    const __m512i hh = _mm512_add_epi16(_mm512_and_si512(v, _mm512_set1_epi16(0x3FF)), _mm512_set1_epi16(0x40));
    __m512i lead = _mm512_mask_blend_epi16(two, v, _mm512_or_si512(shifted, _mm512_set1_epi16(0xC0)));
    lead = _mm512_mask_blend_epi16(fromU800, lead, _mm512_or_si512(_mm512_srli_epi16(v, 12), _mm512_set1_epi16(0xE0)));
    lead = _mm512_mask_blend_epi16(pairHigh, lead, _mm512_or_si512(_mm512_srli_epi16(hh, 8), _mm512_set1_epi16(0xF0)));
    lead = _mm512_mask_blend_epi16(
            pairLow, lead,
            _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(before, _mm512_set1_epi16(3)), 4),
                                            _mm512_and_si512(shifted, _mm512_set1_epi16(0x0F))),
                            trailBit));
    __m512i second = _mm512_mask_blend_epi16(three, low, _mm512_and_si512(shifted, low6));
    second = _mm512_mask_blend_epi16(pairHigh, second, _mm512_and_si512(_mm512_srli_epi16(hh, 2), low6));
    second = _mm512_or_si512(second, trailBit);
    const __m512i first2 = _mm512_or_si512(lead, _mm512_slli_epi16(second, 8));
    // Without three-byte forms (pairs among ASCII, Latin or Cyrillic) two bytes a slot do.
    uint8_t* const end = three == 0 ? putPairs32(first2, two, d)
                                    : putSlots32(first2, _mm512_or_si512(low, trailBit), two, three, d);
    if (zero == 0) {
        const bool highLast = (high >> 31) != 0;
        d = highLast ? end - 3 : end;
        return highLast ? 31 : 32;
    }
    const uint32_t k = static_cast<uint32_t>(std::countr_zero(zero));
    const uint32_t kept = (1u << k) - 1;
    d += k + static_cast<uint32_t>(std::popcount(two & kept) + std::popcount(three & kept));
    zeros.note(2 * static_cast<uint64_t>(at + k));
    return k + 1;
}

// encodeBlocksAvx2 with the AVX-512 blocks of 32 units; ASCII 64 units a step.
template <std::endian Order>
QX_AVX512 uint8_t* encodeBlocksAvx512(const uint8_t* p, uint32_t& iRef, uint32_t stop, uint8_t* d, LossTally& zeros) {
    constexpr uint32_t kLongRun = 4;  // blocks of 32, as in encodeBlocksAvx2
    const __m512i one = _mm512_set1_epi16(1);
    const __m512i high7 = _mm512_set1_epi16(static_cast<short>(0xFF80));
    const __m512i high5 = _mm512_set1_epi16(static_cast<short>(0xF800));
    const __m512i surrogates = _mm512_set1_epi16(static_cast<short>(0xD800));
    uint32_t i = iRef;
    uint32_t asciiSteps = kLongRun;  // ASCII steps of 64 since the last other block
    while (stop - i >= 32) {
        for (; stop - i >= 64; i += 64, d += 64, ++asciiSteps) {
            const __m512i a = loadUnits32<Order>(p + 2 * static_cast<size_t>(i));
            const __m512i b = loadUnits32<Order>(p + 2 * static_cast<size_t>(i) + 64);
            const __m512i all = _mm512_or_si512(_mm512_or_si512(a, b),
                                                _mm512_or_si512(_mm512_sub_epi16(a, one), _mm512_sub_epi16(b, one)));
            if (_mm512_test_epi16_mask(all, high7) != 0) break;
            // The pack interleaves the two inputs' 128-bit lanes by 8 bytes; the permute puts
            // them back in order (its zero-masking form: the plain one trips GCC 12's
            // uninitialised-value warning inside the intrinsic).
            const __m512i lanes = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
            _mm512_storeu_si512(d, _mm512_maskz_permutexvar_epi64(0xFF, lanes, _mm512_packus_epi16(a, b)));
        }
        bool ascii = false;
        const bool shortRun = asciiSteps < kLongRun / 2;
        asciiSteps = 0;
        // After a short ASCII run, general blocks until kLongRun ASCII ones in a row.
        for (uint32_t run = 0; stop - i >= 32 && run < (shortRun ? kLongRun : 1);) {
            const __m512i v = loadUnits32<Order>(p + 2 * static_cast<size_t>(i));
            const uint32_t zero = _mm512_cmpeq_epi16_mask(v, _mm512_setzero_si512());
            if ((zero | _mm512_cmpeq_epi16_mask(_mm512_and_si512(v, high5), surrogates)) != 0) {
                i += putOddBlock32(v, zero, i, d, zeros);
                // As in encodeBlocksAvx2: the odd-block way until kLongRun blocks held no odd unit.
                for (uint32_t plain = 0; plain < kLongRun && stop - i >= 32;) {
                    const __m512i x = loadUnits32<Order>(p + 2 * static_cast<size_t>(i));
                    const uint32_t zeroOf = _mm512_cmpeq_epi16_mask(x, _mm512_setzero_si512());
                    const uint32_t odd = zeroOf | _mm512_cmpeq_epi16_mask(_mm512_and_si512(x, high5), surrogates);
                    i += putOddBlock32(x, zeroOf, i, d, zeros);
                    plain = (plain + 1) & (0u - static_cast<uint32_t>(odd == 0));
                }
                run = shortRun ? 0 : 1;
                continue;
            }
            d = putBlock32(v, d, ascii);
            i += 32;
            run = shortRun ? (run + 1) & (0u - static_cast<uint32_t>(ascii)) : 1;
        }
    }
    iRef = i;
    return d;
}

#undef QX_AVX512
#endif

// Encodes the units from i up to stop into d (room checked by the caller) and returns the end
// of the output; i ends at stop, or one past it when a pair straddles stop. A high surrogate
// may look at the unit after it as long as that lies before units. U+0000 has no UTF-8 form
// here: the wide blocks drop it and count it in zeros; elsewhere the loop stops at it (i then
// points at it) and encodeAll drops and counts it.
template <std::endian Order, Level L>
uint8_t* encodeUtf8(const uint8_t* p, uint32_t& iRef, uint32_t stop, uint32_t units, uint8_t* d,
                    [[maybe_unused]] LossTally& zeros) {
    uint32_t i = iRef;
    while (i < stop) {
#if QX_UTF16_WIDE
        if constexpr (L >= Level::avx512) {
            if (stop - i >= 32) {
                d = encodeBlocksAvx512<Order>(p, i, stop, d, zeros);
                if (i >= stop) break;
            }
        }
        if constexpr (L >= Level::avx2) {
            if (stop - i >= 16) {
                d = encodeBlocksAvx2<Order>(p, i, stop, d, zeros);
                if (i >= stop) break;
            }
        }
#endif
#if QX_USE_SSE2
        if (L >= Level::sse2 && stop - i >= 8) {
            // Classify a block of 8 units: all 0x0001..0x007F, all three-byte units outside the
            // surrogate range, or any mix without U+0000 and surrogates; each class has a
            // branch-free path.
            const uint8_t* const block = p + 2 * static_cast<size_t>(i);
            const __m128i v = loadUnits<Order>(block);
            const __m128i zero = _mm_setzero_si128();
            const __m128i isZero = _mm_cmpeq_epi16(v, zero);
            const __m128i below80 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
            const __m128i top5 = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
            const __m128i below800 = _mm_cmpeq_epi16(top5, zero);
            const uint32_t notAscii = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(isZero,
                    _mm_xor_si128(below80, _mm_set1_epi16(-1)))));
            if (notAscii == 0) {  // constant step: the next load waits for no mask
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
                i += 8;
                d += 8;
                continue;
            }
            const __m128i surrogate = _mm_cmpeq_epi16(top5, _mm_set1_epi16(static_cast<short>(0xD800)));
            const uint32_t notThree = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(below800, surrogate)));
            if (notThree == 0) {
                for (int k = 0; k < 8; ++k) {
                    // One four-byte store per unit; the fourth byte is overwritten next.
                    const uint32_t u = load16<Order>(block + 2 * k);
                    storeLe32(d, (0xE0u | (u >> 12)) | ((0x80u | ((u >> 6) & 0x3Fu)) << 8) |
                                     ((0x80u | (u & 0x3Fu)) << 16));
                    d += 3;
                }
                i += 8;
                continue;
            }
            if (_mm_movemask_epi8(_mm_or_si128(isZero, surrogate)) == 0) {
                // Mixed lengths without U+0000 or surrogates (CJK or Cyrillic words between
                // spaces, digits and punctuation): every unit the same branch-free way.
                d = putMixedBlock(v, d);
                i += 8;
                continue;
            }
            if ((notAscii & 3u) == 0) {
                // An ASCII prefix: keep its bytes, then the unit after it goes the long way.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
                const uint32_t ascii = static_cast<uint32_t>(std::countr_zero(notAscii)) / 2;
                i += ascii;
                d += ascii;
            }
        }
#endif
        const uint32_t u = load16<Order>(p + 2 * static_cast<size_t>(i));
        if (u < 0x80) {
            if (u == 0) break;
            *d++ = static_cast<uint8_t>(u);
            ++i;
            continue;
        }
        ++i;
        if (u < 0x800) {
            utf8::encode2(u, d);
            d += 2;
            continue;
        }
        if (utf16::isHighSurrogate(u) && i < units) {
            const uint32_t low = load16<Order>(p + 2 * static_cast<size_t>(i));
            if (utf16::isLowSurrogate(low)) {
                utf8::encode4(utf16::combine(u, low), d);
                d += 4;
                ++i;
                continue;
            }
        }
        // Everything else, unpaired surrogates included, takes the three-byte form.
        utf8::encode3(u, d);
        d += 3;
    }
    iRef = i;
    return d;
}

// encodeUtf8 over i..stop, U+0000 units dropped and counted in zeros (offsets in bytes).
template <std::endian Order, Level L>
uint8_t* encodeAll(const uint8_t* p, uint32_t& i, uint32_t stop, uint32_t units, uint8_t* d, LossTally& zeros) {
    for (;;) {
        d = encodeUtf8<Order, L>(p, i, stop, units, d, zeros);
        if (i >= stop) return d;
        zeros.note(2 * static_cast<uint64_t>(i));
        ++i;
    }
}

template <std::endian Order, Level L>
bool encodeInto(const uint8_t* utf16, uint32_t units, DataBuffer& out, LossTally& zeros) {
    if (utf16 == nullptr || units == 0) return true;
    // Short texts are measured whole (unless the room is there already). Longer ones reserve
    // what a measured leading sample scales to, plus a margin, and are encoded in steps as long
    // as the room left allows (3 bytes a unit), growing the output only when the rest turns
    // out to need more.
    constexpr uint32_t kSampleUnits = 4096;
    constexpr uint32_t kGrowUnits = 4096;
    if (units <= kSampleUnits) {
        // A buffer that already has room for the worst case (3 bytes a unit) is written
        // without measuring first; otherwise it grows by the exact need only.
        const uint64_t worst = 3 * static_cast<uint64_t>(units) + kVectorSlack;
        const bool roomy = !out.isBorrowed() && out.getCapacity() - out.getSize() >= worst;
        uint8_t* const start = out.room(roomy ? worst : utf8BoundOfUtf16<Order>(utf16, units) + kVectorSlack);
        if (start == nullptr) return false;
        uint32_t i = 0;
        out.commitTo(encodeAll<Order, L>(utf16, i, units, units, start, zeros));
        return true;
    }
    const uint64_t sample = utf8BoundOfUtf16<Order>(utf16, kSampleUnits);
    const uint64_t estimate = sample * units / kSampleUnits + units / 8;
    const uint32_t startSize = out.getSize();
    if (out.room(estimate + 3 * kGrowUnits + kVectorSlack) == nullptr) return false;
    uint32_t i = 0;
    while (i < units) {
        uint64_t free = out.getCapacity() - out.getSize();
        if (free < 3 * static_cast<uint64_t>(kGrowUnits) / 4 + kVectorSlack) {
            const uint32_t rest = units - i;
            const uint64_t need = 3 * static_cast<uint64_t>(rest < kGrowUnits ? rest : kGrowUnits) + kVectorSlack;
            if (out.room(need) == nullptr) {
                out.shorten(out.getSize() - startSize);
                return false;
            }
            free = out.getCapacity() - out.getSize();
        }
        const uint64_t fit = (free - kVectorSlack) / 3;
        const uint32_t stop = units - i > fit ? i + static_cast<uint32_t>(fit) : units;
        uint8_t* const d = out.getData() + out.getSize();
        out.commitTo(encodeAll<Order, L>(utf16, i, stop, units, d, zeros));
    }
    return true;
}

Level detectLevel() {
#if QX_UTF16_WIDE
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
        return Level::avx512;
    if (__builtin_cpu_supports("avx2")) return Level::avx2;
#endif
    return QX_USE_SSE2 ? Level::sse2 : Level::scalar;
}

}  // namespace

Level hostUtf16ToUtf8Level() {
    static const Level level = detectLevel();
    return level;
}

template <std::endian Order>
bool utf16ToUtf8At(Level level, const uint8_t* utf16, uint32_t units, DataBuffer& out, LossTally& zeros) {
    const Level host = hostUtf16ToUtf8Level();
    switch (level < host ? level : host) {
        case Level::avx512: return encodeInto<Order, Level::avx512>(utf16, units, out, zeros);
        case Level::avx2: return encodeInto<Order, Level::avx2>(utf16, units, out, zeros);
        case Level::sse2: return encodeInto<Order, Level::sse2>(utf16, units, out, zeros);
        case Level::scalar: break;
    }
    return encodeInto<Order, Level::scalar>(utf16, units, out, zeros);
}

template <std::endian Order>
bool utf16ToUtf8(const uint8_t* utf16, uint32_t units, DataBuffer& out, LossTally& zeros) {
    return utf16ToUtf8At<Order>(hostUtf16ToUtf8Level(), utf16, units, out, zeros);
}

template bool utf16ToUtf8At<std::endian::little>(Level, const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf16ToUtf8At<std::endian::big>(Level, const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf16ToUtf8<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf16ToUtf8<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);

}  // namespace quidlex::unicode
