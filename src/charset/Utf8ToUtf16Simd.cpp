#include "charset/Utf8ToUtf16Simd.h"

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

// The classes of the bytes of a block of Width bytes, bit i for byte i.
struct ByteClasses {
    uint32_t high;     // 80..FF
    uint32_t trail;    // 80..BF
    uint32_t belowC2;  // 80..C1
    uint32_t fromE0;   // E0..FF
    uint32_t fromF0;   // F0..FF
};

// Checks a block whose bytes have the classes c, with carried (bits 0 and 1) the trail bytes
// at its start that a sequence of the block before takes, and after the two bytes after it.
// Sets expected to where trail bytes must be (one after each lead, a second after each
// three-byte lead; bits Width and Width + 1 fall in the next block) and returns the faults:
// the overlong leads C0 and C1, four-byte leads (and F5..FF), trail bytes not where the leads
// put them, and leads whose trail bytes the next block lacks. Overlong E0 forms are checked
// apart (overlongE0), where E0 occurs.
template <int Width>
inline uint64_t blockFaults(const ByteClasses& c, uint32_t carried, const uint8_t* after, uint64_t& expected) {
    constexpr uint64_t kAll = (uint64_t{1} << Width) - 1;
    const uint64_t leads = c.high & ~c.trail;
    expected = (leads << 1) | (static_cast<uint64_t>(c.fromE0) << 2) | carried;
    const uint64_t nextTrails = static_cast<uint64_t>((after[0] & 0xC0) == 0x80) |
                                (static_cast<uint64_t>((after[1] & 0xC0) == 0x80) << 1);
    return (c.belowC2 & ~c.trail) | c.fromF0 | ((expected & kAll) ^ c.trail) | ((expected >> Width) & ~nextTrails);
}

// E0 leads (bits of e0Leads) followed by 80..9F (bits of lowTrails; after0 is the byte after
// the block): overlong three-byte forms.
template <int Width>
inline uint64_t overlongE0(uint32_t e0Leads, uint32_t lowTrails, uint8_t after0) {
    const uint64_t low = lowTrails | (static_cast<uint64_t>(after0 >= 0x80 && after0 < 0xA0) << Width);
    return (static_cast<uint64_t>(e0Leads) << 1) & low;
}

// The trail bytes carried into a block (bits 0 and 1, both only after a three-byte lead).
inline int carriedBytes(uint32_t carried) { return carried == 0 ? 0 : carried == 1 ? 1 : 2; }

// The units of the 16 byte positions q[0..15] in 16-bit lanes, each computed as if a sequence
// began there (the lanes of trail bytes hold garbage that the gather drops): the byte itself
// below 80, five and six bits for a two-byte lead, four, six and six for a three-byte lead.
__attribute__((target("avx2"))) inline __m256i unitsAt(const uint8_t* q) {
    const __m256i b0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
    const __m256i b1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1)));
    const __m256i b2 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2)));
    const __m256i low6 = _mm256_set1_epi16(0x3F);
    // Lead and first trail side by side; the lead's marker bits fall off the top for three
    // bytes and are masked off for two.
    const __m256i pair = _mm256_or_si256(_mm256_slli_epi16(b0, 6), _mm256_and_si256(b1, low6));
    const __m256i two = _mm256_and_si256(pair, _mm256_set1_epi16(0x7FF));
    const __m256i three = _mm256_or_si256(_mm256_slli_epi16(pair, 6), _mm256_and_si256(b2, low6));
    const __m256i isThree = _mm256_cmpgt_epi16(b0, _mm256_set1_epi16(0xDF));
    const __m256i isAscii = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), b0);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(two, three, isThree), b0, isAscii);
}

// Stores the lanes of u (8 units) whose bit in keep is set, one after the other, and returns
// the end of the units kept (the 16 bytes stored may reach past it).
template <std::endian Order>
__attribute__((target("avx2,popcnt"))) inline uint8_t* putKept(__m128i u, uint32_t keep, uint8_t* d) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kGather<Order>.shuffle[keep]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(u, shuffle));
    return d + 2 * _mm_popcnt_u32(keep);
}

template <std::endian Order>
__attribute__((target("avx2,popcnt"))) void decodeBlocksAvx2(const uint8_t*& pRef, const uint8_t* end, uint8_t*& dRef) {
    const uint8_t* p = pRef;
    uint8_t* d = dRef;
    // Bits 0 and 1: the first positions of the block that are the trail bytes of a sequence
    // begun in the block before (checked and decoded there).
    uint32_t carried = 0;
    const __m256i trailEnd = _mm256_set1_epi8(signedByte(0xC0));
    const __m256i leadStart = _mm256_set1_epi8(signedByte(0xC2));
    const __m256i twoEnd = _mm256_set1_epi8(signedByte(0xDF));
    const __m256i threeEnd = _mm256_set1_epi8(signedByte(0xEF));
    const __m256i e0 = _mm256_set1_epi8(signedByte(0xE0));
    const __m256i lowTrailEnd = _mm256_set1_epi8(signedByte(0xA0));
    while (end - p >= 34) {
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
        const ByteClasses c = {
                high,
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(trailEnd, v))),
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(leadStart, v))),
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, twoEnd))) & high,
                static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(v, threeEnd))) & high,
        };
        uint64_t expected;
        uint64_t fault = blockFaults<32>(c, carried, p + 32, expected);
        const uint32_t e0Leads = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, e0)));
        if (e0Leads != 0) {
            const uint32_t lowTrails = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(lowTrailEnd, v)));
            fault |= overlongE0<32>(e0Leads, lowTrails, p[32]);
        }
        if (fault != 0) break;
        // One unit for each byte that is no trail byte.
        const uint32_t starts = ~c.trail;
        for (int half = 0; half < 2; ++half) {
            const __m256i u = unitsAt(p + 16 * half);
            const uint32_t keep = starts >> (16 * half);
            d = putKept<Order>(_mm256_castsi256_si128(u), keep & 0xFF, d);
            d = putKept<Order>(_mm256_extracti128_si256(u, 1), (keep >> 8) & 0xFF, d);
        }
        carried = static_cast<uint32_t>(expected >> 32);
        p += 32;
    }
    // Step over the trail bytes carried in, which belong to a sequence already decoded.
    pRef = p + carriedBytes(carried);
    dRef = d;
}

// The same 16 bytes at a time with SSSE3 (one byte shuffle, no blend or popcount), for the
// processors without AVX2.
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
    const __m128i lowTrailEnd = _mm_set1_epi8(signedByte(0xA0));
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i low11 = _mm_set1_epi16(0x7FF);
    const __m128i threeFrom = _mm_set1_epi16(0xDF);
    const __m128i asciiEnd = _mm_set1_epi16(0x80);
    while (end - p >= 18) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(v));
        if (high == 0) {
            storeWidened<Order>(v, d);
            p += 16;
            d += 32;
            continue;
        }
        const ByteClasses c = {
                high,
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(trailEnd, v))),
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(leadStart, v))),
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, twoEnd))) & high,
                static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, threeEnd))) & high,
        };
        uint64_t expected;
        uint64_t fault = blockFaults<16>(c, carried, p + 16, expected);
        const uint32_t e0Leads = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, e0)));
        if (e0Leads != 0) {
            const uint32_t lowTrails = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(lowTrailEnd, v)));
            fault |= overlongE0<16>(e0Leads, lowTrails, p[16]);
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

bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

bool hasSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

#endif  // QX_UTF8_WIDE

}  // namespace

template <std::endian Order>
std::vector<Utf8BlockDecoder> utf8BlockDecoders() {
    std::vector<Utf8BlockDecoder> kernels;
#if QX_UTF8_WIDE
    if (hasAvx2()) kernels.push_back(&decodeBlocksAvx2<Order>);
    if (hasSsse3()) kernels.push_back(&decodeBlocksSsse3<Order>);
#endif
    return kernels;
}

template <std::endian Order>
Utf8BlockDecoder utf8BlockDecoder() {
    static const Utf8BlockDecoder chosen = [] {
        const std::vector<Utf8BlockDecoder> kernels = utf8BlockDecoders<Order>();
        return kernels.empty() ? nullptr : kernels.front();
    }();
    return chosen;
}

Utf8UnitCounter utf8UnitCounter() {
#if QX_UTF8_WIDE
    static const Utf8UnitCounter chosen = hasAvx2() ? &countUnitsAvx2 : nullptr;
    return chosen;
#else
    return nullptr;
#endif
}

template std::vector<Utf8BlockDecoder> utf8BlockDecoders<std::endian::little>();
template std::vector<Utf8BlockDecoder> utf8BlockDecoders<std::endian::big>();
template Utf8BlockDecoder utf8BlockDecoder<std::endian::little>();
template Utf8BlockDecoder utf8BlockDecoder<std::endian::big>();

}  // namespace quidlex::unicode
