#include "charset/DoubleByteKernels.h"

#include <bit>

#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "text/ByteOrder.h"
#include "text/Simd.h"

#if QX_USE_SSE2 && defined(__x86_64__)
#include <tmmintrin.h>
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
                                                    uint32_t& i, uint32_t end, uint8_t* o, LossTally& lost) {
    const uint16_t* const flat = table.flatUnits();
    const bool ascii = table.isAsciiIdentity();
    const LeadRanges ranges(table);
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
            o = DoubleByteKernels::decodeScalar(table, p, n, i, i + 64, o, lost);
            continue;
        }
        o = next;
        i += 64 + static_cast<uint32_t>((leads & ~seconds) >> 63);
    }
    return DoubleByteKernels::decodeScalar(table, p, n, i, end, o, lost);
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

template <uint32_t R>
DecodeBlocksFn pickDecodeBlocks() {
#if defined(QX_DBCS_BMI)
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) return decodeBlocksBmi<R>;
#endif
    return decodeBlocksPlain<R>;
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
    constexpr CompactShuffles() : index() {
        for (uint32_t m = 0; m < 256; ++m) {
            uint32_t k = 0;
            for (uint32_t j = 0; j < 8; ++j) {
                index[m][k++] = static_cast<uint8_t>(2 * j);
                if ((m >> j) & 1) index[m][k++] = static_cast<uint8_t>(2 * j + 1);
            }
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
    return o + 8 + std::popcount(two);
}
#endif

// The block loop of encode; with kShuffle, the blocks without U+0000 go eight units a shuffle.
template <bool kShuffle>
[[gnu::always_inline]] inline uint8_t* encodeBlocks(const EncodeTable& table, const uint8_t* p, uint32_t& i,
                                                    uint32_t end, uint8_t* o, LossTally& lost) {
    const uint16_t* const flat = table.flatCodes();
    const bool ascii = table.isAsciiIdentity();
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
            o = DoubleByteKernels::encodeScalar(table, p, i, i + 16, o, lost);
            continue;
        }
        o = next;
        i += 16;
    }
    return DoubleByteKernels::encodeScalar(table, p, i, end, o, lost);
}

using EncodeBlocksFn = uint8_t* (*)(const EncodeTable&, const uint8_t*, uint32_t&, uint32_t, uint8_t*, LossTally&);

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

EncodeBlocksFn pickEncodeBlocks() {
#if defined(QX_DBCS_SSSE3)
    if (__builtin_cpu_supports("ssse3")) return encodeBlocksSsse3;
#endif
    return encodeBlocksPlain;
}

}  // namespace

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
    // Chosen once: the loop for each number of lead ranges, for this processor.
    static const DecodeBlocksFn loops[DbcsDecodeTable::kMaxLeadRanges] = {
        pickDecodeBlocks<1>(), pickDecodeBlocks<2>(), pickDecodeBlocks<3>(), pickDecodeBlocks<4>()};
    const uint32_t ranges = table.leadRanges();
    return loops[ranges == 0 ? 0 : ranges - 1](table, p, n, i, end, o, lost);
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
    static const EncodeBlocksFn loop = pickEncodeBlocks();
    return loop(table, p, i, end, o, lost);
}

}  // namespace quidlex
