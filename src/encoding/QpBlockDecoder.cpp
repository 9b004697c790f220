#include "encoding/QpBlockDecoder.h"

#include <array>
#include <atomic>

#include "text/Simd.h"

#if QX_USE_SSE2 && defined(__x86_64__)
#include <immintrin.h>
#define QX_QP_KERNEL 1
#else
#define QX_QP_KERNEL 0
#endif

namespace quidlex {

#if QX_QP_KERNEL

namespace {

// Per 8-bit mask of the bytes kept from eight, the shuffle that moves them to the front, in
// order (the eight byte indices of a 64-bit value, lowest first; the rest are 0).
constexpr std::array<uint64_t, 256> makeCompactShuffles() {
    std::array<uint64_t, 256> t{};
    for (uint32_t m = 0; m < 256; ++m) {
        uint64_t v = 0;
        uint32_t n = 0;
        for (uint32_t b = 0; b < 8; ++b) {
            if (m & (1u << b)) v |= uint64_t{b} << (8 * n++);
        }
        t[m] = v;
    }
    return t;
}

constexpr std::array<uint64_t, 256> kCompactShuffles = makeCompactShuffles();

// The value of each byte taken as a hex digit (either case), and where it is one.
__attribute__((target("ssse3,popcnt"))) inline __m128i hexDigits(__m128i x, __m128i& valid) {
    const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
    valid = _mm_or_si128(digit, letter);
    return _mm_or_si128(_mm_and_si128(digit, d), _mm_and_si128(letter, _mm_add_epi8(l, _mm_set1_epi8(10))));
}

// Bytes the 64-byte kernel must see from a block's start.
constexpr uint32_t kWideLookahead = 67;

// What the vector code finds in a block, bit k for the block's byte k.
struct BlockMasks {
    uint64_t equalSigns;     // "="
    uint64_t escapes;        // "=" and two hex digits, not the sign-extended form
    uint64_t softCrLf;       // "=" CR LF
    uint64_t softLf;         // "=" LF
    uint64_t lineFeeds;      // LF
    uint64_t plainEnds;      // LF after a CR that follows anything but a blank or another CR
    uint64_t afterEquals;    // LF right after "="
    uint64_t bareEnds;       // LF after anything but a blank, CR or "="
};

// How a block is taken: the bytes it keeps (compacted in order), its marks, its bare LFs.
struct BlockPlan {
    uint64_t kept;
    uint64_t escapes;
    uint64_t softBreaks;
    uint64_t lineEnds;  // LFs with nothing to trim before them: each is written as CR LF
};

// Plans a block of `width` bytes; false when it holds another "=" or an LF that needs
// trimming. An escape keeps its "=" position for the decoded byte and drops its digits, a
// soft break drops itself, a bare LF is dropped (its CR LF is written between the compacted
// runs), and so are the bytes at the block's start that an escape or soft break of the block
// before took (carry, bit 0 the first byte); carry becomes the carry into the next block.
inline bool planBlock(const BlockMasks& m, uint32_t width, uint64_t& carry, BlockPlan& plan) {
    const uint64_t other = (m.equalSigns & ~(m.escapes | m.softCrLf | m.softLf)) |
                           (m.lineFeeds & ~(m.plainEnds | m.afterEquals | m.bareEnds));
    if (other != 0) return false;
    const uint64_t drop = carry | m.escapes << 1 | m.escapes << 2 | m.softCrLf | m.softCrLf << 1 | m.softCrLf << 2 |
                          m.softLf | m.softLf << 1 | m.bareEnds;
    // A three-byte mark on the last byte takes the next block's first two bytes, one on the
    // byte before its first; "=" LF on the last byte its first.
    const uint64_t long3 = m.escapes | m.softCrLf;
    carry = ((long3 >> (width - 2)) & 1u) | ((long3 >> (width - 1)) * 3u) | ((m.softLf >> (width - 1)) & 1u);
    plan.kept = width == 64 ? ~drop : ~drop & ((uint64_t{1} << width) - 1u);
    plan.escapes = m.escapes;
    plan.softBreaks = m.softCrLf | m.softLf;
    plan.lineEnds = m.bareEnds;
    return true;
}

// The kept bytes of the next run of a block with bare LFs: those up to its first bare LF,
// which is then taken off (lineEnds and kept lose that run); none when lineEnds is 0.
inline uint64_t nextRun(uint64_t& lineEnds, uint64_t& kept) {
    const uint64_t upTo = (lineEnds ^ (lineEnds - 1u)) & (0u - static_cast<uint64_t>(lineEnds != 0));
    const uint64_t run = kept & upTo;
    kept &= ~upTo;
    lineEnds &= lineEnds - 1u;
    return run;
}

// Lines a block of short lines takes without a branch on their number; more go in a loop.
constexpr int kUnrolledLines = 3;

inline uint8_t* putCrLf(uint8_t* o) {
    o[0] = '\r';
    o[1] = '\n';
    return o + 2;
}

// Moves past a block whose last run (kept, the bytes after its last bare LF) is compacted at
// c.o: the output by that run, the input by the block, and the line state: keep just after the
// last escape's byte, keep and lineStart where the next line starts after a soft break or a
// bare LF.
__attribute__((target("popcnt"))) inline void advance(QpBlockDecoder::State& c, const BlockPlan& plan, uint64_t kept,
                                                      uint32_t width) {
    if (plan.lineEnds != 0) {
        c.keep = c.o;
        c.lineStart = c.o;
    }
    // Only the marks after the last bare LF count.
    const uint64_t before = plan.lineEnds == 0 ? 0 : ~uint64_t{0} >> __builtin_clzll(plan.lineEnds);
    const uint64_t escapes = plan.escapes & ~before;
    const uint64_t softBreaks = plan.softBreaks & ~before;
    const uint64_t marks = escapes | softBreaks;
    const uint32_t last = 63u - static_cast<uint32_t>(__builtin_clzll(marks | 1u));
    uint8_t* const after = c.o + __builtin_popcountll(kept & ((uint64_t{1} << last) - 1u)) + ((escapes >> last) & 1u);
    c.keep = marks != 0 ? after : c.keep;
    c.lineStart = ((softBreaks >> last) & 1u) != 0 ? after : c.lineStart;
    c.o += __builtin_popcountll(kept);
    c.i += width;
}

// Hands the state back past the bytes the last block's carry took.
__attribute__((target("popcnt"))) inline void leave(QpBlockDecoder::State& st, QpBlockDecoder::State c, uint64_t carry) {
    c.i += static_cast<uint32_t>(__builtin_popcountll(carry));
    st = c;
}

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Writes the kept bytes of a 16-byte block at o, in order (and up to 16 bytes in all).
__attribute__((target("ssse3,popcnt"))) inline void compact16(uint8_t* o, __m128i bytes, uint32_t kept) {
    const uint32_t keptLow = kept & 0xFF;
    const __m128i shuffle = _mm_set_epi64x(static_cast<long long>(kCompactShuffles[kept >> 8] + 0x0808080808080808ull),
                                           static_cast<long long>(kCompactShuffles[keptLow]));
    const __m128i packed = _mm_shuffle_epi8(bytes, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + __builtin_popcount(keptLow)), _mm_unpackhi_epi64(packed, packed));
}

// Writes the kept bytes of a 16-byte block, run by run with CR LF for each bare LF, and moves
// past the block.
__attribute__((target("ssse3,popcnt"))) inline void writeLines16(QpBlockDecoder::State& c, __m128i bytes,
                                                                 const BlockPlan& plan) {
    uint64_t kept = plan.kept;
    for (uint64_t ends = plan.lineEnds; ends != 0;) {
        const uint64_t run = nextRun(ends, kept);
        compact16(c.o, bytes, static_cast<uint32_t>(run));
        c.o = putCrLf(c.o + __builtin_popcountll(run));
    }
    compact16(c.o, bytes, static_cast<uint32_t>(kept));
    advance(c, plan, kept, 16);
}

__attribute__((target("ssse3,popcnt"))) void decodeBlocksSsse3(const uint8_t* p, uint32_t count,
                                                                 QpBlockDecoder::State& st) {
    QpBlockDecoder::State c = st;
    // The bytes at the start of this block that an escape or soft break of the one before
    // took (bit 0 the first byte).
    uint64_t carry = 0;
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lowerF = _mm_set1_epi8('f');
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i lowNibble = _mm_set1_epi8(0x0F);
    while (count - c.i >= QpBlockDecoder::kLookahead) {
        const uint8_t* b = p + c.i;
        const __m128i v = load(b);
        const __m128i v1 = load(b + 1);
        const __m128i v2 = load(b + 2);
        const __m128i v3 = load(b + 3);
        const __m128i before1 = load(b - 1);
        const __m128i before2 = load(b - 2);

        // An LF after a CR that follows anything but a blank or another CR ends a line with
        // nothing to trim: the bytes are copied as they are.
        const __m128i lf = _mm_cmpeq_epi8(v, lineFeed);
        const __m128i trimmable = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(before2, space), _mm_cmpeq_epi8(before2, tab)), _mm_cmpeq_epi8(before2, carriageReturn));
        const __m128i cr1 = _mm_cmpeq_epi8(before1, carriageReturn);
        const __m128i eq = _mm_cmpeq_epi8(v, equals);
        BlockMasks m;
        m.equalSigns = static_cast<uint32_t>(_mm_movemask_epi8(eq));
        m.lineFeeds = static_cast<uint32_t>(_mm_movemask_epi8(lf));
        m.plainEnds = static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(trimmable, _mm_and_si128(lf, cr1))));
        if ((m.equalSigns | (m.lineFeeds & ~m.plainEnds) | carry) == 0) {
            // Nothing but bytes copied as they are (most blocks of text with CR LF lines).
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c.o), v);
            c.o += 16;
            c.i += 16;
            continue;
        }
        if ((m.equalSigns | carry) == 0) {
            // No "=": lines that end in LF alone (text kept with LF line breaks).
            BlockPlan plan{};
            m.escapes = m.softCrLf = m.softLf = m.afterEquals = 0;
            m.bareEnds = static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(before1, space), _mm_cmpeq_epi8(before1, tab)), cr1), lf)));
            if (!planBlock(m, 16, carry, plan)) break;
            writeLines16(c, v, plan);
            continue;
        }
        __m128i hiValid, loValid;
        const __m128i hi = hexDigits(v1, hiValid);
        const __m128i lo = hexDigits(v2, loValid);
        // "=FF" with an "F" after it may be the sign-extended form "=FFFFFFXY": not decided here.
        const __m128i f1 = _mm_cmpeq_epi8(_mm_or_si128(v1, caseBit), lowerF);
        const __m128i f2 = _mm_cmpeq_epi8(_mm_or_si128(v2, caseBit), lowerF);
        const __m128i f3 = _mm_cmpeq_epi8(_mm_or_si128(v3, caseBit), lowerF);
        const __m128i longForm = _mm_and_si128(_mm_and_si128(f1, f2), f3);
        const __m128i escape = _mm_andnot_si128(longForm, _mm_and_si128(eq, _mm_and_si128(hiValid, loValid)));
        m.escapes = static_cast<uint32_t>(_mm_movemask_epi8(escape));
        m.softCrLf = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(eq, _mm_and_si128(_mm_cmpeq_epi8(v1, carriageReturn), _mm_cmpeq_epi8(v2, lineFeed)))));
        m.softLf = m.afterEquals = m.bareEnds = 0;
        if ((m.lineFeeds & ~m.plainEnds) != 0) {
            // Other LFs: "=" LF soft breaks and lines that end in LF alone (text from files).
            const __m128i eq1 = _mm_cmpeq_epi8(before1, equals);
            const __m128i bare = _mm_andnot_si128(
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(before1, space), _mm_cmpeq_epi8(before1, tab)), _mm_or_si128(cr1, eq1)),
                lf);
            m.softLf = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(eq, _mm_cmpeq_epi8(v1, lineFeed))));
            m.afterEquals = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(lf, eq1)));
            m.bareEnds = static_cast<uint32_t>(_mm_movemask_epi8(bare));
        }
        // Any other "=" or LF: the block is the caller's. (The bytes the carry covers are hex
        // digits, or the CR LF or LF of a soft break, which count as covered.)
        BlockPlan plan;
        if (!planBlock(m, 16, carry, plan)) break;

        const __m128i decoded = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(hi, lowNibble), 4), _mm_and_si128(lo, lowNibble));
        const __m128i bytes = _mm_or_si128(_mm_and_si128(escape, decoded), _mm_andnot_si128(escape, v));
        writeLines16(c, bytes, plan);
    }
    leave(st, c, carry);
}

#define QX_QP_AVX2 "avx2,popcnt"

// hexDigits on 32 bytes.
__attribute__((target(QX_QP_AVX2))) inline __m256i hexDigits32(__m256i x, __m256i& valid) {
    const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i l = _mm256_sub_epi8(_mm256_or_si256(x, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i letter = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
    valid = _mm256_or_si256(digit, letter);
    return _mm256_or_si256(_mm256_and_si256(digit, d), _mm256_and_si256(letter, _mm256_add_epi8(l, _mm256_set1_epi8(10))));
}

__attribute__((target(QX_QP_AVX2))) inline __m256i load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Writes the kept bytes of a 32-byte block at o, in order (the shuffle works in each 16-byte
// lane, so as four runs of eight).
__attribute__((target(QX_QP_AVX2))) inline void compact32(uint8_t* o, __m256i bytes, uint32_t kept) {
    const uint32_t k0 = kept & 0xFF, k1 = (kept >> 8) & 0xFF, k2 = (kept >> 16) & 0xFF;
    const __m256i shuffle = _mm256_set_epi64x(static_cast<long long>(kCompactShuffles[kept >> 24] + 0x0808080808080808ull),
                                              static_cast<long long>(kCompactShuffles[k2]),
                                              static_cast<long long>(kCompactShuffles[k1] + 0x0808080808080808ull),
                                              static_cast<long long>(kCompactShuffles[k0]));
    const __m256i packed = _mm256_shuffle_epi8(bytes, shuffle);
    const __m128i low = _mm256_castsi256_si128(packed);
    const __m128i high = _mm256_extracti128_si256(packed, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), low);
    o += __builtin_popcount(k0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(low, low));
    o += __builtin_popcount(k1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), high);
    o += __builtin_popcount(k2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(high, high));
}

// writeLines16 for a 32-byte block.
__attribute__((target(QX_QP_AVX2))) inline void writeLines32(QpBlockDecoder::State& c, __m256i bytes,
                                                            const BlockPlan& plan) {
    uint64_t kept = plan.kept;
    for (uint64_t ends = plan.lineEnds; ends != 0;) {
        const uint64_t run = nextRun(ends, kept);
        compact32(c.o, bytes, static_cast<uint32_t>(run));
        c.o = putCrLf(c.o + __builtin_popcountll(run));
    }
    compact32(c.o, bytes, static_cast<uint32_t>(kept));
    advance(c, plan, kept, 32);
}

// Bytes the 32-byte kernel must see from a block's start.
constexpr uint32_t kAvx2Lookahead = 35;

// The rules of decodeBlocksSsse3, 32 bytes a step: the shuffle works in each 16-byte lane, so
// the block is compacted as four runs of eight. What is left near a block that does not
// qualify goes through the 16-byte kernel.
__attribute__((target(QX_QP_AVX2))) void decodeBlocksAvx2(const uint8_t* p, uint32_t count, QpBlockDecoder::State& st) {
    QpBlockDecoder::State c = st;
    uint64_t carry = 0;
    const __m256i equals = _mm256_set1_epi8('=');
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i tab = _mm256_set1_epi8('\t');
    const __m256i lowerF = _mm256_set1_epi8('f');
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i lowNibble = _mm256_set1_epi8(0x0F);
    while (count - c.i >= kAvx2Lookahead) {
        const uint8_t* b = p + c.i;
        const __m256i v = load32(b);
        const __m256i before1 = load32(b - 1);
        const __m256i before2 = load32(b - 2);
        const __m256i lf = _mm256_cmpeq_epi8(v, lineFeed);
        const __m256i trimmable = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(before2, space), _mm256_cmpeq_epi8(before2, tab)),
            _mm256_cmpeq_epi8(before2, carriageReturn));
        const __m256i cr1 = _mm256_cmpeq_epi8(before1, carriageReturn);
        const __m256i eq = _mm256_cmpeq_epi8(v, equals);
        BlockMasks m;
        m.equalSigns = static_cast<uint32_t>(_mm256_movemask_epi8(eq));
        m.lineFeeds = static_cast<uint32_t>(_mm256_movemask_epi8(lf));
        m.plainEnds = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(trimmable, _mm256_and_si256(lf, cr1))));
        if ((m.equalSigns | (m.lineFeeds & ~m.plainEnds) | carry) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(c.o), v);
            c.o += 32;
            c.i += 32;
            continue;
        }
        if ((m.equalSigns | carry) == 0) {
            BlockPlan plan{};
            m.escapes = m.softCrLf = m.softLf = m.afterEquals = 0;
            m.bareEnds = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(
                _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(before1, space), _mm256_cmpeq_epi8(before1, tab)), cr1),
                lf)));
            if (!planBlock(m, 32, carry, plan)) break;
            writeLines32(c, v, plan);
            continue;
        }
        const __m256i v1 = load32(b + 1);
        const __m256i v2 = load32(b + 2);
        const __m256i v3 = load32(b + 3);
        __m256i hiValid, loValid;
        const __m256i hi = hexDigits32(v1, hiValid);
        const __m256i lo = hexDigits32(v2, loValid);
        const __m256i longForm = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v1, caseBit), lowerF),
                             _mm256_cmpeq_epi8(_mm256_or_si256(v2, caseBit), lowerF)),
            _mm256_cmpeq_epi8(_mm256_or_si256(v3, caseBit), lowerF));
        const __m256i escape = _mm256_andnot_si256(longForm, _mm256_and_si256(eq, _mm256_and_si256(hiValid, loValid)));
        m.escapes = static_cast<uint32_t>(_mm256_movemask_epi8(escape));
        m.softCrLf = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
            eq, _mm256_and_si256(_mm256_cmpeq_epi8(v1, carriageReturn), _mm256_cmpeq_epi8(v2, lineFeed)))));
        m.softLf = m.afterEquals = m.bareEnds = 0;
        if ((m.lineFeeds & ~m.plainEnds) != 0) {
            const __m256i eq1 = _mm256_cmpeq_epi8(before1, equals);
            const __m256i bare = _mm256_andnot_si256(
                _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(before1, space), _mm256_cmpeq_epi8(before1, tab)),
                                _mm256_or_si256(cr1, eq1)),
                lf);
            m.softLf = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(eq, _mm256_cmpeq_epi8(v1, lineFeed))));
            m.afterEquals = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(lf, eq1)));
            m.bareEnds = static_cast<uint32_t>(_mm256_movemask_epi8(bare));
        }
        BlockPlan plan;
        if (!planBlock(m, 32, carry, plan)) break;

        const __m256i decoded = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(hi, lowNibble), 4),
                                                _mm256_and_si256(lo, lowNibble));
        const __m256i bytes = _mm256_blendv_epi8(v, decoded, escape);
        writeLines32(c, bytes, plan);
    }
    leave(st, c, carry);
    decodeBlocksSsse3(p, count, st);
}

// Per ASCII byte, its value as a hex digit (either case), 0xFF for the rest.
struct HexTable {
    alignas(64) uint8_t v[128];
};

constexpr HexTable makeHexTable() {
    HexTable t{};
    for (uint32_t c = 0; c < 128; ++c) {
        t.v[c] = c >= '0' && c <= '9'   ? static_cast<uint8_t>(c - '0')
                 : c >= 'A' && c <= 'F' ? static_cast<uint8_t>(c - 'A' + 10)
                 : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
                                        : 0xFF;
    }
    return t;
}

constexpr HexTable kHexTable = makeHexTable();

#define QX_QP_AVX512 "avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt"

// Each byte's hex-digit value, or a value above 15 for a byte that is none (bytes from 0x80
// keep their top bit).
__attribute__((target(QX_QP_AVX512))) inline __m512i hexDigits64(__m512i x, __m512i low, __m512i high) {
    return _mm512_or_si512(_mm512_permutex2var_epi8(low, x, high), _mm512_and_si512(x, _mm512_set1_epi8(static_cast<char>(0x80))));
}

// Writes the kept bytes of a 64-byte block, run by run with CR LF for each bare LF, and moves
// past the block.
__attribute__((target(QX_QP_AVX512))) inline void writeLines64(QpBlockDecoder::State& c, __m512i bytes,
                                                              const BlockPlan& plan) {
    uint64_t kept = plan.kept;
    if (plan.lineEnds != 0) {
        uint64_t ends = plan.lineEnds;
        for (int line = 0; line < kUnrolledLines; ++line) {
            const bool present = ends != 0;
            const uint64_t run = nextRun(ends, kept);
            _mm512_storeu_si512(c.o, _mm512_maskz_compress_epi8(_cvtu64_mask64(run), bytes));
            c.o += __builtin_popcountll(run);
            putCrLf(c.o);  // written over by what follows when there was no line
            c.o += 2 * present;
        }
        while (ends != 0) {
            const uint64_t run = nextRun(ends, kept);
            _mm512_storeu_si512(c.o, _mm512_maskz_compress_epi8(_cvtu64_mask64(run), bytes));
            c.o = putCrLf(c.o + __builtin_popcountll(run));
        }
    }
    _mm512_storeu_si512(c.o, _mm512_maskz_compress_epi8(_cvtu64_mask64(kept), bytes));
    advance(c, plan, kept, 64);
}

// The same rules as decodeBlocksSsse3, 64 bytes a step: the masks are compared straight into
// mask registers and the block is compacted by one compress. What is left near a block that
// does not qualify goes through the 16-byte kernel.
__attribute__((target(QX_QP_AVX512))) void decodeBlocksAvx512(const uint8_t* p, uint32_t count,
                                                              QpBlockDecoder::State& st) {
    QpBlockDecoder::State c = st;
    uint64_t carry = 0;
    const __m512i hexLow = _mm512_load_si512(kHexTable.v);
    const __m512i hexHigh = _mm512_load_si512(kHexTable.v + 64);
    const __m512i equals = _mm512_set1_epi8('=');
    const __m512i lineFeed = _mm512_set1_epi8('\n');
    const __m512i carriageReturn = _mm512_set1_epi8('\r');
    const __m512i space = _mm512_set1_epi8(' ');
    const __m512i tab = _mm512_set1_epi8('\t');
    const __m512i fifteen = _mm512_set1_epi8(15);
    const __m512i sixteen = _mm512_set1_epi8(16);
    const __m512i highNibble = _mm512_set1_epi8(static_cast<char>(0xF0));
    while (count - c.i >= kWideLookahead) {
        const uint8_t* b = p + c.i;
        const __m512i v = _mm512_loadu_si512(b);
        const __m512i before1 = _mm512_loadu_si512(b - 1);
        const __m512i before2 = _mm512_loadu_si512(b - 2);
        const __mmask64 lf = _mm512_cmpeq_epi8_mask(v, lineFeed);
        const __mmask64 trimmable = _mm512_cmpeq_epi8_mask(before2, space) | _mm512_cmpeq_epi8_mask(before2, tab) |
                                    _mm512_cmpeq_epi8_mask(before2, carriageReturn);
        const __mmask64 cr1 = _mm512_cmpeq_epi8_mask(before1, carriageReturn);
        BlockMasks m;
        m.equalSigns = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, equals));
        m.lineFeeds = _cvtmask64_u64(lf);
        m.plainEnds = _cvtmask64_u64(lf & cr1 & ~trimmable);
        if ((m.equalSigns | (m.lineFeeds & ~m.plainEnds) | carry) == 0) {
            _mm512_storeu_si512(c.o, v);
            c.o += 64;
            c.i += 64;
            continue;
        }
        if ((m.equalSigns | carry) == 0) {
            // No "=": lines that end in LF alone, written run by run (most blocks of text
            // kept with LF line breaks).
            BlockPlan plan{};
            m.escapes = m.softCrLf = m.softLf = m.afterEquals = 0;
            m.bareEnds = _cvtmask64_u64(
                lf & ~(_mm512_cmpeq_epi8_mask(before1, space) | _mm512_cmpeq_epi8_mask(before1, tab) | cr1));
            if (!planBlock(m, 64, carry, plan)) break;
            writeLines64(c, v, plan);
            continue;
        }
        const __m512i v1 = _mm512_loadu_si512(b + 1);
        const __m512i v2 = _mm512_loadu_si512(b + 2);
        const __m512i v3 = _mm512_loadu_si512(b + 3);
        const __m512i hi = hexDigits64(v1, hexLow, hexHigh);
        const __m512i lo = hexDigits64(v2, hexLow, hexHigh);
        const __mmask64 pair = _mm512_mask_cmplt_epu8_mask(_mm512_cmplt_epu8_mask(hi, sixteen), lo, sixteen);
        // "=FF" with an "F" after it may be the sign-extended form: left to the caller.
        const __mmask64 longForm = _mm512_mask_cmpeq_epi8_mask(
            _mm512_cmpeq_epi8_mask(hi, fifteen) & _mm512_cmpeq_epi8_mask(lo, fifteen),
            _mm512_or_si512(v3, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('f'));
        m.escapes = m.equalSigns & _cvtmask64_u64(pair & ~longForm);
        m.softCrLf = m.equalSigns &
                     _cvtmask64_u64(_mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(v1, carriageReturn), v2, lineFeed));
        m.softLf = m.afterEquals = m.bareEnds = 0;
        if ((m.lineFeeds & ~m.plainEnds) != 0) {
            const __mmask64 eq1 = _mm512_cmpeq_epi8_mask(before1, equals);
            m.softLf = m.equalSigns & _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v1, lineFeed));
            m.afterEquals = _cvtmask64_u64(lf & eq1);
            m.bareEnds = _cvtmask64_u64(
                lf & ~(_mm512_cmpeq_epi8_mask(before1, space) | _mm512_cmpeq_epi8_mask(before1, tab) | cr1 | eq1));
        }
        BlockPlan plan;
        if (!planBlock(m, 64, carry, plan)) break;

        const __m512i decoded = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(hi, 4), highNibble),
                                                _mm512_and_si512(lo, _mm512_set1_epi8(0x0F)));
        writeLines64(c, _mm512_mask_mov_epi8(v, _cvtu64_mask64(m.escapes), decoded), plan);
    }
    leave(st, c, carry);
    decodeBlocksSsse3(p, count, st);
}

}  // namespace

QpBlockDecoder::Level QpBlockDecoder::best() {
    static const Level level = [] {
        if (!__builtin_cpu_supports("ssse3") || !__builtin_cpu_supports("popcnt")) return Level::none;
        if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
            __builtin_cpu_supports("avx512vbmi2")) {
            return Level::avx512;
        }
        if (__builtin_cpu_supports("avx2")) return Level::avx2;
        return Level::ssse3;
    }();
    return level;
}

#else

QpBlockDecoder::Level QpBlockDecoder::best() { return Level::none; }

#endif

namespace {

QpBlockDecoder::Kernel kernelOf(QpBlockDecoder::Level level) {
    switch (level) {
#if QX_QP_KERNEL
    case QpBlockDecoder::Level::avx512: return decodeBlocksAvx512;
    case QpBlockDecoder::Level::avx2: return decodeBlocksAvx2;
    case QpBlockDecoder::Level::ssse3: return decodeBlocksSsse3;
#endif
    default: return nullptr;
    }
}

std::atomic<QpBlockDecoder::Kernel>& current() {
    static std::atomic<QpBlockDecoder::Kernel> kernel{kernelOf(QpBlockDecoder::best())};
    return kernel;
}

}  // namespace

QpBlockDecoder::Kernel QpBlockDecoder::kernel() { return current().load(std::memory_order_relaxed); }

void QpBlockDecoder::setLevel(Level level) {
    const Level top = best();
    current().store(kernelOf(level > top ? top : level), std::memory_order_relaxed);
}

}  // namespace quidlex
