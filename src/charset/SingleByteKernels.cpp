#include "charset/SingleByteKernels.h"

#include <bit>
#include <cstdint>

#include "charset/EncodeTable.h"
#include "charset/UnicodeLookup.h"
#include "charset/Utf8ShortChar.h"
#include "text/ByteOrder.h"
#include "text/Simd.h"

#if QX_USE_SSE2 && defined(__x86_64__)
#define QX_SBCS_X86 1
#include <immintrin.h>
#else
#define QX_SBCS_X86 0
#endif

namespace quidlex {

namespace {

// ---------------------------------------------------------------------------------------
// Scalar: the reference

// Decodes in[k..len) through the tagged entries (bit 16 marks an unmapped byte), collecting the
// tags in bad.
void decodeTagged(const uint32_t* tagged, const uint8_t* in, size_t k, size_t len, uint8_t* o, uint32_t& bad) {
    for (; k + 4 <= len; k += 4) {
        const uint32_t e0 = tagged[in[k]], e1 = tagged[in[k + 1]], e2 = tagged[in[k + 2]], e3 = tagged[in[k + 3]];
        storeLe16(o + 2 * k, static_cast<uint16_t>(e0));
        storeLe16(o + 2 * k + 2, static_cast<uint16_t>(e1));
        storeLe16(o + 2 * k + 4, static_cast<uint16_t>(e2));
        storeLe16(o + 2 * k + 6, static_cast<uint16_t>(e3));
        bad |= e0 | e1 | e2 | e3;
    }
    for (; k < len; ++k) {
        const uint32_t e = tagged[in[k]];
        storeLe16(o + 2 * k, static_cast<uint16_t>(e));
        bad |= e;
    }
}

bool decodeScalar(const UnicodeLookup& table, const uint8_t* in, size_t len, uint8_t* o) {
    if (table.isIdentity()) {
        for (size_t k = 0; k < len; ++k) storeLe16(o + 2 * k, in[k]);
        return true;
    }
    uint32_t bad = 0;
    decodeTagged(table.tagged(), in, 0, len, o, bad);
    return (bad >> 16) == 0;
}

// Encodes units[k..n) through the view's pages; an entry of 0 for a unit other than 0000 is a
// miss: (c - 1) & ~(u - 1) has its top bit set exactly then, collected in bad.
void encodePages(const uint16_t* const* pages, const uint8_t* in, size_t k, size_t n, uint8_t* o, uint32_t& bad) {
    for (; k + 4 <= n; k += 4) {
        const uint32_t u0 = loadLe16(in + 2 * k), u1 = loadLe16(in + 2 * k + 2);
        const uint32_t u2 = loadLe16(in + 2 * k + 4), u3 = loadLe16(in + 2 * k + 6);
        const uint32_t c0 = pages[u0 >> 8][u0 & 0xFF], c1 = pages[u1 >> 8][u1 & 0xFF];
        const uint32_t c2 = pages[u2 >> 8][u2 & 0xFF], c3 = pages[u3 >> 8][u3 & 0xFF];
        o[k] = static_cast<uint8_t>(c0);
        o[k + 1] = static_cast<uint8_t>(c1);
        o[k + 2] = static_cast<uint8_t>(c2);
        o[k + 3] = static_cast<uint8_t>(c3);
        bad |= ((c0 - 1) & ~(u0 - 1)) | ((c1 - 1) & ~(u1 - 1)) | ((c2 - 1) & ~(u2 - 1)) | ((c3 - 1) & ~(u3 - 1));
    }
    for (; k < n; ++k) {
        const uint32_t u = loadLe16(in + 2 * k);
        const uint32_t c = pages[u >> 8][u & 0xFF];
        o[k] = static_cast<uint8_t>(c);
        bad |= (c - 1) & ~(u - 1);
    }
}

// ISO 8859-1: the low byte of each unit; a unit from U+0100 up is a miss.
bool encodeLatin1Scalar(const uint8_t* in, size_t n, uint8_t* o) {
    uint32_t high = 0;
    for (size_t k = 0; k < n; ++k) {
        const uint32_t u = loadLe16(in + 2 * k);
        o[k] = static_cast<uint8_t>(u);
        high |= u;
    }
    return (high >> 8) == 0;
}

bool encodeScalar(const EncodeTable& table, const uint8_t* in, size_t n, uint8_t* o) {
    if (table.isLatin1Identity()) return encodeLatin1Scalar(in, n, o);
    uint32_t bad = 0;
    encodePages(table.pages(), in, 0, n, o, bad);
    return (bad & 0x80000000u) == 0;
}

// ---------------------------------------------------------------------------------------
// SSE2

#if QX_USE_SSE2
// The blocks of 16 bytes through a table that maps 00-7F to themselves: each block is widened
// as if it were ASCII, with Run the bytes of the table's run of consecutive units (Cyrillic
// letters in 1251, Latin-1 letters in 1252) given their unit by one addition. When at most two
// other bytes from 0x80 up remain (most blocks of real text), those two positions are looked up
// and rewritten without a branch (with fewer, position 0 is rewritten with its own unit); blocks
// with more are looked up whole. Returns the bytes done (a multiple of 16).
template <bool Run>
size_t decodeBlocksSse2(const UnicodeLookup& table, const uint8_t* in, size_t len, uint8_t* o, uint32_t& bad) {
    const uint32_t* tagged = table.tagged();
    const __m128i zero = _mm_setzero_si128();
    const __m128i runStart = _mm_set1_epi8(static_cast<char>(table.runStart()));
    const __m128i runLast = _mm_set1_epi8(static_cast<char>(Run ? table.runLength() - 1 : 0));
    const __m128i delta = _mm_set1_epi16(static_cast<short>(table.runDelta()));
    size_t k = 0;
    for (; k + 16 <= len; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        // b - start, unsigned, at most length - 1; bytes below 0x80 never match, since the run
        // lies within 80-FF.
        const __m128i offset = _mm_sub_epi8(v, runStart);
        const __m128i inRun = Run ? _mm_cmpeq_epi8(_mm_min_epu8(offset, runLast), offset) : zero;
        uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(inRun, v)));
        if (std::popcount(high) <= 2) {
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(v, zero),
                                             _mm_and_si128(_mm_unpacklo_epi8(inRun, inRun), delta));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(v, zero),
                                             _mm_and_si128(_mm_unpackhi_epi8(inRun, inRun), delta));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * k), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * k + 16), hi);
            const size_t j0 = k + (static_cast<size_t>(std::countr_zero(high | 0x10000u)) & 15);
            high &= high - 1;
            const size_t j1 = k + (static_cast<size_t>(std::countr_zero(high | 0x10000u)) & 15);
            const uint32_t e0 = tagged[in[j0]], e1 = tagged[in[j1]];
            storeLe16(o + 2 * j0, static_cast<uint16_t>(e0));
            storeLe16(o + 2 * j1, static_cast<uint16_t>(e1));
            bad |= e0 | e1;
            continue;
        }
        decodeTagged(tagged, in, k, k + 16, o, bad);
    }
    return k;
}

bool decodeSse2(const UnicodeLookup& table, const uint8_t* in, size_t len, uint8_t* o) {
    if (table.isIdentity()) {
        const __m128i zero = _mm_setzero_si128();
        size_t k = 0;
        for (; k + 16 <= len; k += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * k), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * k + 16), _mm_unpackhi_epi8(v, zero));
        }
        for (; k < len; ++k) storeLe16(o + 2 * k, in[k]);
        return true;
    }
    uint32_t bad = 0;
    size_t k = 0;
    if (table.isAsciiIdentity()) {
        // Runs of 32 bytes or more pay for the addition; shorter ones are looked up.
        k = table.runLength() >= 32 ? decodeBlocksSse2<true>(table, in, len, o, bad)
                                    : decodeBlocksSse2<false>(table, in, len, o, bad);
    }
    decodeTagged(table.tagged(), in, k, len, o, bad);
    return (bad >> 16) == 0;
}

// Blocks of 8 units are narrowed as if they were ASCII; when at most two are from U+0080 up,
// those two positions are looked up and rewritten without a branch (with fewer, position 0 is
// rewritten with its own ASCII byte). Blocks with more are looked up whole.
bool encodeSse2(const EncodeTable& table, const uint8_t* in, size_t n, uint8_t* o) {
    if (table.isLatin1Identity()) {
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
        __m128i seen = _mm_setzero_si128();
        size_t k = 0;
        for (; k + 16 <= n; k += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k + 16));
            seen = _mm_or_si128(seen, _mm_and_si128(_mm_or_si128(a, b), high));
            const __m128i lowByte = _mm_set1_epi16(0x00FF);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k),
                             _mm_packus_epi16(_mm_and_si128(a, lowByte), _mm_and_si128(b, lowByte)));
        }
        const bool clean = _mm_movemask_epi8(_mm_cmpeq_epi8(seen, _mm_setzero_si128())) == 0xFFFF;
        return encodeLatin1Scalar(in + 2 * k, n - k, o + k) && clean;
    }
    const uint16_t* const* pages = table.pages();
    uint32_t bad = 0;
    size_t k = 0;
    if (table.isAsciiIdentity()) {
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        for (; k + 8 <= n; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
            const __m128i nonAscii = _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero), _mm_set1_epi16(-1));
            uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(nonAscii, zero)));
            if (std::popcount(mask) > 2) {
                encodePages(pages, in, k, k + 8, o, bad);
                continue;
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + k), _mm_packus_epi16(v, v));
            const size_t j0 = k + (static_cast<size_t>(std::countr_zero(mask | 0x100u)) & 7);
            mask &= mask - 1;
            const size_t j1 = k + (static_cast<size_t>(std::countr_zero(mask | 0x100u)) & 7);
            const uint32_t u0 = loadLe16(in + 2 * j0), u1 = loadLe16(in + 2 * j1);
            const uint32_t c0 = pages[u0 >> 8][u0 & 0xFF], c1 = pages[u1 >> 8][u1 & 0xFF];
            o[j0] = static_cast<uint8_t>(c0);
            o[j1] = static_cast<uint8_t>(c1);
            bad |= ((c0 - 1) & ~(u0 - 1)) | ((c1 - 1) & ~(u1 - 1));
        }
    }
    encodePages(pages, in, k, n, o, bad);
    return (bad & 0x80000000u) == 0;
}
#endif

// ---------------------------------------------------------------------------------------
// UTF-8 to one byte a character: the scalar reference and the helpers of every level

using utf8short::kNoChar;
using utf8short::nextChar;

// The characters from in[i] up to the next ASCII byte or the end (at least one), each as its
// byte at o[k]: false at the first one the fused path does not take.
inline bool takeNonAscii(const uint16_t* const* pages, const uint8_t* in, size_t& i, size_t len, uint8_t* o,
                         size_t& k) {
    do {
        const uint32_t u = nextChar(in, i, len);
        if (u == kNoChar) return false;
        const uint32_t c = pages[u >> 8][u & 0xFF];
        if (c == 0 && u != 0) return false;  // no code in the page
        o[k++] = static_cast<uint8_t>(c);
    } while (i < len && in[i] >= 0x80);
    return true;
}

// After a block stored as it is at o + k, whose first byte from 0x80 up is the lowest bit of
// high: keeps the ASCII bytes before it and takes the characters from there to the next ASCII
// byte.
inline bool takeAfterAscii(const uint16_t* const* pages, uint64_t high, const uint8_t* in, size_t& i, size_t len,
                           uint8_t* o, size_t& k) {
    const size_t ascii = static_cast<size_t>(std::countr_zero(high));
    i += ascii;
    k += ascii;
    return takeNonAscii(pages, in, i, len, o, k);
}

// The characters of in[i..len) to o[k..), one at a time.
bool fromUtf8Rest(const uint16_t* const* pages, const uint8_t* in, size_t i, size_t len, uint8_t* o, size_t k,
                  size_t& written) {
    while (i < len) {
        if (in[i] < 0x80) {
            const uint32_t c = pages[0][in[i]];
            if (c == 0 && in[i] != 0) return false;
            o[k++] = static_cast<uint8_t>(c);
            ++i;
            continue;
        }
        if (!takeNonAscii(pages, in, i, len, o, k)) return false;
    }
    written = k;
    return true;
}

bool fromUtf8Scalar(const EncodeTable& table, const uint8_t* in, size_t len, uint8_t* o, size_t& written) {
    return fromUtf8Rest(table.pages(), in, 0, len, o, 0, written);
}

// Whether the view keeps U+0000-U+007F as the same bytes, so that the vector forms copy ASCII.
inline bool keepsAscii(const EncodeTable& table) { return table.isAsciiIdentity() || table.isLatin1Identity(); }

#if QX_USE_SSE2
// Blocks of 16 bytes: a block of ASCII is copied; otherwise the block is stored as it is, its
// ASCII bytes up to the first other byte kept, and the characters from there up to the next
// ASCII byte taken one at a time.
bool fromUtf8Sse2(const EncodeTable& table, const uint8_t* in, size_t len, uint8_t* o, size_t& written) {
    const uint16_t* const* pages = table.pages();
    size_t i = 0, k = 0;
    if (keepsAscii(table)) {
        // k never passes i, so a block stored at o + k stays within the len bytes of room.
        while (len - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), v);
            if (high == 0) {
                i += 16;
                k += 16;
            } else if (!takeAfterAscii(pages, high, in, i, len, o, k)) {
                return false;
            }
        }
    }
    return fromUtf8Rest(pages, in, i, len, o, k, written);
}
#endif

// ---------------------------------------------------------------------------------------
// AVX2

#if QX_SBCS_X86
#define QX_AVX2_TARGET __attribute__((target("avx2,popcnt")))

// 32 output bytes at o, past the caches with Stream (o then on a 32-byte boundary).
template <bool Stream>
QX_AVX2_TARGET inline void store32(uint8_t* o, __m256i v) {
    if constexpr (Stream) _mm256_stream_si256(reinterpret_cast<__m256i*>(o), v);
    else _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
}

// The output bytes before the first address on a line of the given size, at most limit.
inline size_t bytesToBoundary(const uint8_t* o, size_t line, size_t limit) {
    const size_t head = (line - (reinterpret_cast<uintptr_t>(o) & (line - 1))) & (line - 1);
    return head < limit ? head : limit;
}

// Blocks of 32 bytes through a table that maps 00-7F to themselves (Identity: every byte to
// itself). The bytes of the table's run take their unit by one addition, as in the SSE2 form;
// the other entries from 80 up are in groups of 16 (by the high nibble), each group that has
// any split into a register of low bytes and one of high bytes. A byte of group g gives its
// nibble to a 16-way byte shuffle in that group's registers, and every other byte gives an
// index from 80 up, which the shuffle turns into 00: (b ^ (80 + 16 g)) is below 16 exactly in
// the group, and the saturating addition of 70 keeps it below 80 there and takes it to 80 or
// above elsewhere. Blocks of ASCII and the run alone (most blocks of real text) skip the
// lookups; with more than 4 groups to go through (437, whose letters form no run), blocks with at
// most two other bytes are stored as they are and those two positions rewritten after (with
// fewer, position 0 with its own unit), as in the SSE2 form. Those blocks are stored within the
// caches even with Stream, so that the rewrites follow stores of the same kind.
template <bool Identity, bool Stream>
QX_AVX2_TARGET bool decodeBlocksAvx2(const UnicodeLookup& table, const uint8_t* in, size_t len, uint8_t* o) {
    uint32_t bad = 0;
    size_t k = 0;
    if constexpr (Stream) {
        k = bytesToBoundary(o, 64, 2 * len) / 2;  // o is even
        decodeTagged(table.tagged(), in, 0, k, o, bad);
    }
    __m256i lowBytes[8], highBytes[8], groupBase[8];
    int groups = 0;
    for (int g = 0; g < 8 && !Identity; ++g) {
        if ((table.upperGroups() >> g & 1) == 0) continue;
        lowBytes[groups] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.upperLowBytes() + 16 * g)));
        highBytes[groups] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.upperHighBytes() + 16 * g)));
        groupBase[groups] = _mm256_set1_epi8(static_cast<char>(0x80 + 16 * g));
        ++groups;
    }
    const bool hasRun = table.runLength() != 0;
    const __m256i runStart = _mm256_set1_epi8(static_cast<char>(table.runStart()));
    const __m256i runLast = _mm256_set1_epi8(static_cast<char>(hasRun ? table.runLength() - 1 : 0));
    const __m256i runOn = _mm256_set1_epi8(hasRun ? -1 : 0);
    const __m256i delta = _mm256_set1_epi16(static_cast<short>(table.runDelta()));
    const __m256i zero = _mm256_setzero_si256();
    const uint32_t* const tagged = table.tagged();
    const bool patchFew = groups > 4;
    __m256i unmapped = zero;
    for (; k + 32 <= len; k += 32) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        if constexpr (Identity) {
            store32<Stream>(o + 2 * k, _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
            store32<Stream>(o + 2 * k + 32, _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
            continue;
        }
        // b - start, unsigned, at most length - 1; bytes below 0x80 never match, since the run
        // lies within 80-FF.
        const __m256i offset = _mm256_sub_epi8(b, runStart);
        const __m256i inRun = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(offset, runLast), offset), runOn);
        // 00-7F and the run as themselves, the other bytes from 80 up as 00 before the lookups.
        const __m256i others = _mm256_andnot_si256(inRun, _mm256_cmpgt_epi8(zero, b));
        __m256i lo = _mm256_andnot_si256(others, b);
        __m256i hi = zero;
        const uint32_t otherBits = static_cast<uint32_t>(_mm256_movemask_epi8(others));
        const bool patch = patchFew && std::popcount(otherBits) <= 2;  // otherwise the lookups
        if (!patch && otherBits != 0) {
            for (int g = 0; g < groups; ++g) {
                const __m256i idx = _mm256_adds_epu8(_mm256_xor_si256(b, groupBase[g]), _mm256_set1_epi8(0x70));
                lo = _mm256_or_si256(lo, _mm256_shuffle_epi8(lowBytes[g], idx));
                hi = _mm256_or_si256(hi, _mm256_shuffle_epi8(highBytes[g], idx));
            }
        }
        const __m256i u0 = _mm256_add_epi16(_mm256_unpacklo_epi8(lo, hi),
                                            _mm256_and_si256(_mm256_unpacklo_epi8(inRun, inRun), delta));
        const __m256i u1 = _mm256_add_epi16(_mm256_unpackhi_epi8(lo, hi),
                                            _mm256_and_si256(_mm256_unpackhi_epi8(inRun, inRun), delta));
        if (patch) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * k), _mm256_permute2x128_si256(u0, u1, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * k + 32), _mm256_permute2x128_si256(u0, u1, 0x31));
            const uint64_t first = otherBits, second = otherBits & (otherBits - 1);
            const size_t j0 = k + (static_cast<size_t>(std::countr_zero(first | (1ull << 32))) & 31);
            const size_t j1 = k + (static_cast<size_t>(std::countr_zero(second | (1ull << 32))) & 31);
            const uint32_t e0 = tagged[in[j0]], e1 = tagged[in[j1]];
            storeLe16(o + 2 * j0, static_cast<uint16_t>(e0));
            storeLe16(o + 2 * j1, static_cast<uint16_t>(e1));
            bad |= e0 | e1;
            continue;
        }
        unmapped = _mm256_or_si256(unmapped, _mm256_andnot_si256(_mm256_cmpeq_epi8(b, zero),
                                                                 _mm256_cmpeq_epi8(_mm256_or_si256(lo, hi), zero)));
        store32<Stream>(o + 2 * k, _mm256_permute2x128_si256(u0, u1, 0x20));
        store32<Stream>(o + 2 * k + 32, _mm256_permute2x128_si256(u0, u1, 0x31));
    }
    if constexpr (Stream) _mm_sfence();
    decodeTagged(table.tagged(), in, k, len, o, bad);
    return (bad >> 16) == 0 && _mm256_testz_si256(unmapped, unmapped);
}

template <bool Stream>
bool decodeAvx2(const UnicodeLookup& table, const uint8_t* in, size_t len, uint8_t* o) {
    if (table.isIdentity()) return decodeBlocksAvx2<true, Stream>(table, in, len, o);
    if (table.isAsciiIdentity()) return decodeBlocksAvx2<false, Stream>(table, in, len, o);
    return decodeSse2(table, in, len, o);
}

// The codes of one page of the encode view in groups of 16 units (by bits 4-7 of the low byte),
// each group that has any code kept as a register for a 16-way byte shuffle, as in the decoder.
struct PageGroups {
    __m256i codes[16];
    __m256i base[16];  // 16 g in every byte
    int count;
};

// The groups from firstGroup on of the page's row (codes are single bytes).
QX_AVX2_TARGET void loadGroups(const uint16_t* row, int firstGroup, PageGroups& page) {
    page.count = 0;
    for (int g = firstGroup; g < 16; ++g) {
        alignas(16) uint8_t codes[16];
        uint32_t any = 0;
        for (int j = 0; j < 16; ++j) {
            codes[j] = static_cast<uint8_t>(row[16 * g + j]);
            any |= codes[j];
        }
        if (any == 0) continue;
        page.codes[page.count] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(codes)));
        page.base[page.count] = _mm256_set1_epi8(static_cast<char>(16 * g));
        ++page.count;
    }
}

// The codes of the low bytes lo within a page held by loadGroups (00 outside its groups).
QX_AVX2_TARGET inline __m256i codesOf(__m256i lo, const PageGroups& page) {
    __m256i codes = _mm256_setzero_si256();
    for (int g = 0; g < page.count; ++g) {
        const __m256i idx = _mm256_adds_epu8(_mm256_xor_si256(lo, page.base[g]), _mm256_set1_epi8(0x70));
        codes = _mm256_or_si256(codes, _mm256_shuffle_epi8(page.codes[g], idx));
    }
    return codes;
}

// Blocks of 32 units, split into their low and high bytes. ISO 8859-1 keeps the low bytes (a high
// byte other than 00 is a miss), stored past the caches with Stream. Through a view that maps U+0000-U+007F to themselves, ASCII
// lanes keep their byte, and the other lanes of page 00 and of one other page are looked up by
// byte shuffles over the groups of those pages that have codes, the lookups skipped for a page
// without such lanes in the block; units of further pages are looked up one by one after the
// store. The other page follows the text as in the AVX-512 form.
template <bool Latin1, bool Stream = false>
QX_AVX2_TARGET bool encodeBlocksAvx2(const EncodeTable& table, const uint8_t* in, size_t n, uint8_t* o) {
    static_assert(Latin1 || !Stream, "the lookups rewrite bytes after the store");
    const uint16_t* const* pages = table.pages();
    PageGroups page0, pageP;
    if constexpr (!Latin1) loadGroups(pages[0], 8, page0);
    pageP.count = 0;
    __m256i p = _mm256_setzero_si256();  // the other page's index in every byte; 00 while none
    const __m256i lowByte = _mm256_set1_epi16(0x00FF);
    const __m256i zero = _mm256_setzero_si256();
    __m256i bad = zero;
    uint32_t scalarBad = 0;
    size_t k = 0;
    if constexpr (Stream) {
        k = bytesToBoundary(o, 64, n);
        scalarBad = encodeLatin1Scalar(in, k, o) ? 0 : 1;
    }
    for (; k + 32 <= n; k += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k + 32));
        const __m256i lo = _mm256_permute4x64_epi64(
            _mm256_packus_epi16(_mm256_and_si256(a, lowByte), _mm256_and_si256(b, lowByte)), 0xD8);
        const __m256i hi =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8)), 0xD8);
        if constexpr (Latin1) {
            store32<Stream>(o + k, lo);
            bad = _mm256_or_si256(bad, hi);
            continue;
        }
        const __m256i inPage0 = _mm256_cmpeq_epi8(hi, zero);
        __m256i inPageP = _mm256_andnot_si256(inPage0, _mm256_cmpeq_epi8(hi, p));
        uint32_t other = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(inPage0, inPageP)));
        if (std::popcount(other) >= 8) [[unlikely]] {
            const uint8_t page = static_cast<uint8_t>(loadLe16(in + 2 * (k + static_cast<size_t>(std::countr_zero(other)))) >> 8);
            loadGroups(pages[page], 0, pageP);
            p = _mm256_set1_epi8(static_cast<char>(page));
            inPageP = _mm256_andnot_si256(inPage0, _mm256_cmpeq_epi8(hi, p));
            other = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(inPage0, inPageP)));
        }
        const __m256i upper = _mm256_cmpgt_epi8(zero, lo);  // low byte from 80 up
        __m256i codes = _mm256_andnot_si256(upper, _mm256_and_si256(lo, inPage0));
        const __m256i upper0 = _mm256_and_si256(upper, inPage0);
        if (!_mm256_testz_si256(upper0, upper0)) codes = _mm256_or_si256(codes, _mm256_and_si256(codesOf(lo, page0), upper0));
        if (!_mm256_testz_si256(inPageP, inPageP)) codes = _mm256_or_si256(codes, _mm256_and_si256(codesOf(lo, pageP), inPageP));
        // A code of 00 in page 00 or the other page is a miss but for the unit 0000.
        const __m256i zeroUnit = _mm256_and_si256(inPage0, _mm256_cmpeq_epi8(lo, zero));
        bad = _mm256_or_si256(bad, _mm256_andnot_si256(zeroUnit, _mm256_and_si256(_mm256_or_si256(inPage0, inPageP),
                                                                                   _mm256_cmpeq_epi8(codes, zero))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + k), codes);
        for (; other != 0; other &= other - 1) {
            const size_t j = k + static_cast<size_t>(std::countr_zero(other));
            const uint32_t u = loadLe16(in + 2 * j);
            const uint32_t c = pages[u >> 8][u & 0xFF];
            o[j] = static_cast<uint8_t>(c);
            scalarBad |= c == 0 ? 1u : 0u;  // the unit is from U+0100 up
        }
    }
    if constexpr (Stream) _mm_sfence();
    uint32_t tail = 0;
    if (Latin1) {
        tail = encodeLatin1Scalar(in + 2 * k, n - k, o + k) ? 0 : 1;
    } else {
        encodePages(pages, in, k, n, o, tail);
        tail &= 0x80000000u;
    }
    return _mm256_testz_si256(bad, bad) && scalarBad == 0 && tail == 0;
}

template <bool Stream>
bool encodeAvx2(const EncodeTable& table, const uint8_t* in, size_t n, uint8_t* o) {
    if (table.isLatin1Identity()) return encodeBlocksAvx2<true, Stream>(table, in, n, o);
    if (table.isAsciiIdentity()) return encodeBlocksAvx2<false>(table, in, n, o);
    return encodeSse2(table, in, n, o);
}
#endif

// ---------------------------------------------------------------------------------------
// AVX-512 (BW for the 16-bit permutes, VBMI for the byte permutes)

#if QX_SBCS_X86
#define QX_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,bmi2,popcnt")))

enum class Lookup { Identity, Ascii, Full };

// The units of 32 bytes (widened in idx) through the whole table, held as 8 registers of 32
// entries: one two-register permute per 64 entries, chosen by bits 6 and 7 of the byte. With
// Ascii the bytes 00-7F are their own units, and only the upper 128 entries are looked up.
template <Lookup L>
QX_AVX512_TARGET inline __m512i unitsOf(__m512i idx, const __m512i t[8]) {
    if constexpr (L == Lookup::Identity) {
        (void)t;
        return idx;
    } else {
        const __mmask32 bit6 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(0x40));
        const __mmask32 bit7 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(0x80));
        const __m512i upper = _mm512_mask_blend_epi16(bit6, _mm512_permutex2var_epi16(t[4], idx, t[5]),
                                                      _mm512_permutex2var_epi16(t[6], idx, t[7]));
        const __m512i lower = L == Lookup::Ascii
                                  ? idx
                                  : _mm512_mask_blend_epi16(bit6, _mm512_permutex2var_epi16(t[0], idx, t[1]),
                                                            _mm512_permutex2var_epi16(t[2], idx, t[3]));
        return _mm512_mask_blend_epi16(bit7, lower, upper);
    }
}

// The lanes of an unmapped byte: a unit of 0 for a byte other than 00.
template <Lookup L>
QX_AVX512_TARGET inline __mmask32 unmapped(__m512i idx, __m512i units) {
    if constexpr (L == Lookup::Identity) return 0;
    return _mm512_mask_testn_epi16_mask(_mm512_test_epi16_mask(idx, idx), units, units);
}

// Up to 32 bytes (count) loaded and stored under a mask.
template <Lookup L>
QX_AVX512_TARGET inline __mmask32 decodeMasked(const uint8_t* in, size_t count, uint8_t* o, const __m512i t[8]) {
    const __mmask32 live = _bzhi_u32(~0u, static_cast<unsigned>(count));  // all 32 from 32 up
    const __m512i idx = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(live, in));
    const __m512i units = unitsOf<L>(idx, t);
    _mm512_mask_storeu_epi16(o, live, units);
    return unmapped<L>(idx, units);
}

// 64 output bytes at o, past the caches with Stream (o then on a 64-byte line).
template <bool Stream>
QX_AVX512_TARGET inline void store64(uint8_t* o, __m512i v) {
    if constexpr (Stream) _mm512_stream_si512(reinterpret_cast<__m512i*>(o), v);
    else _mm512_storeu_si512(o, v);
}

// Blocks of 64 bytes, widened to units and looked up in registers without a branch; the first
// (with Stream, up to the first output line) and the last blocks go under a mask.
template <Lookup L, bool Stream>
QX_AVX512_TARGET bool decodeBlocksAvx512(const uint16_t* table, const uint8_t* in, size_t len, uint8_t* o) {
    __m512i t[8];
    if constexpr (L != Lookup::Identity)
        for (int r = 0; r < 8; ++r) t[r] = _mm512_loadu_si512(table + 32 * r);
    __mmask32 bad = 0;
    size_t k = 0;
    if constexpr (Stream) {
        k = bytesToBoundary(o, 64, 2 * len) / 2;  // o is even
        bad |= decodeMasked<L>(in, k, o, t);
    }
    for (; k + 64 <= len; k += 64) {
        const __m512i a = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k)));
        const __m512i b = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k + 32)));
        const __m512i ua = unitsOf<L>(a, t), ub = unitsOf<L>(b, t);
        store64<Stream>(o + 2 * k, ua);
        store64<Stream>(o + 2 * k + 64, ub);
        bad |= unmapped<L>(a, ua) | unmapped<L>(b, ub);
    }
    for (; k < len; k += 32) bad |= decodeMasked<L>(in + k, len - k, o + 2 * k, t);
    if constexpr (Stream) _mm_sfence();
    return bad == 0;
}

template <bool Stream>
bool decodeAvx512(const UnicodeLookup& table, const uint8_t* in, size_t len, uint8_t* o) {
    if (table.isIdentity()) return decodeBlocksAvx512<Lookup::Identity, Stream>(table.units(), in, len, o);
    return table.isAsciiIdentity() ? decodeBlocksAvx512<Lookup::Ascii, Stream>(table.units(), in, len, o)
                                   : decodeBlocksAvx512<Lookup::Full, Stream>(table.units(), in, len, o);
}

// The indexes of the even bytes of two registers: the low bytes of 64 units.
QX_AVX512_TARGET inline __m512i evenBytes() {
    return _mm512_set_epi8(126, 124, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 96, 94, 92, 90,
                           88, 86, 84, 82, 80, 78, 76, 74, 72, 70, 68, 66, 64, 62, 60, 58, 56, 54, 52, 50, 48, 46, 44,
                           42, 40, 38, 36, 34, 32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
}

// The 256 codes of one page as bytes, in 4 registers (the view's codes are single bytes).
QX_AVX512_TARGET inline void loadPage(const uint16_t* row, __m512i t[4]) {
    const __m512i even = evenBytes();
    for (int r = 0; r < 4; ++r)
        t[r] = _mm512_permutex2var_epi8(_mm512_loadu_si512(row + 64 * r), even, _mm512_loadu_si512(row + 64 * r + 32));
}

// The codes of the low bytes lo within a page held by loadPage.
QX_AVX512_TARGET inline __m512i codesOf(__m512i lo, const __m512i t[4]) {
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(lo), _mm512_permutex2var_epi8(t[0], lo, t[1]),
                                  _mm512_permutex2var_epi8(t[2], lo, t[3]));
}

// What the encoder carries from block to block. The units of page 00 (ASCII, Latin-1) and of one
// other page (the letters of 1251 in page 04, the punctuation of 1252 in page 20) are looked up
// in registers; the units of further pages one by one. The other page is the one of the first
// unit outside both in a block that has several of them, so that it follows the text.
struct EncodeState {
    const uint16_t* const* pages;
    __m512i page0[4];
    __m512i pageP[4];
    __m512i p;  // the other page's index in every byte; 00 while there is none
    __mmask64 bad;
    uint32_t scalarBad;
};

// Up to 64 units (count) from in to o: a whole block stored past the caches with Stream (unless
// units of further pages are to be rewritten after the store), a shorter one loaded and stored
// under a mask.
template <bool Stream>
QX_AVX512_TARGET inline void encodeBlock(EncodeState& s, const uint8_t* in, size_t count, uint8_t* o) {
    __m512i a, b;
    __mmask64 live = ~__mmask64{0};
    if (count == 64) {
        a = _mm512_loadu_si512(in);
        b = _mm512_loadu_si512(in + 64);
    } else {
        live = _bzhi_u64(~0ull, static_cast<unsigned>(count));
        a = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(live), in);
        b = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(live >> 32), in + 64);
    }
    const __m512i even = evenBytes();
    const __m512i lo = _mm512_permutex2var_epi8(a, even, b);
    const __m512i hi = _mm512_permutex2var_epi8(a, _mm512_add_epi8(even, _mm512_set1_epi8(1)), b);
    const __mmask64 inPage0 = _mm512_testn_epi8_mask(hi, hi);
    __mmask64 inPageP = _mm512_mask_cmpeq_epi8_mask(~inPage0, hi, s.p);
    __mmask64 other = ~(inPage0 | inPageP) & live;
    if (std::popcount(other) >= 4) [[unlikely]] {
        const size_t first = static_cast<size_t>(std::countr_zero(other));
        const uint8_t page = static_cast<uint8_t>(loadLe16(in + 2 * first) >> 8);
        loadPage(s.pages[page], s.pageP);
        s.p = _mm512_set1_epi8(static_cast<char>(page));
        inPageP = _mm512_mask_cmpeq_epi8_mask(~inPage0, hi, s.p);
        other = ~(inPage0 | inPageP) & live;
    }
    const __m512i codes = _mm512_mask_blend_epi8(inPage0, codesOf(lo, s.pageP), codesOf(lo, s.page0));
    // A code of 00 is a miss but for the unit 0000 (a lane of page 00 with a low byte of 00).
    const __mmask64 zeroUnit = _mm512_mask_testn_epi8_mask(inPage0, lo, lo);
    s.bad |= _mm512_mask_testn_epi8_mask((inPage0 | inPageP) & live & ~zeroUnit, codes, codes);
    if (count != 64) _mm512_mask_storeu_epi8(o, live, codes);
    else if (other == 0) store64<Stream>(o, codes);
    else _mm512_storeu_si512(o, codes);
    for (; other != 0; other &= other - 1) {
        const size_t j = static_cast<size_t>(std::countr_zero(other));
        const uint32_t u = loadLe16(in + 2 * j);
        const uint32_t c = s.pages[u >> 8][u & 0xFF];
        o[j] = static_cast<uint8_t>(c);
        s.scalarBad |= c == 0 ? 1u : 0u;  // the unit is from U+0100 up
    }
}

// Blocks of 64 units; with Stream the first block goes up to the first output line.
template <bool Stream>
QX_AVX512_TARGET bool encodeBlocksAvx512(const EncodeTable& table, const uint8_t* in, size_t n, uint8_t* o) {
    EncodeState s;
    s.pages = table.pages();
    loadPage(s.pages[0], s.page0);
    for (__m512i& r : s.pageP) r = _mm512_setzero_si512();
    s.p = _mm512_setzero_si512();
    s.bad = 0;
    s.scalarBad = 0;
    size_t k = 0;
    if constexpr (Stream) {
        k = bytesToBoundary(o, 64, n);
        if (k != 0) encodeBlock<false>(s, in, k, o);
    }
    for (; k + 64 <= n; k += 64) encodeBlock<Stream>(s, in + 2 * k, 64, o + k);
    if (k < n) encodeBlock<false>(s, in + 2 * k, n - k, o + k);
    if constexpr (Stream) _mm_sfence();
    return s.bad == 0 && s.scalarBad == 0;
}

// The low bytes of 64 units at p (on a 64-byte line when Aligned), by one byte permute; their
// units ORed into seen.
template <bool Aligned>
QX_AVX512_TARGET inline __m512i lowBytes64(const uint8_t* p, __m512i& seen) {
    const __m512i a = Aligned ? _mm512_load_si512(p) : _mm512_loadu_si512(p);
    const __m512i b = Aligned ? _mm512_load_si512(p + 64) : _mm512_loadu_si512(p + 64);
    seen = _mm512_or_si512(seen, _mm512_or_si512(a, b));
    return _mm512_permutex2var_epi8(a, evenBytes(), b);
}

// ISO 8859-1: blocks of 64 units narrowed to their low bytes, the units collected for the miss
// test. With Stream both sides are kept on whole lines although the input moves twice as fast as
// the output: the input is read from a 64-byte line on (the units before it one by one), so that
// no load spans two lines, and each output line is put together from the ends of two blocks by
// one byte permute and stored past the caches whole; the partial lines at either end of the
// output are stored under a mask, within the caches.
template <bool Stream>
QX_AVX512_TARGET bool encodeLatin1Avx512(const uint8_t* in, size_t n, uint8_t* o) {
    bool clean = true;
    size_t k = 0;
    __m512i seen = _mm512_setzero_si512();
    if constexpr (Stream) {
        if ((reinterpret_cast<uintptr_t>(in) & 1) == 0) {
            k = bytesToBoundary(in, 64, 2 * n) / 2;
            clean = encodeLatin1Scalar(in, k, o);
        }
        if (k + 128 <= n && (reinterpret_cast<uintptr_t>(in + 2 * k) & 63) == 0) {
            // Block j goes to o + k + 64 j, s bytes past a line; line j (from j = 1) takes the last
            // s bytes of block j - 1 and the first 64 - s of block j.
            const size_t s = reinterpret_cast<uintptr_t>(o + k) & 63;
            uint8_t* const line = o + k - s;
            const __m512i join = _mm512_add_epi8(
                _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43,
                                42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21,
                                20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                _mm512_set1_epi8(static_cast<char>(64 - s)));
            __m512i prev = lowBytes64<true>(in + 2 * k, seen);
            _mm512_mask_storeu_epi8(o + k, ~__mmask64{0} >> s, prev);
            size_t j = 1;
            for (; k + 64 * (j + 1) <= n; ++j) {
                const __m512i cur = lowBytes64<true>(in + 2 * (k + 64 * j), seen);
                _mm512_stream_si512(reinterpret_cast<__m512i*>(line + 64 * j), _mm512_permutex2var_epi8(prev, join, cur));
                prev = cur;
            }
            _mm_sfence();
            // The last s bytes of the last block begin line j.
            if (s != 0)
                _mm512_mask_storeu_epi8(line + 64 * j, ~__mmask64{0} >> (64 - s), _mm512_permutex2var_epi8(prev, join, prev));
            k += 64 * j;
        }
    }
    for (; k + 64 <= n; k += 64) _mm512_storeu_si512(o + k, lowBytes64<false>(in + 2 * k, seen));
    clean = encodeLatin1Scalar(in + 2 * k, n - k, o + k) && clean;
    return clean && _mm512_test_epi16_mask(seen, _mm512_set1_epi16(static_cast<short>(0xFF00))) == 0;
}

template <bool Stream>
bool encodeAvx512(const EncodeTable& table, const uint8_t* in, size_t n, uint8_t* o) {
    return table.isLatin1Identity() ? encodeLatin1Avx512<Stream>(in, n, o) : encodeBlocksAvx512<Stream>(table, in, n, o);
}

// UTF-8 to one byte a character, 64 bytes a block. A block of ASCII and two-byte sequences of
// U+0080-U+00FF alone (leads C2 and C3: the accented letters of Latin text) is done without a
// branch per character: each lead's position takes the low byte of its character (two bits of
// the lead, six of the trail) or, but for ISO 8859-1, that byte's code from the upper half of
// page 00 held in two registers, and the trail positions are squeezed out (VBMI2). A lead in
// the last position is left for the next block. Any other block goes as in the SSE2 form.
#define QX_AVX512_VBMI2_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

QX_AVX512_VBMI2_TARGET bool fromUtf8Avx512(const EncodeTable& table, const uint8_t* in, size_t len, uint8_t* o,
                                           size_t& written) {
    const uint16_t* const* pages = table.pages();
    size_t i = 0, k = 0;
    if (keepsAscii(table)) {
        const bool latin1 = table.isLatin1Identity();
        alignas(64) uint8_t upper[128];
        for (int j = 0; j < 128; ++j) upper[j] = static_cast<uint8_t>(pages[0][0x80 + j]);
        const __m512i upperLo = _mm512_load_si512(upper);
        const __m512i upperHi = _mm512_load_si512(upper + 64);
        const __m512i trailEnd = _mm512_set1_epi8(static_cast<char>(0xC0));
        const __m512i leadBits = _mm512_set1_epi8(static_cast<char>(0xFE));
        const __m512i leadC2 = _mm512_set1_epi8(static_cast<char>(0xC2));
        const __m512i two = _mm512_set1_epi8(0x03);
        const __m512i six = _mm512_set1_epi8(0x3F);
        // The block and the bytes one on are both read: 65 bytes.
        while (len - i >= 65) {
            const __m512i v = _mm512_loadu_si512(in + i);
            const __mmask64 high = _mm512_movepi8_mask(v);
            if (high == 0) {
                _mm512_storeu_si512(o + k, v);
                i += 64;
                k += 64;
                continue;
            }
            const __mmask64 trails = _mm512_mask_cmplt_epu8_mask(high, v, trailEnd);
            const __mmask64 leads = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, leadBits), leadC2);
            const __mmask64 lastLead = leads >> 63;
            const __mmask64 inBlock = ~(lastLead << 63);  // a lead in the last position waits
            if (((leads | trails) & inBlock) == (high & inBlock) && ((leads << 1) == trails)) {
                const __m512i next = _mm512_loadu_si512(in + i + 1);
                const __m512i low = _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(v, two), 6),
                                                    _mm512_and_si512(next, six));
                const __mmask64 taken = leads & inBlock;
                __m512i codes = low;
                if (!latin1) {
                    codes = _mm512_permutex2var_epi8(upperLo, low, upperHi);
                    if (_mm512_mask_testn_epi8_mask(taken, codes, codes) != 0) return false;  // no code
                }
                const __mmask64 kept = ~trails & inBlock;
                _mm512_storeu_si512(o + k, _mm512_maskz_compress_epi8(kept, _mm512_mask_blend_epi8(taken, v, codes)));
                i += 64 - static_cast<size_t>(lastLead);
                k += static_cast<size_t>(std::popcount(kept));
                continue;
            }
            _mm512_storeu_si512(o + k, v);
            if (!takeAfterAscii(pages, high, in, i, len, o, k)) return false;
        }
    }
    return fromUtf8Rest(pages, in, i, len, o, k, written);
}
#endif

SingleByteKernels::Level detect() {
#if QX_SBCS_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
        return SingleByteKernels::Level::Avx512;
    if (__builtin_cpu_supports("avx2")) return SingleByteKernels::Level::Avx2;
#endif
    return QX_USE_SSE2 ? SingleByteKernels::Level::Sse2 : SingleByteKernels::Level::Scalar;
}

// A level that does not run here runs as the best one that does.
SingleByteKernels::Level usable(SingleByteKernels::Level level) {
    return SingleByteKernels::runs(level) ? level : SingleByteKernels::best();
}

}  // namespace

SingleByteKernels::Level SingleByteKernels::best() {
    static const Level chosen = detect();
    return chosen;
}

bool SingleByteKernels::runs(Level level) {
    return static_cast<uint8_t>(level) <= static_cast<uint8_t>(best());
}

const char* SingleByteKernels::name(Level level) {
    switch (level) {
        case Level::Scalar: return "scalar";
        case Level::Sse2: return "sse2";
        case Level::Avx2: return "avx2";
        case Level::Avx512: return "avx512";
    }
    return "?";
}

bool SingleByteKernels::decode(Level level, const UnicodeLookup& table, const uint8_t* in, size_t len, uint8_t* out,
                               bool bypassCache) {
    (void)bypassCache;
    switch (usable(level)) {
#if QX_SBCS_X86
        case Level::Avx512:
            return bypassCache && (reinterpret_cast<uintptr_t>(out) & 1) == 0 ? decodeAvx512<true>(table, in, len, out)
                                                                              : decodeAvx512<false>(table, in, len, out);
        case Level::Avx2:
            return bypassCache && (reinterpret_cast<uintptr_t>(out) & 1) == 0 ? decodeAvx2<true>(table, in, len, out)
                                                                              : decodeAvx2<false>(table, in, len, out);
#endif
#if QX_USE_SSE2
        case Level::Sse2: return decodeSse2(table, in, len, out);
#endif
        default: return decodeScalar(table, in, len, out);
    }
}

bool SingleByteKernels::fromUtf8(Level level, const EncodeTable& table, const uint8_t* in, size_t len, uint8_t* out,
                                 size_t& written) {
    written = 0;
    switch (usable(level)) {
#if QX_SBCS_X86
        case Level::Avx512: {
            static const bool vbmi2 = __builtin_cpu_supports("avx512vbmi2");
            if (vbmi2) return fromUtf8Avx512(table, in, len, out, written);
            return fromUtf8Sse2(table, in, len, out, written);
        }
#endif
#if QX_USE_SSE2
        // The AVX2 level runs the SSE2 form: the ASCII runs of Latin text are mostly shorter
        // than its 32-byte blocks.
        case Level::Avx2:
        case Level::Sse2: return fromUtf8Sse2(table, in, len, out, written);
#endif
        default: return fromUtf8Scalar(table, in, len, out, written);
    }
}

bool SingleByteKernels::encodes(const EncodeTable& table) {
    return table.hasView() && (table.isLatin1Identity() || table.singleBytesOnly());
}

bool SingleByteKernels::encode(Level level, const EncodeTable& table, const uint8_t* in, size_t units, uint8_t* out,
                               bool bypassCache) {
    (void)bypassCache;
    switch (usable(level)) {
#if QX_SBCS_X86
        case Level::Avx512:
            return bypassCache ? encodeAvx512<true>(table, in, units, out) : encodeAvx512<false>(table, in, units, out);
        case Level::Avx2:
            return bypassCache ? encodeAvx2<true>(table, in, units, out) : encodeAvx2<false>(table, in, units, out);
#endif
#if QX_USE_SSE2
        case Level::Sse2: return encodeSse2(table, in, units, out);
#endif
        default: return encodeScalar(table, in, units, out);
    }
}

}  // namespace quidlex
