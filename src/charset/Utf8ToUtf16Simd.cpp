#include "charset/Utf8ToUtf16Simd.h"

#include <bit>

#include "text/ByteOrder.h"

#if QX_USE_SSE2 && defined(__x86_64__)
#define QX_UTF8_WIDE 1
#include <immintrin.h>
#else
#define QX_UTF8_WIDE 0
#endif

namespace quidlex::unicode {

namespace {

#if QX_UTF8_WIDE

// For each mask of 8 bits, the byte shuffle that gathers the 16-bit lanes whose bit is set to
// the front, in order and in the byte order Order; the lanes after them become zero.
template <std::endian Order>
struct GatherTable {
    alignas(16) uint8_t shuffle[256][16];
    uint8_t bytes[256];  // twice the bits set: the bytes the gathered lanes take

    constexpr GatherTable() : shuffle{}, bytes{} {
        const int lowFirst = Order == std::endian::little ? 0 : 1;
        for (int m = 0; m < 256; ++m) {
            int s = 0;
            for (int j = 0; j < 8; ++j) {
                if (((m >> j) & 1) == 0) continue;
                shuffle[m][2 * s] = static_cast<uint8_t>(2 * j + lowFirst);
                shuffle[m][2 * s + 1] = static_cast<uint8_t>(2 * j + 1 - lowFirst);
                ++s;
            }
            bytes[m] = static_cast<uint8_t>(2 * s);
            for (; s < 8; ++s) shuffle[m][2 * s] = shuffle[m][2 * s + 1] = 0x80;
        }
    }
};

template <std::endian Order>
constexpr GatherTable<Order> kGather{};

// Signed views of byte thresholds, for the signed byte compares: 80..BF are -128..-65, C0..DF
// -64..-33, E0..EF -32..-17, F0..FF above.
constexpr char signedByte(int b) { return static_cast<char>(b - 0x100); }

// 32 constant bytes for the AVX2 compares and masks, read from memory so that the compiler
// folds them into the instructions rather than building them again in registers each block.
struct alignas(32) Splat {
    uint8_t bytes[32];
};

constexpr Splat splat16(uint16_t u) {
    Splat s{};
    for (int i = 0; i < 32; i += 2) {
        s.bytes[i] = static_cast<uint8_t>(u);
        s.bytes[i + 1] = static_cast<uint8_t>(u >> 8);
    }
    return s;
}

constexpr Splat splat8(uint8_t b) { return splat16(static_cast<uint16_t>(b * 0x101)); }

constexpr Splat kBytesBF = splat8(0xBF), kBytesC1 = splat8(0xC1), kBytesDF = splat8(0xDF), kBytesEF = splat8(0xEF),
                kBytesE0 = splat8(0xE0), kBytes9F = splat8(0x9F);
constexpr Splat kUnits3F = splat16(0x3F), kUnits7F = splat16(0x7F), kUnitsDF = splat16(0xDF),
                kUnits7FF = splat16(0x7FF);

// The classes of the bytes of a block of Width bytes, bit i for byte i.
struct ByteClasses {
    uint32_t high;     // 80..FF
    uint32_t trail;    // 80..BF
    uint32_t belowC2;  // 80..C1
    uint32_t fromE0;   // E0..FF
    uint32_t fromF0;   // F0..FF
    uint32_t refused;  // the leads the kernel does not take: F5..FF, or F0..FF without Four
};

// Checks a block whose bytes have the classes c, with carried (bits 0 to 2) the trail bytes at
// its start that a sequence of the block before takes, and after the bytes after it (four
// readable).
// Sets expected to where trail bytes must be (one after each lead, a second after each
// three- and four-byte lead, with Four a third after each four-byte lead; the bits from Width
// up fall in the next block) and returns the faults: the overlong leads C0 and C1, the refused
// leads, trail bytes not where the leads put them, and leads whose trail bytes the next block
// lacks. The second bytes that E0, F0 and F4 narrow are checked apart (narrowedSeconds).
template <int Width, bool Four>
inline uint64_t blockFaults(const ByteClasses& c, uint32_t carried, const uint8_t* after, uint64_t& expected) {
    constexpr uint64_t kAll = (uint64_t{1} << Width) - 1;
    const uint64_t leads = c.high & ~c.trail;
    expected = (leads << 1) | (static_cast<uint64_t>(c.fromE0) << 2) | carried;
    if constexpr (Four) expected |= static_cast<uint64_t>(c.fromF0) << 3;
    // For each of the three bytes after the block that must be a trail byte, 0xC0 in its
    // place: those bits of it read 0x80 in a trail byte, so xor 0x80 leaves them clear.
    constexpr uint32_t kOwed[8] = {0, 0xC0, 0xC000, 0xC0C0, 0xC00000, 0xC000C0, 0xC0C000, 0xC0C0C0};
    const uint32_t owed = kOwed[(expected >> Width) & 7];
    const uint64_t missing = ((loadLe32(after) ^ 0x80808080u) & owed) != 0;
    return (c.belowC2 & ~c.trail) | c.refused | ((expected & kAll) ^ c.trail) | missing;
}

// Leads (bits of leads) whose second byte falls in a range they do not allow: lows holds the
// bits of the block's bytes in that range, lowAfter whether the byte after the block is.
template <int Width>
inline uint64_t narrowedSeconds(uint32_t leads, uint32_t lows, bool lowAfter) {
    const uint64_t low = lows | (static_cast<uint64_t>(lowAfter) << Width);
    return (static_cast<uint64_t>(leads) << 1) & low;
}

// The trail bytes carried into a block: bits 0 to 2 from the start, as many as set.
inline int carriedBytes(uint32_t carried) { return std::popcount(carried); }

// The low surrogate of a four-byte sequence from its third and fourth bytes.
inline uint32_t lowSurrogateOf(uint8_t third, uint8_t fourth) {
    return 0xDC00u | ((third & 0x0Fu) << 6) | (fourth & 0x3Fu);
}

// What a 32-byte block passes to the next: the trail bytes at its start (bits 0 to 2) that a
// sequence of the block before takes (checked there), and whether that sequence is a
// four-byte one whose lead ended the block before, so that its low surrogate is the block's
// first unit.
struct Carry {
    uint32_t trails = 0;
    uint32_t lowNext = 0;

    void pass(uint64_t expected, uint32_t fromF0) {
        trails = static_cast<uint32_t>(expected >> 32);
        lowNext = fromF0 >> 31;
    }

    // A run of blocks stopped at p: writes the low surrogate owed and steps over the trail
    // bytes carried in, which belong to a sequence already decoded.
    template <std::endian Order>
    void finish(const uint8_t* p, uint8_t* d, const uint8_t*& pRef, uint8_t*& dRef) const {
        if (lowNext != 0) {
            store16<Order>(d, lowSurrogateOf(p[1], p[2]));
            d += 2;
        }
        pRef = p + carriedBytes(trails);
        dRef = d;
    }
};

// The units of the 16 byte positions q[0..15] in 16-bit lanes, each computed as if a sequence
// began there (the lanes of trail bytes hold garbage that the gather drops): the byte itself
// below 80, five and six bits for a two-byte lead, four, six and six for a three-byte lead.
// The constant hidden from the optimiser, which would otherwise turn each compare with it into
// a compare with a neighbouring value, built again in a register each block.
__attribute__((target("avx2"))) inline __m256i splat(const Splat& s) {
    __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.bytes));
    asm("" : "+x"(v));
    return v;
}

// 16-bit lanes as the compiler's own vector types, for the arithmetic the AVX2 and AVX-512
// kernels share.
using Lanes16x16 = uint16_t __attribute__((vector_size(32)));
using Lanes16x32 = uint16_t __attribute__((vector_size(64)));

// The surrogates of four-byte sequences, lane by lane from b0, b1 and b2 (the byte at the lane
// and the two after it): at a lead D800 + ((cp - 10000) >> 10), from the lead's three bits and
// the next 6 + 2; at the trail byte after a lead DC00 + the low ten bits, from the next two.
template <class Lanes>
[[gnu::always_inline]] inline void surrogatesOf(const Lanes& b0, const Lanes& b1, const Lanes& b2, Lanes& high,
                                                Lanes& low) {
    high = (((b0 & 7) << 8) | ((b1 & 0x3F) << 2) | ((b2 & 0x3F) >> 4)) + 0xD7C0;
    low = ((b1 & 0x0F) << 6) | (b2 & 0x3F) | 0xDC00;
}

// With Four, a four-byte lead gives its high surrogate and the lanes of lowLanes (the trail
// byte after a four-byte lead) the low one, from the two bytes after them.
template <bool Four>
__attribute__((target("avx2"))) inline __m256i unitsAt(const uint8_t* q, uint32_t lowLanes) {
    const __m256i b0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
    const __m256i b1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1)));
    const __m256i b2 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2)));
    const __m256i low6 = splat(kUnits3F);
    // Lead and first trail side by side; the lead's marker bits fall off the top for three
    // bytes and are masked off for two.
    const __m256i pair = _mm256_or_si256(_mm256_slli_epi16(b0, 6), _mm256_and_si256(b1, low6));
    const __m256i two = _mm256_and_si256(pair, splat(kUnits7FF));
    const __m256i three = _mm256_or_si256(_mm256_slli_epi16(pair, 6), _mm256_and_si256(b2, low6));
    const __m256i isThree = _mm256_cmpgt_epi16(b0, splat(kUnitsDF));
    const __m256i isHigh = _mm256_cmpgt_epi16(b0, splat(kUnits7F));
    __m256i u = _mm256_blendv_epi8(b0, _mm256_blendv_epi8(two, three, isThree), isHigh);
    if constexpr (Four) {
        Lanes16x16 highs, lows;
        // (Casts between vector types of one size reinterpret the lanes.)
        surrogatesOf((Lanes16x16)b0, (Lanes16x16)b1, (Lanes16x16)b2, highs, lows);
        const __m256i highSurrogate = (__m256i)highs;
        const __m256i lowSurrogate = (__m256i)lows;
        const __m256i isFour = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xEF));
        // Lane i of the low lanes: bit i of lowLanes, spread to the lane.
        const __m256i bitOfLane = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                                    16384, static_cast<short>(0x8000));
        const __m256i isLow = _mm256_cmpeq_epi16(
                _mm256_and_si256(_mm256_set1_epi16(static_cast<short>(lowLanes)), bitOfLane), bitOfLane);
        u = _mm256_blendv_epi8(_mm256_blendv_epi8(u, highSurrogate, isFour), lowSurrogate, isLow);
    }
    return u;
}

// Stores the lanes of u (8 units) whose bit in keep is set, one after the other, and returns
// the end of the units kept (the 16 bytes stored may reach past it).
template <std::endian Order>
__attribute__((target("avx2,popcnt"))) inline uint8_t* putKept(__m128i u, uint32_t keep, uint8_t* d) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kGather<Order>.shuffle[keep]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(u, shuffle));
    return d + 2 * _mm_popcnt_u32(keep);
}

// Puts the units of a checked block of 32 bytes at p: one for each bit of keep.
template <std::endian Order, bool Four>
__attribute__((target("avx2,popcnt"))) inline uint8_t* putBlock(const uint8_t* p, uint32_t keep, uint32_t lowLanes,
                                                                uint8_t* d) {
    for (int half = 0; half < 2; ++half) {
        const __m256i u = unitsAt<Four>(p + 16 * half, lowLanes >> (16 * half));
        const uint32_t k = keep >> (16 * half);
        d = putKept<Order>(_mm256_castsi256_si128(u), k & 0xFF, d);
        d = putKept<Order>(_mm256_extracti128_si256(u, 1), (k >> 8) & 0xFF, d);
    }
    return d;
}

// The bits of the bytes of v below threshold, above one, and equal to value (signed bytes).
__attribute__((target("avx2"))) inline uint32_t bytesBelow(__m256i v, __m256i threshold) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(threshold, v)));
}

__attribute__((target("avx2"))) inline uint32_t bytesAbove(__m256i v, __m256i threshold) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, threshold)));
}

__attribute__((target("avx2"))) inline uint32_t bytesEqual(__m256i v, __m256i value) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, value)));
}

// putBlock for a block with four-byte sequences, apart so that its constants do not crowd the
// registers of the main loop.
template <std::endian Order>
__attribute__((target("avx2,popcnt"), noinline)) uint8_t* putBlockWithPairs(const uint8_t* p, uint32_t keep,
                                                                              uint32_t lowLanes, uint8_t* d) {
    return putBlock<Order, true>(p, keep, lowLanes, d);
}

// The faults of a block v with four-byte leads (bits fromF0 of high): leads F5..FF, F0 not
// followed by 90..BF, F4 not followed by 80..8F (overlong, or beyond U+10FFFF); after0 is the
// byte after the block.
__attribute__((target("avx2"), noinline)) uint64_t fourByteFaults(__m256i v, uint32_t high, uint8_t after0) {
    const uint32_t belowF5 = bytesBelow(v, _mm256_set1_epi8(signedByte(0xF5)));
    const uint32_t lows = bytesBelow(v, _mm256_set1_epi8(signedByte(0x90)));
    const uint32_t f0Leads = bytesEqual(v, _mm256_set1_epi8(signedByte(0xF0)));
    const uint32_t f4Leads = bytesEqual(v, _mm256_set1_epi8(signedByte(0xF4)));
    return (high & ~belowF5) | narrowedSeconds<32>(f0Leads, lows, after0 >= 0x80 && after0 < 0x90) |
           narrowedSeconds<32>(f4Leads, ~lows, after0 >= 0x90);
}

template <std::endian Order>
__attribute__((target("avx2,popcnt"))) void decodeBlocksAvx2(const uint8_t*& pRef, const uint8_t* end, uint8_t*& dRef) {
    const uint8_t* p = pRef;
    uint8_t* d = dRef;
    Carry carry;
    while (end - p >= 36) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
        if (high == 0) {
            // ASCII only (nothing can be carried into it): widen.
            __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
            __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
            if constexpr (Order == std::endian::big) {
                lo = _mm256_slli_epi16(lo, 8);
                hi = _mm256_slli_epi16(hi, 8);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), lo);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), hi);
            p += 32;
            d += 64;
            continue;
        }
        // Signed compares: ASCII is above every high byte, so the high bytes up to a limit are
        // those not above it.
        const uint32_t fromF0 = bytesAbove(v, splat(kBytesEF)) & high;
        const ByteClasses c = {
                high,
                ~bytesAbove(v, splat(kBytesBF)) & high,
                ~bytesAbove(v, splat(kBytesC1)) & high,
                bytesAbove(v, splat(kBytesDF)) & high,
                fromF0,
                0,  // F5..FF: with the other four-byte checks below
        };
        uint64_t expected;
        uint64_t fault = blockFaults<32, true>(c, carry.trails, p + 32, expected);
        // E0 needs A0..BF next (else overlong).
        const uint32_t e0Leads = bytesEqual(v, splat(kBytesE0));
        if (e0Leads != 0) {
            const uint32_t lows = ~bytesAbove(v, splat(kBytes9F)) & high;
            fault |= narrowedSeconds<32>(e0Leads, lows, p[32] >= 0x80 && p[32] < 0xA0);
        }
        if (fromF0 != 0) fault |= fourByteFaults(v, high, p[32]);
        if (fault != 0) break;
        // One unit for each byte that is no trail byte, two for a four-byte lead: the second
        // at the trail byte after it.
        const uint32_t lowLanes = (fromF0 << 1) | carry.lowNext;
        if (lowLanes == 0 && fromF0 == 0) {
            d = putBlock<Order, false>(p, ~c.trail, 0, d);
        } else {
            d = putBlockWithPairs<Order>(p, ~c.trail | lowLanes, lowLanes, d);
        }
        carry.pass(expected, fromF0);
        p += 32;
    }
    carry.finish<Order>(p, d, pRef, dRef);
}

#define QX_AVX512_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt,bmi2"

// The AVX2 kernel's checks and units with AVX-512: the byte classes straight into mask
// registers, the units of all 32 positions in one register, blended by the class masks, and
// the units of the sequence starts packed by one compress and written by one masked store.
template <std::endian Order>
__attribute__((target(QX_AVX512_TARGET))) void decodeBlocksAvx512(const uint8_t*& pRef, const uint8_t* end,
                                                                  uint8_t*& dRef) {
    const uint8_t* p = pRef;
    uint8_t* d = dRef;
    Carry carry;
    const __m256i aboveBF = _mm256_set1_epi8(signedByte(0xBF));
    const __m256i aboveC1 = _mm256_set1_epi8(signedByte(0xC1));
    const __m256i aboveDF = _mm256_set1_epi8(signedByte(0xDF));
    const __m256i aboveEF = _mm256_set1_epi8(signedByte(0xEF));
    const __m256i aboveF4 = _mm256_set1_epi8(signedByte(0xF4));
    const __m256i above9F = _mm256_set1_epi8(signedByte(0x9F));
    const __m256i above8F = _mm256_set1_epi8(signedByte(0x8F));
    const __m256i e0 = _mm256_set1_epi8(signedByte(0xE0));
    const __m256i f0 = _mm256_set1_epi8(signedByte(0xF0));
    const __m256i f4 = _mm256_set1_epi8(signedByte(0xF4));
    const __m512i low6 = _mm512_set1_epi16(0x3F);
    while (end - p >= 36) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const uint32_t high = _mm256_movepi8_mask(v);
        if (high == 0) {
            __m512i units = _mm512_cvtepu8_epi16(v);
            if constexpr (Order == std::endian::big) units = _mm512_slli_epi16(units, 8);
            _mm512_storeu_si512(d, units);
            p += 32;
            d += 64;
            continue;
        }
        // Signed compares, as in decodeBlocksAvx2.
        const uint32_t fromF0 = _mm256_cmpgt_epi8_mask(v, aboveEF) & high;
        const ByteClasses c = {
                high,
                ~_mm256_cmpgt_epi8_mask(v, aboveBF) & high,
                ~_mm256_cmpgt_epi8_mask(v, aboveC1) & high,
                _mm256_cmpgt_epi8_mask(v, aboveDF) & high,
                fromF0,
                _mm256_cmpgt_epi8_mask(v, aboveF4) & high,
        };
        uint64_t expected;
        uint64_t fault = blockFaults<32, true>(c, carry.trails, p + 32, expected);
        const uint32_t e0Leads = _mm256_cmpeq_epi8_mask(v, e0);
        if (e0Leads != 0) {
            const uint32_t lows = ~_mm256_cmpgt_epi8_mask(v, above9F) & high;
            fault |= narrowedSeconds<32>(e0Leads, lows, p[32] >= 0x80 && p[32] < 0xA0);
        }
        if (fromF0 != 0) {
            const uint32_t lows = ~_mm256_cmpgt_epi8_mask(v, above8F) & high;
            fault |= narrowedSeconds<32>(_mm256_cmpeq_epi8_mask(v, f0), lows, p[32] >= 0x80 && p[32] < 0x90);
            fault |= narrowedSeconds<32>(_mm256_cmpeq_epi8_mask(v, f4), ~lows, p[32] >= 0x90);
        }
        if (fault != 0) break;
        const __m512i b0 = _mm512_cvtepu8_epi16(v);
        const __m512i b1 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)));
        const __m512i b2 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2)));
        // As unitsAt, each lane's form chosen by the masks of the block's classes.
        const __m512i pair = _mm512_or_si512(_mm512_slli_epi16(b0, 6), _mm512_and_si512(b1, low6));
        const __m512i two = _mm512_and_si512(pair, _mm512_set1_epi16(0x7FF));
        const __m512i three = _mm512_or_si512(_mm512_slli_epi16(pair, 6), _mm512_and_si512(b2, low6));
        __m512i u = _mm512_mask_blend_epi16(high, b0, _mm512_mask_blend_epi16(c.fromE0, two, three));
        const uint32_t lowLanes = (fromF0 << 1) | carry.lowNext;
        if ((fromF0 | lowLanes) != 0) {
            Lanes16x32 highs, lows;
            surrogatesOf((Lanes16x32)b0, (Lanes16x32)b1, (Lanes16x32)b2, highs, lows);
            u = _mm512_mask_blend_epi16(lowLanes, _mm512_mask_blend_epi16(fromF0, u, (__m512i)highs), (__m512i)lows);
        }
        const uint32_t keep = ~c.trail | lowLanes;
        __m512i packed = _mm512_maskz_compress_epi16(keep, u);
        if constexpr (Order == std::endian::big) packed = _mm512_shldi_epi16(packed, packed, 8);
        const uint32_t count = static_cast<uint32_t>(_mm_popcnt_u32(keep));
        _mm512_mask_storeu_epi16(d, _bzhi_u32(~0u, count), packed);
        d += 2 * count;
        carry.pass(expected, fromF0);
        p += 32;
    }
    carry.finish<Order>(p, d, pRef, dRef);
}

// The same 16 bytes at a time with SSSE3 (one byte shuffle, no blend or popcount), for the
// processors without AVX2; it leaves four-byte sequences to the byte-at-a-time decoder.
template <std::endian Order>
__attribute__((target("ssse3"))) void decodeBlocksSsse3(const uint8_t*& pRef, const uint8_t* end, uint8_t*& dRef) {
    const uint8_t* p = pRef;
    uint8_t* d = dRef;
    uint32_t carried = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i trailEnd = _mm_set1_epi8(signedByte(0xC0));
    const __m128i leadStart = _mm_set1_epi8(signedByte(0xC2));
    const __m128i twoEnd = _mm_set1_epi8(signedByte(0xDF));
    const __m128i threeEnd = _mm_set1_epi8(signedByte(0xEF));
    const __m128i e0 = _mm_set1_epi8(signedByte(0xE0));
    const __m128i belowA0 = _mm_set1_epi8(signedByte(0xA0));
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i low11 = _mm_set1_epi16(0x7FF);
    const __m128i threeFrom = _mm_set1_epi16(0xDF);
    const __m128i asciiEnd = _mm_set1_epi16(0x80);
    while (end - p >= 20) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(v));
        if (high == 0) {
            storeWidened<Order>(v, d);
            p += 16;
            d += 32;
            continue;
        }
        const uint32_t fromF0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, threeEnd))) & high;
        const ByteClasses c = {
                high,
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(trailEnd, v))),
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(leadStart, v))),
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, twoEnd))) & high,
                fromF0,
                fromF0,
        };
        uint64_t expected;
        uint64_t fault = blockFaults<16, false>(c, carried, p + 16, expected);
        const uint32_t e0Leads = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, e0)));
        if (e0Leads != 0) {
            const uint32_t lows = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(belowA0, v)));
            fault |= narrowedSeconds<16>(e0Leads, lows, p[16] >= 0x80 && p[16] < 0xA0);
        }
        if (fault != 0) break;
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        const uint32_t starts = ~c.trail;
        for (int half = 0; half < 2; ++half) {
            // As unitsAt, with masks in place of blends.
            const __m128i b0 = half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
            const __m128i b1 = half == 0 ? _mm_unpacklo_epi8(v1, zero) : _mm_unpackhi_epi8(v1, zero);
            const __m128i b2 = half == 0 ? _mm_unpacklo_epi8(v2, zero) : _mm_unpackhi_epi8(v2, zero);
            const __m128i pair = _mm_or_si128(_mm_slli_epi16(b0, 6), _mm_and_si128(b1, low6));
            const __m128i two = _mm_and_si128(pair, low11);
            const __m128i three = _mm_or_si128(_mm_slli_epi16(pair, 6), _mm_and_si128(b2, low6));
            const __m128i isThree = _mm_cmpgt_epi16(b0, threeFrom);
            const __m128i isAscii = _mm_cmplt_epi16(b0, asciiEnd);
            const __m128i multi = _mm_or_si128(_mm_and_si128(isThree, three), _mm_andnot_si128(isThree, two));
            const __m128i u = _mm_or_si128(_mm_and_si128(isAscii, b0), _mm_andnot_si128(isAscii, multi));
            const uint32_t keep = (starts >> (8 * half)) & 0xFF;
            const __m128i shuffle =
                    _mm_load_si128(reinterpret_cast<const __m128i*>(kGather<Order>.shuffle[keep]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(u, shuffle));
            d += kGather<Order>.bytes[keep];
        }
        carried = static_cast<uint32_t>(expected >> 16);
        p += 16;
    }
    pRef = p + carriedBytes(carried);
    dRef = d;
}

__attribute__((target("avx2"))) uint64_t countUnitsAvx2(const uint8_t* p, uint32_t n) {
    uint64_t units = n;  // minus the trail bytes, plus the four-byte leads
    uint32_t i = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i trailEnd = _mm256_set1_epi8(signedByte(0xC0));
    const __m256i fourLead = _mm256_set1_epi8(signedByte(0xF0));
    while (n - i >= 64) {
        // Per-lane counters of 8 bits (each takes at most 2 a round), summed before they can
        // overflow.
        __m256i trail = zero;
        __m256i lead4 = zero;
        for (int k = 0; k < 127 && n - i >= 64; ++k, i += 64) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
            trail = _mm256_sub_epi8(trail, _mm256_cmpgt_epi8(trailEnd, a));
            trail = _mm256_sub_epi8(trail, _mm256_cmpgt_epi8(trailEnd, b));
            lead4 = _mm256_sub_epi8(lead4, _mm256_cmpeq_epi8(_mm256_max_epu8(a, fourLead), a));
            lead4 = _mm256_sub_epi8(lead4, _mm256_cmpeq_epi8(_mm256_max_epu8(b, fourLead), b));
        }
        const __m256i t = _mm256_sad_epu8(trail, zero);
        const __m256i f = _mm256_sad_epu8(lead4, zero);
        alignas(32) uint64_t sums[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums), t);
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums + 4), f);
        units -= sums[0] + sums[1] + sums[2] + sums[3];
        units += sums[4] + sums[5] + sums[6] + sums[7];
    }
    for (; i < n; ++i) {
        units -= static_cast<uint64_t>((p[i] & 0xC0) == 0x80);
        units += static_cast<uint64_t>(p[i] >= 0xF0);
    }
    return units;
}

using simd::hasAvx2;
using simd::hasAvx512;

bool hasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

#endif  // QX_UTF8_WIDE

}  // namespace

template <std::endian Order>
std::vector<NamedUtf8BlockDecoder> utf8BlockDecoders() {
    std::vector<NamedUtf8BlockDecoder> kernels;
#if QX_UTF8_WIDE
    if (hasAvx512()) kernels.push_back({"avx512", &decodeBlocksAvx512<Order>});
    if (hasAvx2()) kernels.push_back({"avx2", &decodeBlocksAvx2<Order>});
    if (hasSsse3()) kernels.push_back({"ssse3", &decodeBlocksSsse3<Order>});
#endif
    return kernels;
}

template <std::endian Order>
Utf8BlockDecoder utf8BlockDecoder() {
#if QX_UTF8_WIDE
    static const Utf8BlockDecoder chosen = hasAvx512() ? &decodeBlocksAvx512<Order>
                                           : hasAvx2() ? &decodeBlocksAvx2<Order>
                                           : hasSsse3() ? &decodeBlocksSsse3<Order>
                                                        : nullptr;
    return chosen;
#else
    return nullptr;
#endif
}

Utf8UnitCounter utf8UnitCounter() {
#if QX_UTF8_WIDE
    static const Utf8UnitCounter chosen = hasAvx2() ? &countUnitsAvx2 : nullptr;
    return chosen;
#else
    return nullptr;
#endif
}

template std::vector<NamedUtf8BlockDecoder> utf8BlockDecoders<std::endian::little>();
template std::vector<NamedUtf8BlockDecoder> utf8BlockDecoders<std::endian::big>();
template Utf8BlockDecoder utf8BlockDecoder<std::endian::little>();
template Utf8BlockDecoder utf8BlockDecoder<std::endian::big>();

}  // namespace quidlex::unicode
