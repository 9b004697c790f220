#include "charset/DoubleByteKernels.h"

#include <bit>

#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "text/ByteOrder.h"
#include "text/Simd.h"

#if QX_USE_SSE2 && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quidlex {

namespace {

constexpr uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;

// The lead ranges of a table, ready for the classification of 64 bytes.
struct LeadRanges {
    uint8_t low[DbcsDecodeTable::kMaxLeadRanges];
    uint8_t span[DbcsDecodeTable::kMaxLeadRanges];  // high - low
    explicit LeadRanges(const DbcsDecodeTable& t) {
        for (uint32_t k = 0; k < DbcsDecodeTable::kMaxLeadRanges; ++k) {
            low[k] = k < t.leadRanges() ? t.leadLow(k) : 0;
            span[k] = k < t.leadRanges() ? static_cast<uint8_t>(t.leadHigh(k) - t.leadLow(k)) : 0;
        }
    }
};

// Bit k of high set when q[k] is 80 or above, of leads when q[k] is in one of the first R
// lead ranges, of zeros when q[k] is 00, for k below 64.
template <uint32_t R>
inline void classify64(const LeadRanges& r, const uint8_t* q, uint64_t& high, uint64_t& leads, uint64_t& zeros) {
    high = 0;
    leads = 0;
    zeros = 0;
#if QX_USE_SSE2
    for (uint32_t part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * part));
        __m128i in = _mm_setzero_si128();
        for (uint32_t k = 0; k < R; ++k) {
            // b - low, unsigned, at most high - low.
            const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(r.low[k])));
            in = _mm_or_si128(in, _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(r.span[k]))), offset));
        }
        const uint32_t shift = 16 * part;
        high |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << shift;
        leads |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(in))) << shift;
        zeros |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))))
                 << shift;
    }
#else
    for (uint32_t k = 0; k < 64; ++k) {
        const uint8_t b = q[k];
        uint64_t in = 0;
        for (uint32_t j = 0; j < R; ++j) in |= static_cast<uint8_t>(b - r.low[j]) <= r.span[j] ? 1 : 0;
        high |= static_cast<uint64_t>(b >> 7) << k;
        leads |= in << k;
        zeros |= static_cast<uint64_t>(b == 0) << k;
    }
#endif
}

// 64 bytes below 0x80 as 64 units.
inline void widen64(const uint8_t* q, uint8_t* o) {
#if QX_USE_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t part = 0; part < 4; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * part));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32 * part), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32 * part + 16), _mm_unpackhi_epi8(v, zero));
    }
#else
    for (uint32_t k = 0; k < 64; ++k) storeLe16(o + 2 * k, q[k]);
#endif
}

// Whether one of the units from start up to end (at least 32 of them) is 0000.
inline bool anyZeroUnit(const uint8_t* start, const uint8_t* end) {
#if QX_USE_SSE2
    const __m128i zero = _mm_setzero_si128();
    __m128i found = zero;
    const uint8_t* b = start;
    for (; end - b > 16; b += 16)
        found = _mm_or_si128(found, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), zero));
    // The last 16 bytes, overlapping what was checked.
    found = _mm_or_si128(found, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)), zero));
    return _mm_movemask_epi8(found) != 0;
#else
    uint32_t all = 1;
    for (const uint8_t* b = start; b < end; b += 2) all &= loadLe16(b) != 0 ? 1u : 0u;
    return all == 0;
#endif
}

// Writes the unit of the code at each byte of q marked in starts (a block's codes, at least 32)
// and returns the end of what it wrote, or null when a code other than the byte 00 had no unit.
// With kZeros, bytes 00 may begin codes (their unit 0000 is no miss); without, any unit 0000
// written is a miss, which one look over the output finds.
template <bool kZeros>
inline uint8_t* decodeStarts(const uint16_t* flat, const uint8_t* q, uint64_t starts, uint8_t* o) {
    uint8_t* const start = o;
    uint32_t bad = 0;
    do {
        const uint32_t k = static_cast<uint32_t>(std::countr_zero(starts));
        starts &= starts - 1;
        // The byte and the one after it; the flat table gives a single byte's unit whatever
        // the byte after it is.
        const uint32_t key = loadLe16(q + k);
        const uint32_t u = flat[key];
        storeLe16(o, u);
        o += 2;
        // The top bit of u - 1 is set exactly for u = 0, a miss unless the byte is 00.
        if constexpr (kZeros) bad |= (u - 1) & ~((key & 0xFF) - 1);
    } while (starts != 0);
    if constexpr (kZeros) return (bad >> 31) != 0 ? nullptr : o;
    else return anyZeroUnit(start, o) ? nullptr : o;
}

template <uint32_t R>
[[gnu::always_inline]] inline uint8_t* decodeBlocks(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n,
                                                    uint32_t& iRef, uint32_t end, uint8_t* o, LossTally& lost) {
    const uint16_t* const flat = table.flatUnits();
    const bool ascii = table.isAsciiIdentity();
    const LeadRanges ranges(table);
    uint32_t i = iRef;  // in a register: the caller's may alias the output
    // A block needs its 64 bytes before end and one more: the byte after the last may be the
    // second byte of a pair, and it is read with every last byte.
    while (static_cast<uint64_t>(i) + 64 <= end && static_cast<uint64_t>(i) + 64 < n) {
        const uint8_t* const q = p + i;
        uint64_t high = 0, leads = 0, zeros = 0;
        classify64<R>(ranges, q, high, leads, zeros);
        if (high == 0 && ascii) {
            widen64(q, o);
            o += 128;
            i += 64;
            continue;
        }
        const uint64_t seconds = DoubleByteKernels::secondBytes(leads);
        const uint64_t starts = ~seconds;  // never 0: byte 0 begins a code
        uint8_t* const next = (zeros & starts) == 0 ? decodeStarts<false>(flat, q, starts, o)
                                                    : decodeStarts<true>(flat, q, starts, o);
        if (next == nullptr) [[unlikely]] {
            iRef = i;
            o = DoubleByteKernels::decodeScalar(table, p, n, iRef, i + 64, o, lost);
            i = iRef;
            continue;
        }
        o = next;
        i += 64 + static_cast<uint32_t>((leads & ~seconds) >> 63);
    }
    iRef = i;
    return DoubleByteKernels::decodeScalar(table, p, n, iRef, end, o, lost);
}

using DecodeBlocksFn = uint8_t* (*)(const DbcsDecodeTable&, const uint8_t*, uint32_t, uint32_t&, uint32_t, uint8_t*,
                                    LossTally&);

template <uint32_t R>
uint8_t* decodeBlocksPlain(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint32_t end,
                           uint8_t* o, LossTally& lost) {
    return decodeBlocks<R>(table, p, n, i, end, o, lost);
}

#if QX_USE_SSE2 && defined(__x86_64__)
// The same loop compiled for the bit instructions (tzcnt, blsr, shrx) where the processor has
// them: the step from one code to the next is then one instruction shorter.
#define QX_DBCS_BMI 1
template <uint32_t R>
__attribute__((target("bmi,bmi2"))) uint8_t* decodeBlocksBmi(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n,
                                                             uint32_t& i, uint32_t end, uint8_t* o, LossTally& lost) {
    return decodeBlocks<R>(table, p, n, i, end, o, lost);
}
#endif

#if defined(QX_DBCS_BMI)
#define QX_DBCS_AVX512 1
#define QX_DBCS_AVX512_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2,ssse3"

bool runsAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("ssse3");
}

// Dwords of the 16 words of v from word `from` (the odd words of the result zeroed).
__attribute__((target(QX_DBCS_AVX512_TARGET))) inline __m512i widenWords(__m512i v, uint32_t from) {
    const __m512i index = _mm512_add_epi16(_mm512_set_epi16(0, 15, 0, 14, 0, 13, 0, 12, 0, 11, 0, 10, 0, 9, 0, 8, 0, 7,
                                                            0, 6, 0, 5, 0, 4, 0, 3, 0, 2, 0, 1, 0, 0),
                                           _mm512_set1_epi32(static_cast<int>(from)));
    return _mm512_maskz_permutexvar_epi16(0x55555555u, index, v);
}

// The entries of flat at the keys in the words of keys that read marks, as 32 words; the
// other words are left as the keys were. A gather of 16 for each half that has a key to read.
__attribute__((target(QX_DBCS_AVX512_TARGET))) inline __m512i gatherWords(const uint16_t* flat, __m512i keys,
                                                                         __mmask32 read) {
    const __m512i lowWords = _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28,
                                              26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    __m512i first = widenWords(keys, 0);
    __m512i second = widenWords(keys, 16);
    const auto readFirst = static_cast<__mmask16>(read);
    const auto readSecond = static_cast<__mmask16>(read >> 16);
    if (readFirst != 0) first = _mm512_mask_i32gather_epi32(first, readFirst, first, flat, 2);
    if (readSecond != 0) second = _mm512_mask_i32gather_epi32(second, readSecond, second, flat, 2);
    return _mm512_permutex2var_epi16(first, lowWords, second);
}
#endif

#if defined(QX_DBCS_AVX512)
// The vector loops' byte indexes: kPositions 0-63; kPairUp j twice at bytes 2j and 2j + 1 (an
// index word of code positions).
struct CodeIndexes {
    alignas(64) uint8_t positions[64];
    alignas(64) uint8_t pairUp[64];
    constexpr CodeIndexes() : positions(), pairUp() {
        for (uint32_t k = 0; k < 64; ++k) {
            positions[k] = static_cast<uint8_t>(k);
            pairUp[k] = static_cast<uint8_t>(k / 2);
        }
    }
};
constexpr CodeIndexes kCodeIndexes;

// The first R lead ranges of the table as vectors of their low bytes and spans.
template <uint32_t R>
__attribute__((target(QX_DBCS_AVX512_TARGET), always_inline)) inline void leadVectors(const DbcsDecodeTable& table,
                                                                                     __m512i (&low)[R],
                                                                                     __m512i (&span)[R]) {
    const LeadRanges r(table);
    for (uint32_t k = 0; k < R; ++k) {
        low[k] = _mm512_set1_epi8(static_cast<char>(r.low[k]));
        span[k] = _mm512_set1_epi8(static_cast<char>(r.span[k]));
    }
}

// The codes of a block of 64 bytes v at q (its first byte begins one): the bytes in the lead
// ranges, the second bytes of pairs, how many codes begin in the block and the positions where
// they begin (packed from byte 0 on), and the 64 bytes one place on.
struct BlockCodes {
    uint64_t leads;
    uint64_t seconds;
    uint32_t codes;
    __m512i at;
    __m512i next;
};

template <uint32_t R>
__attribute__((target(QX_DBCS_AVX512_TARGET), always_inline)) inline BlockCodes findCodes(
    const __m512i (&low)[R], const __m512i (&span)[R], __m512i positions, __m512i v, const uint8_t* q) {
    BlockCodes b;
    b.leads = 0;
    for (uint32_t k = 0; k < R; ++k) b.leads |= _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, low[k]), span[k]);
    b.seconds = DoubleByteKernels::secondBytes(b.leads);
    const uint64_t starts = ~b.seconds;  // never 0: byte 0 begins a code
    b.codes = static_cast<uint32_t>(_mm_popcnt_u64(starts));
    b.at = _mm512_maskz_compress_epi8(starts, positions);
    b.next = _mm512_loadu_si512(q + 1);  // q[64] is inside the text
    return b;
}

// The two-byte keys of the 32 codes from code `first` of b: the byte at each code's position
// in v and the one after it (in next: the index's high byte is the position plus 64).
__attribute__((target(QX_DBCS_AVX512_TARGET), always_inline)) inline __m512i codeKeys(const BlockCodes& b, __m512i v,
                                                                                     __m512i pairUp, uint32_t first) {
    const __m512i index = _mm512_maskz_permutexvar_epi8(
        ~uint64_t{0}, _mm512_add_epi8(pairUp, _mm512_set1_epi8(static_cast<char>(first))), b.at);
    return _mm512_permutex2var_epi8(v, _mm512_add_epi8(index, _mm512_set1_epi16(0x4000)), b.next);
}
#endif

#if defined(QX_DBCS_AVX512)
// 64 bytes at a time as in decodeBlocks, the bytes classified in one vector step, and then no
// loop over the codes: the positions of the codes' first bytes are packed by one compress, the
// two-byte keys (a byte and the one after it) picked by one permute per 32 codes, and their
// units gathered from the flat table and stored 32 at a time. A block whose keys miss (unit 0
// for a byte other than 00) is done by the plain loop, which notes the losses.
template <uint32_t R>
__attribute__((target(QX_DBCS_AVX512_TARGET))) uint8_t* decodeBlocksAvx512(const DbcsDecodeTable& table,
                                                                         const uint8_t* p, uint32_t n, uint32_t& iRef,
                                                                         uint32_t end, uint8_t* o, LossTally& lost) {
    const uint16_t* const flat = table.flatUnits();
    const bool ascii = table.isAsciiIdentity();
    __m512i low[R], span[R];
    leadVectors<R>(table, low, span);
    const __m512i positions = _mm512_load_si512(kCodeIndexes.positions);
    const __m512i pairUp = _mm512_load_si512(kCodeIndexes.pairUp);
    const __m512i zero = _mm512_setzero_si512();
    uint32_t i = iRef;  // in a register: the caller's may alias the output
    while (static_cast<uint64_t>(i) + 64 <= end && static_cast<uint64_t>(i) + 64 < n) {
        const uint8_t* const q = p + i;
        _mm_prefetch(reinterpret_cast<const char*>(q) + 1024, _MM_HINT_NTA);
        const __m512i v = _mm512_loadu_si512(q);
        const uint64_t high = _mm512_movepi8_mask(v);
        if (high == 0 && ascii) {
            _mm512_storeu_si512(o, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q))));
            _mm512_storeu_si512(o + 64,
                                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32))));
            o += 128;
            i += 64;
            continue;
        }
        const BlockCodes b = findCodes<R>(low, span, positions, v, q);
        const uint64_t zeros = _mm512_testn_epi8_mask(v, v) & ~b.seconds;
        bool miss = false;
        uint8_t* d = o;
        for (uint32_t from = 0; from < b.codes; from += 32) {
            const uint32_t count = b.codes - from < 32 ? b.codes - from : 32;
            const __m512i keys = codeKeys(b, v, pairUp, from);
            const __mmask32 taken = count == 32 ? ~__mmask32{0} : (__mmask32{1} << count) - 1;
            // Codes that begin with a byte below 80 are that byte's unit when the page keeps ASCII.
            const __mmask32 read =
                ascii ? _mm512_mask_test_epi16_mask(taken, keys, _mm512_set1_epi16(0x80)) : taken;
            const __m512i units = _mm512_mask_mov_epi16(gatherWords(flat, keys, read), ~read,
                                                        _mm512_and_si512(keys, _mm512_set1_epi16(0xFF)));
            // A unit 0 is a miss unless the code is the byte 00.
            __mmask32 empty = _mm512_mask_cmpeq_epi16_mask(taken, units, zero);
            if (zeros != 0) empty &= _mm512_test_epi16_mask(keys, _mm512_set1_epi16(0xFF));
            miss = miss || empty != 0;
            _mm512_storeu_si512(d, units);
            d += 2 * count;
        }
        if (miss) [[unlikely]] {
            iRef = i;
            o = DoubleByteKernels::decodeScalar(table, p, n, iRef, i + 64, o, lost);
            i = iRef;
            continue;
        }
        o = d;
        i += 64 + static_cast<uint32_t>((b.leads & ~b.seconds) >> 63);
    }
    iRef = i;
    return DoubleByteKernels::decodeScalar(table, p, n, iRef, end, o, lost);
}
#endif

#if defined(QX_DBCS_AVX512)
// The blocks of decodeBlocksAvx512 with the composed table of a pair of pages in place of the
// flat units: the codes gathered are those of the other page, whose bytes are packed by one
// compress per 32 codes as in encodeBlocksAvx512. Null at the first block with a miss.
template <uint32_t R>
__attribute__((target(QX_DBCS_AVX512_TARGET))) uint8_t* transcodeBlocksAvx512(const DbcsDecodeTable& from,
                                                                            const uint16_t* composed, bool asciiKept,
                                                                            const uint8_t* p, uint32_t n, uint32_t& iRef,
                                                                            uint32_t end, uint8_t* o) {
    __m512i low[R], span[R];
    leadVectors<R>(from, low, span);
    const __m512i positions = _mm512_load_si512(kCodeIndexes.positions);
    const __m512i pairUp = _mm512_load_si512(kCodeIndexes.pairUp);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lowByte = _mm512_set1_epi16(0xFF);
    const __m512i highBytes = _mm512_set1_epi16(static_cast<short>(0xFF00));
    constexpr uint64_t kLowBytes = 0x5555555555555555ull;
    uint32_t i = iRef;  // in a register: the caller's may alias the output
    while (static_cast<uint64_t>(i) + 64 <= end && static_cast<uint64_t>(i) + 64 < n) {
        const uint8_t* const q = p + i;
        _mm_prefetch(reinterpret_cast<const char*>(q) + 1024, _MM_HINT_NTA);
        const __m512i v = _mm512_loadu_si512(q);
        if (_mm512_movepi8_mask(v) == 0 && asciiKept) {
            _mm512_storeu_si512(o, v);
            o += 64;
            i += 64;
            continue;
        }
        const BlockCodes b = findCodes<R>(low, span, positions, v, q);
        uint8_t* d = o;
        for (uint32_t first = 0; first < b.codes; first += 32) {
            const uint32_t count = b.codes - first < 32 ? b.codes - first : 32;
            const __m512i keys = codeKeys(b, v, pairUp, first);
            const __mmask32 taken = count == 32 ? ~__mmask32{0} : (__mmask32{1} << count) - 1;
            const __mmask32 read = asciiKept ? _mm512_mask_test_epi16_mask(taken, keys, _mm512_set1_epi16(0x80)) : taken;
            const __m512i out = _mm512_mask_mov_epi16(gatherWords(composed, keys, read), ~read, _mm512_and_si512(keys, lowByte));
            // A code 0 is a miss unless the byte is 00.
            if ((_mm512_mask_cmpeq_epi16_mask(taken, out, zero) & _mm512_test_epi16_mask(keys, lowByte)) != 0)
                [[unlikely]] {
                iRef = i;
                return nullptr;
            }
            const uint64_t takenBytes = count == 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * count)) - 1;
            const uint64_t keep = (_mm512_test_epi8_mask(out, highBytes) | kLowBytes) & takenBytes;
            _mm512_storeu_si512(d, _mm512_maskz_compress_epi8(keep, out));
            d += _mm_popcnt_u64(keep);
        }
        o = d;
        i += 64 + static_cast<uint32_t>((b.leads & ~b.seconds) >> 63);
    }
    iRef = i;
    return DoubleByteKernels::transcodeScalar(from, composed, asciiKept, p, n, iRef, end, o);
}

template <uint32_t R>
uint8_t* transcodeAvx512(const DbcsDecodeTable& from, const uint16_t* composed, bool asciiKept, const uint8_t* p,
                         uint32_t n, uint32_t& i, uint32_t end, uint8_t* o) {
    return transcodeBlocksAvx512<R>(from, composed, asciiKept, p, n, i, end, o);
}

uint8_t* transcodeLoopAvx512(const DbcsDecodeTable& from, const uint16_t* composed, bool asciiKept, const uint8_t* p,
                             uint32_t n, uint32_t& i, uint32_t end, uint8_t* o) {
    switch (from.leadRanges()) {
        case 0: case 1: return transcodeAvx512<1>(from, composed, asciiKept, p, n, i, end, o);
        case 2: return transcodeAvx512<2>(from, composed, asciiKept, p, n, i, end, o);
        case 3: return transcodeAvx512<3>(from, composed, asciiKept, p, n, i, end, o);
        default: return transcodeAvx512<4>(from, composed, asciiKept, p, n, i, end, o);
    }
}
#endif

// The block loop for the number of lead ranges of the table.
template <DecodeBlocksFn F1, DecodeBlocksFn F2, DecodeBlocksFn F3, DecodeBlocksFn F4>
uint8_t* byLeadRanges(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i, uint32_t end,
                      uint8_t* o, LossTally& lost) {
    switch (table.leadRanges()) {
        case 0: case 1: return F1(table, p, n, i, end, o, lost);
        case 2: return F2(table, p, n, i, end, o, lost);
        case 3: return F3(table, p, n, i, end, o, lost);
        default: return F4(table, p, n, i, end, o, lost);
    }
}

// Whether the 16 units at q are all below U+0080; if so they are written at o as 16 bytes.
// zero tells whether one of them is U+0000.
inline bool narrowAscii16(const uint8_t* q, uint8_t* o, bool& zero) {
#if QX_USE_SSE2
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
    const __m128i z = _mm_setzero_si128();
    zero = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(a, z), _mm_cmpeq_epi16(b, z))) != 0;
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, z)) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(a, b));
    return true;
#else
    uint32_t any = 0;
    zero = false;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t u = loadLe16(q + 2 * k);
        any |= u;
        zero = zero || u == 0;
    }
    if ((any & 0xFF80) != 0) return false;
    for (uint32_t k = 0; k < 16; ++k) o[k] = q[2 * k];
    return true;
#endif
}

// Writes the codes of the 16 units at q and returns the end of what it wrote, or null when a
// unit other than U+0000 had no code. With kZeros, units may be U+0000 (code 00, no miss).
template <bool kZeros>
inline uint8_t* encode16(const uint16_t* flat, const uint8_t* q, uint8_t* o) {
    uint32_t bad = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t u = loadLe16(q + 2 * k);
        const uint32_t s = flat[u];
        // Both bytes are written; the second stays only for a two-byte code.
        storeLe16(o, s);
        o += 1 + static_cast<uint32_t>(s > 0xFF);
        // The top bit of s - 1 is set exactly for s = 0, a miss unless the unit is 0000.
        if constexpr (kZeros) bad |= (s - 1) & ~(u - 1);
        else bad |= s - 1;
    }
    return (bad >> 31) != 0 ? nullptr : o;
}

#if QX_USE_SSE2 && defined(__x86_64__)
#define QX_DBCS_SSSE3 1
// For each pattern of two-byte codes among eight (bit j for code j), the bytes to keep of the
// eight codes as 16-bit lanes, low byte first: both of a two-byte code, the low one of a
// one-byte code; the rest of the 16 are zero.
struct CompactShuffles {
    alignas(16) uint8_t index[256][16];
    uint8_t length[256];  // the bytes kept: 8 plus the two-byte codes (no popcnt with SSSE3 alone)
    constexpr CompactShuffles() : index(), length() {
        for (uint32_t m = 0; m < 256; ++m) {
            uint32_t k = 0;
            for (uint32_t j = 0; j < 8; ++j) {
                index[m][k++] = static_cast<uint8_t>(2 * j);
                if ((m >> j) & 1) index[m][k++] = static_cast<uint8_t>(2 * j + 1);
            }
            length[m] = static_cast<uint8_t>(k);
            while (k < 16) index[m][k++] = 0x80;
        }
    }
};
constexpr CompactShuffles kCompact;

// The codes of the eight units at q (none of them U+0000) written at o by one shuffle: 16
// bytes are stored, as many kept as the codes have. Returns the new end, or null on a miss.
__attribute__((target("ssse3"))) inline uint8_t* encode8Shuffled(const uint16_t* flat, const uint8_t* q, uint8_t* o) {
    __m128i codes = _mm_cvtsi32_si128(flat[loadLe16(q)]);
    codes = _mm_insert_epi16(codes, flat[loadLe16(q + 2)], 1);
    codes = _mm_insert_epi16(codes, flat[loadLe16(q + 4)], 2);
    codes = _mm_insert_epi16(codes, flat[loadLe16(q + 6)], 3);
    codes = _mm_insert_epi16(codes, flat[loadLe16(q + 8)], 4);
    codes = _mm_insert_epi16(codes, flat[loadLe16(q + 10)], 5);
    codes = _mm_insert_epi16(codes, flat[loadLe16(q + 12)], 6);
    codes = _mm_insert_epi16(codes, flat[loadLe16(q + 14)], 7);
    const __m128i zero = _mm_setzero_si128();
    // Lanes whose high byte is 0 hold one-byte codes (or a miss, when the lane is 0).
    const __m128i one = _mm_cmpeq_epi16(_mm_and_si128(codes, _mm_set1_epi16(static_cast<short>(0xFF00))), zero);
    const __m128i miss = _mm_cmpeq_epi16(codes, zero);
    const uint32_t two = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(one, zero))) ^ 0xFF;
    if (_mm_movemask_epi8(miss) != 0) return nullptr;
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.index[two]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(codes, shuffle));
    return o + kCompact.length[two];
}
#endif

// The block loop of encode; with kShuffle, the blocks without U+0000 go eight units a shuffle.
template <bool kShuffle>
[[gnu::always_inline]] inline uint8_t* encodeBlocks(const EncodeTable& table, const uint8_t* p, uint32_t& iRef,
                                                    uint32_t end, uint8_t* o, LossTally& lost) {
    const uint16_t* const flat = table.flatCodes();
    const bool ascii = table.isAsciiIdentity();
    uint32_t i = iRef;  // in a register: the caller's may alias the output
    while (end - i >= 16) {
        const uint8_t* const q = p + 2 * static_cast<size_t>(i);
        bool zero = false;
        if (narrowAscii16(q, o, zero) && ascii) {
            o += 16;
            i += 16;
            continue;
        }
        uint8_t* next = nullptr;
#if defined(QX_DBCS_SSSE3)
        if (kShuffle && !zero) {
            next = encode8Shuffled(flat, q, o);
            if (next != nullptr) next = encode8Shuffled(flat, q + 16, next);
        } else
#endif
        {
            next = zero ? encode16<true>(flat, q, o) : encode16<false>(flat, q, o);
        }
        if (next == nullptr) [[unlikely]] {
            iRef = i;
            o = DoubleByteKernels::encodeScalar(table, p, iRef, i + 16, o, lost);
            i = iRef;
            continue;
        }
        o = next;
        i += 16;
    }
    iRef = i;
    return DoubleByteKernels::encodeScalar(table, p, iRef, end, o, lost);
}

uint8_t* encodeBlocksPlain(const EncodeTable& table, const uint8_t* p, uint32_t& i, uint32_t end, uint8_t* o,
                           LossTally& lost) {
    return encodeBlocks<false>(table, p, i, end, o, lost);
}

#if defined(QX_DBCS_SSSE3)
__attribute__((target("ssse3"))) uint8_t* encodeBlocksSsse3(const EncodeTable& table, const uint8_t* p, uint32_t& i,
                                                            uint32_t end, uint8_t* o, LossTally& lost) {
    return encodeBlocks<true>(table, p, i, end, o, lost);
}
#endif

#if defined(QX_DBCS_AVX512)
// 32 units at a time. A block below U+0080 on a page that keeps ASCII is narrowed in one step.
// Otherwise each unit's code is gathered from the flat table (a four-byte read whose low half is
// the entry; the ASCII lanes of such a page keep their unit and are not read), and the bytes
// to keep are packed by one compress: the low byte of every code, the high byte of the two-byte
// ones. A block with a miss (code 0 for a unit other than 0000) goes to the plain loop, which
// notes it; the last units take the 16-unit loop.
__attribute__((target(QX_DBCS_AVX512_TARGET))) uint8_t* encodeBlocksAvx512(const EncodeTable& table,
                                                                         const uint8_t* p, uint32_t& iRef,
                                                                         uint32_t end, uint8_t* o, LossTally& lost) {
    const uint16_t* const flat = table.flatCodes();
    const bool ascii = table.isAsciiIdentity();
    const __m512i zero = _mm512_setzero_si512();
    const __m512i asciiEnd = _mm512_set1_epi16(0x80);
    const __m512i highBytes = _mm512_set1_epi16(static_cast<short>(0xFF00));
    constexpr uint64_t kLowBytes = 0x5555555555555555ull;
    uint32_t i = iRef;  // in a register: the caller's may alias the output
    while (end - i >= 32) {
        const uint8_t* const q = p + 2 * static_cast<size_t>(i);
        const __m512i units = _mm512_loadu_si512(q);
        const __mmask32 beyond = _mm512_cmpge_epu16_mask(units, asciiEnd);
        __m512i codes = units;
        if (beyond != 0 || !ascii) {
            codes = gatherWords(flat, units, ascii ? beyond : ~__mmask32{0});
            const __mmask32 miss = _mm512_cmpeq_epi16_mask(codes, zero) & _mm512_cmpneq_epi16_mask(units, zero);
            if (miss != 0) [[unlikely]] {
                iRef = i;
                o = DoubleByteKernels::encodeScalar(table, p, iRef, i + 32, o, lost);
                i = iRef;
                continue;
            }
        }
        const uint64_t keep = _mm512_test_epi8_mask(codes, highBytes) | kLowBytes;
        // 64 bytes stored, inside the two bytes a unit the caller's room holds.
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, codes));
        o += _mm_popcnt_u64(keep);
        i += 32;
    }
    iRef = i;
    return encodeBlocks<true>(table, p, iRef, end, o, lost);
}
#endif

}  // namespace

std::vector<DoubleByteKernels::NamedDecodeLoop> DoubleByteKernels::decodeLoops() {
    std::vector<NamedDecodeLoop> loops;
#if defined(QX_DBCS_AVX512)
    if (runsAvx512())
        loops.push_back({"avx512", byLeadRanges<decodeBlocksAvx512<1>, decodeBlocksAvx512<2>, decodeBlocksAvx512<3>,
                                                decodeBlocksAvx512<4>>});
#endif
#if defined(QX_DBCS_BMI)
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        loops.push_back({"bmi2", byLeadRanges<decodeBlocksBmi<1>, decodeBlocksBmi<2>, decodeBlocksBmi<3>, decodeBlocksBmi<4>>});
#endif
    loops.push_back({QX_USE_SSE2 ? "sse2" : "plain",
                     byLeadRanges<decodeBlocksPlain<1>, decodeBlocksPlain<2>, decodeBlocksPlain<3>, decodeBlocksPlain<4>>});
    return loops;
}

std::vector<DoubleByteKernels::NamedEncodeLoop> DoubleByteKernels::encodeLoops() {
    std::vector<NamedEncodeLoop> loops;
#if defined(QX_DBCS_AVX512)
    if (runsAvx512()) loops.push_back({"avx512", encodeBlocksAvx512});
#endif
#if defined(QX_DBCS_SSSE3)
    if (__builtin_cpu_supports("ssse3")) loops.push_back({"ssse3", encodeBlocksSsse3});
#endif
    loops.push_back({QX_USE_SSE2 ? "sse2" : "plain", encodeBlocksPlain});
    return loops;
}

std::vector<DoubleByteKernels::NamedTranscodeLoop> DoubleByteKernels::transcodeLoops() {
    std::vector<NamedTranscodeLoop> loops;
#if defined(QX_DBCS_AVX512)
    if (runsAvx512()) loops.push_back({"avx512", transcodeLoopAvx512});
#endif
    loops.push_back({"plain", transcodeScalar});
    return loops;
}

void DoubleByteKernels::composeFlat(const DbcsDecodeTable& from, const EncodeTable& to, uint16_t* composed) {
    const uint16_t* const units = from.flatUnits();
    const uint16_t* const codes = to.flatCodes();
    for (uint32_t key = 0; key < 65536; ++key) {
        const uint16_t u = units[key];
        // A surrogate is encoded with its partner, which the pair of codes here cannot see.
        composed[key] = u >= 0xD800 && u <= 0xDFFF ? 0 : codes[u];
    }
    for (uint32_t key = 65536; key < DbcsDecodeTable::kFlatEntries; ++key) composed[key] = 0;
}

uint8_t* DoubleByteKernels::transcodeScalar(const DbcsDecodeTable& from, const uint16_t* composed, bool asciiKept,
                                            const uint8_t* p, uint32_t n, uint32_t& iRef, uint32_t end, uint8_t* o) {
    (void)asciiKept;
    const LeadRanges ranges(from);
    const uint32_t leadRanges = from.leadRanges();
    uint32_t i = iRef;  // in a register: the caller's may alias the output
    while (i < end) {
        const uint8_t b = p[i];
        uint32_t lead = 0;
        for (uint32_t k = 0; k < leadRanges; ++k)
            lead |= static_cast<uint8_t>(b - ranges.low[k]) <= ranges.span[k] ? 1u : 0u;
        // A lead byte last has no pair: the two halves decide what becomes of it.
        if (lead != 0 && i + 1 >= n) break;
        const uint16_t c = composed[lead != 0 ? b | p[i + 1] << 8 : b];
        if (c == 0 && b != 0) break;
        storeLe16(o, c);
        o += 1 + static_cast<uint32_t>(c > 0xFF);
        i += 1 + lead;
    }
    iRef = i;
    return i < end ? nullptr : o;
}

uint8_t* DoubleByteKernels::transcode(const DbcsDecodeTable& from, const uint16_t* composed, bool asciiKept,
                                      const uint8_t* p, uint32_t n, uint32_t& i, uint32_t end, uint8_t* o) {
    static const TranscodeLoop loop = transcodeLoops().front().loop;
    return loop(from, composed, asciiKept, p, n, i, end, o);
}

uint64_t DoubleByteKernels::secondBytes(uint64_t leads) {
    // Every run of lead-range bytes begins at a code (the byte before it is a single byte or a
    // second byte), so its second bytes are those at an odd distance from the run's first byte,
    // up to and including the byte after the run. Subtracting the leads from the odd bits with
    // the leads' own bits one place up borrows through each run; with the two xors that leaves
    // exactly those bytes marked, whichever the parity of the run's first position (the way
    // escaped characters are found after runs of backslashes).
    const uint64_t codes = (((leads << 1) | kOddBits) - leads) ^ kOddBits;
    return codes ^ leads;
}

uint8_t* DoubleByteKernels::decodeScalar(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i,
                                         uint32_t end, uint8_t* o, LossTally& lost) {
    const uint16_t* const* rows = table.rows();
    const uint16_t* singles = table.singles();
    while (i < end) {
        const uint8_t b = p[i];
        // The row of a byte that begins no pair is all 0.
        if (i + 1 < n) {
            const uint16_t pair = rows[b][p[i + 1]];
            if (pair != 0) {
                storeLe16(o, pair);
                o += 2;
                i += 2;
                continue;
            }
        }
        const uint16_t u = singles[b];
        if (u != 0 || b == 0) {
            storeLe16(o, u);
            o += 2;
        } else {
            lost.note(i);
        }
        ++i;
    }
    return o;
}

uint8_t* DoubleByteKernels::decode(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, uint32_t& i,
                                   uint32_t end, uint8_t* o, LossTally& lost) {
    if (table.flatUnits() == nullptr) return decodeScalar(table, p, n, i, end, o, lost);
    // Chosen once, for this processor.
    static const DecodeLoop loop = decodeLoops().front().loop;
    return loop(table, p, n, i, end, o, lost);
}

uint8_t* DoubleByteKernels::encodeScalar(const EncodeTable& table, const uint8_t* p, uint32_t& i, uint32_t end,
                                         uint8_t* o, LossTally& lost) {
    for (; i < end; ++i) {
        const uint16_t u = loadLe16(p + 2 * static_cast<size_t>(i));
        const uint16_t c = table.code(u);
        if (c >= 0x100) {
            o[0] = static_cast<uint8_t>(c >> 8);
            o[1] = static_cast<uint8_t>(c);
            o += 2;
        } else if (c != 0 || u == 0) {
            *o++ = static_cast<uint8_t>(c);
        } else {
            lost.note(2 * static_cast<uint64_t>(i));
        }
    }
    return o;
}

uint8_t* DoubleByteKernels::encode(const EncodeTable& table, const uint8_t* p, uint32_t& i, uint32_t end, uint8_t* o,
                                   LossTally& lost) {
    if (table.flatCodes() == nullptr) return encodeScalar(table, p, i, end, o, lost);
    static const EncodeLoop loop = encodeLoops().front().loop;
    return loop(table, p, i, end, o, lost);
}

}  // namespace quidlex
