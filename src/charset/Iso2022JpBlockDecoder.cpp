#include "charset/Iso2022JpBlockDecoder.h"

#include "text/Simd.h"
#include "text/Utf8.h"

#if QX_USE_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QX_JP_BLOCKS 1
#include <immintrin.h>
#else
#define QX_JP_BLOCKS 0
#endif

namespace quidlex {

namespace {

#if QX_JP_BLOCKS

// A block reads at most 96 bytes past its start; the last 128 bytes are left to the one-pass
// decoder, so that every read stays inside the input and every store of a block (at most 64
// bytes) inside the room it keeps for the input still to come.
constexpr long kTail = 128;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kSo = 0x0E;
constexpr uint8_t kSi = 0x0F;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

// The byte pairs {94, 1} as 16-bit weights: a multiply-add of the pair (first - 0x21,
// second - 0x21) gives its cell.
constexpr short kCellWeights = 0x015E;

// What ends a run in the common form, read as the one-pass decoders' control step reads it:
// the escapes to JIS X 0208 (ESC $ B, ESC $ @) and to ASCII (ESC ( B, ESC ( J), taking three
// bytes, and in JIS X 0208 a line break, which ends it and is then read as ASCII (none taken).
// -1 for anything else. Three bytes at p are readable.
inline int control(const uint8_t* p, bool& jis) {
    const uint32_t w = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    if (w == 0x42241Bu || w == 0x40241Bu) {
        jis = true;
        return 3;
    }
    if (w == 0x42281Bu || w == 0x4A281Bu) {
        jis = false;
        return 3;
    }
    if (jis && (p[0] == kCr || p[0] == kLf)) {
        jis = false;
        return 0;
    }
    return -1;
}

// The unit of the pair at p (both bytes 21-7E), 0 for none.
inline uint32_t pairUnit(const uint16_t* units, const uint8_t* p) {
    return units[(p[0] - 0x21u) * 94 + (p[1] - 0x21u)];
}

// The bytes of 16 dwords' three low bytes, packed, for the UTF-8 forms.
alignas(64) constexpr uint8_t kThreeOfFour[64] = {
    0,  1,  2,  4,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28,
    29, 30, 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52, 53, 54, 56, 57,
    58, 60, 61, 62, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

// After a block of pairs at p whose lane lane (before which every unit was written, width
// bytes each) the vector step did not write: p and d past the lanes before it and, when the
// unit is one to UTF-8 (kUtf8: width 3), past it too, written here. False for a cell without a
// unit, which ends the blocks.
inline bool oddUnit(const uint16_t* units, uint32_t lane, uint32_t width, const uint8_t*& p, uint8_t*& d) {
    p += 2 * lane;
    d += width * lane;
    const uint32_t unit = pairUnit(units, p);
    if (width == 2 || unit == 0) return false;
    d += utf8::encode(unit, d);
    p += 2;
    return true;
}

// The units of 16 cells, one load each (faster here than a gather), through two small arrays:
// the cells stored once and read one by one, the units written one by one and read as one
// vector. Cells past the table (from bytes outside 21-7E) read its last entry.
__attribute__((target("avx2"))) inline __m256i lookUp(const uint16_t* units, __m256i cells) {
    alignas(32) uint16_t cell[16];
    alignas(32) uint16_t unit[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(cell), _mm256_min_epu16(cells, _mm256_set1_epi16(94 * 94)));
    for (int i = 0; i < 16; ++i) unit[i] = units[cell[i]];
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(unit));
}

// GCC 12 warns that the undefined pass-through source inside its AVX-512 intrinsics may be
// used uninitialised once they are inlined into a loop; it is not read (full masks).
// After an ASCII block of 32 bytes whose bit k of stop is set for a byte that ends the run:
// p and d past the run, and the control there read; false when it is not one the blocks read.
template <bool kUtf8>
inline bool afterAscii(uint32_t stop, const uint8_t*& p, uint8_t*& d, bool& jis) {
    if (stop == 0) {
        p += 32;
        d += kUtf8 ? 32 : 64;
        return true;
    }
    const uint32_t k = static_cast<uint32_t>(__builtin_ctz(stop));
    p += k;
    d += kUtf8 ? k : 2 * k;
    const int taken = control(p, jis);
    if (taken < 0) return false;
    p += taken;
    return true;
}

// After a block of pairs at p whose first k bytes are 21-7E, with the units of its whole pairs
// written but for the lane oddLane (16 when none) and those after it: p and d past what was
// written, and the control at the run's end read. False where the blocks end.
template <bool kUtf8>
inline bool afterPairs(const uint16_t* units, uint32_t k, uint32_t oddLane, const uint8_t*& p, uint8_t*& d,
                       bool& jis) {
    constexpr uint32_t kWidth = kUtf8 ? 3 : 2;
    // The position moves on by the byte compares alone, not waiting for the table loads; the
    // rare odd lane takes it back.
    if (__builtin_expect(oddLane < 16, 0)) return oddUnit(units, oddLane, kWidth, p, d);
    const uint32_t pairs = k >> 1;
    p += 2 * pairs;
    d += kWidth * pairs;
    if (pairs == 16) return true;
    // The run ends at p, or a byte of a pair is outside 21-7E.
    if ((k & 1) != 0) return false;
    const int taken = control(p, jis);
    if (taken < 0) return false;
    p += taken;
    return true;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// AVX-512: 64 bytes at a time, their masks made once (what ends an ASCII run, what ends a run
// of pairs, where each escape and line break is), and the runs in them walked by bit
// arithmetic alone, so that finding the next run waits on no load; each run's bytes are then
// read again for its output, 32 bytes (16 pairs) a step. A window ends where a step would
// need to look past it.
constexpr uint32_t kWindow = 64;
// The last offset in a window where a three-byte escape can be told from its masks.
constexpr uint32_t kLastEscape = kWindow - 3;

struct WindowMasks {
    uint64_t asciiStop;  // ESC, SO, SI, NUL, 0x80 and above
    uint64_t pairStop;   // outside 21-7E
    uint64_t toJis;      // ESC $ B, ESC $ @
    uint64_t toAscii;    // ESC ( B, ESC ( J
    uint64_t lineBreak;  // CR, LF
};

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) inline WindowMasks windowMasks(const uint8_t* p) {
    const __m512i v = _mm512_loadu_si512(p);
    const auto is = [](__m512i x, char c) -> uint64_t { return _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(c)); };
    WindowMasks m;
    const uint64_t esc = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kEsc));
    m.asciiStop = esc | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kSo)) |
                  _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kSi)) | _mm512_testn_epi8_mask(v, v) |
                  _mm512_movepi8_mask(v);
    m.pairStop = ~_mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(0x21)), _mm512_set1_epi8(0x7E - 0x21));
    const uint64_t b = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('B'));
    m.toJis = esc & (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('$')) >> 1) &
              ((b | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('@'))) >> 2);
    m.toAscii = esc & (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('(')) >> 1) &
                ((b | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('J'))) >> 2);
    m.lineBreak = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kCr)) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kLf));
    (void)is;
    return m;
}

// The 32 bytes at p as ASCII output at d (widened to UTF-16LE unless kUtf8).
template <bool kUtf8>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) inline void asciiAvx512(const uint8_t* p, uint8_t* d) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (kUtf8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
    else _mm512_storeu_si512(d, _mm512_cvtepu8_epi16(v));
}

// The 16 pairs at p as output at d: 16 units, or 16 three-byte UTF-8 forms. Returns the lanes
// below pairs whose unit that does not write: a cell without a unit, or (to UTF-8) a unit
// below U+0800, none or a two-byte form.
template <bool kUtf8>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) inline uint32_t pairsAvx512(
    const uint16_t* units, const uint8_t* p, uint8_t* d, uint32_t pairs) {
    const __m256i t = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi8(0x21));
    const __m256i u = lookUp(units, _mm256_maddubs_epi16(t, _mm256_set1_epi16(kCellWeights)));
    const __mmask16 lanes = static_cast<__mmask16>((1u << pairs) - 1);
    if constexpr (kUtf8) {
        const __m512i low6 = _mm512_set1_epi32(0x3F);
        const __m512i w = _mm512_cvtepu16_epi32(u);
        __m512i b = _mm512_or_si512(_mm512_srli_epi32(w, 12),
                                    _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(w, 6), low6), 8));
        b = _mm512_or_si512(_mm512_or_si512(b, _mm512_slli_epi32(_mm512_and_si512(w, low6), 16)),
                            _mm512_set1_epi32(0x8080E0));
        _mm512_storeu_si512(d, _mm512_permutexvar_epi8(_mm512_load_si512(kThreeOfFour), b));
        return _mm256_mask_cmplt_epu16_mask(lanes, u, _mm256_set1_epi16(0x800));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), u);
        return _mm256_mask_testn_epi16_mask(lanes, u, u);
    }
}

template <bool kUtf8>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) const uint8_t* blocksAvx512(
    const uint16_t* units, const uint8_t* p, const uint8_t* pe, uint8_t*& dOut, bool& jisOut) {
    constexpr uint32_t kWidth = kUtf8 ? 3 : 2;
    uint8_t* d = dOut;
    bool jis = jisOut;
    bool more = true;
    while (more && pe - p > kTail) {
        const WindowMasks m = windowMasks(p);
        uint32_t o = 0;
        // Each step starts inside the window (an escape may end at its end).
        while (o < kWindow) {
            if (!jis) {
                const uint64_t rest = m.asciiStop >> o;
                const uint32_t k = rest != 0 ? static_cast<uint32_t>(__builtin_ctzll(rest)) : kWindow - o;
                asciiAvx512<kUtf8>(p + o, d);
                if (k > 32 || rest == 0) {
                    // The run goes on past what one step writes, or past the window.
                    const uint32_t n = k < 32 ? k : 32;
                    o += n;
                    d += kUtf8 ? n : 2 * n;
                    if (o > kLastEscape) break;
                    continue;
                }
                o += k;
                d += kUtf8 ? k : 2 * k;
                if (o > kLastEscape) break;
                if (((m.toJis >> o) & 1) != 0) jis = true;
                else if (((m.toAscii >> o) & 1) == 0) {
                    more = false;
                    break;
                }
                o += 3;
                continue;
            }
            const uint64_t rest = m.pairStop >> o;
            const uint32_t k = rest != 0 ? static_cast<uint32_t>(__builtin_ctzll(rest)) : kWindow - o;
            const uint32_t pairs = (k < 32 ? k : 32) >> 1;
            const uint32_t odd = pairsAvx512<kUtf8>(units, p + o, d, pairs);
            if (__builtin_expect(odd != 0, 0)) {
                // The position moved on by the masks alone, not waiting for the table loads;
                // the rare odd lane ends the window.
                const uint8_t* at = p + o;
                more = oddUnit(units, static_cast<uint32_t>(__builtin_ctz(odd)), kWidth, at, d);
                o = static_cast<uint32_t>(at - p);
                break;
            }
            o += 2 * pairs;
            d += kWidth * pairs;
            if (k > 32 || rest == 0) {
                if (o > kLastEscape) break;
                continue;
            }
            // The run ends at o, or a byte of a pair is outside 21-7E.
            if ((k & 1) != 0 || o > kLastEscape) {
                more = (k & 1) == 0;
                break;
            }
            if (((m.toAscii >> o) & 1) != 0) {
                jis = false;
                o += 3;
            } else if (((m.toJis >> o) & 1) != 0) {
                o += 3;
            } else if (((m.lineBreak >> o) & 1) != 0) {
                jis = false;
            } else {
                more = false;
                break;
            }
        }
        p += o;
    }
    dOut = d;
    jisOut = jis;
    return p;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The three-byte UTF-8 forms of the units in the low halves of eight dwords, twelve bytes at
// the start of each 128-bit lane.
__attribute__((target("avx2"))) inline __m256i threeByteForms(__m256i w) {
    const __m256i low6 = _mm256_set1_epi32(0x3F);
    const __m256i b = _mm256_or_si256(_mm256_srli_epi32(w, 12),
                                      _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 6), low6), 8));
    const __m256i forms = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(_mm256_and_si256(w, low6), 16)),
                                          _mm256_set1_epi32(0x8080E0));
    return _mm256_shuffle_epi8(forms, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                                       0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

// AVX2: the same with movemask bits (two a unit for the unit compares) and the UTF-8 forms
// packed by in-lane shuffles, twelve bytes a 128-bit lane.
template <bool kUtf8>
__attribute__((target("avx2"))) const uint8_t* blocksAvx2(const uint16_t* units, const uint8_t* p,
                                                          const uint8_t* pe, uint8_t*& dOut, bool& jis) {
    uint8_t* d = dOut;
    const __m256i first = _mm256_set1_epi8(0x21);
    const __m256i last = _mm256_set1_epi8(0x7E - 0x21);
    const __m256i weights = _mm256_set1_epi16(kCellWeights);
    const __m256i esc = _mm256_set1_epi8(kEsc), so = _mm256_set1_epi8(kSo), si = _mm256_set1_epi8(kSi);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i threeByte = _mm256_set1_epi16(0x800);
    while (pe - p > kTail) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (!jis) {
            if constexpr (kUtf8) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32),
                                    _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
            }
            const __m256i hit = _mm256_or_si256(
                _mm256_or_si256(_mm256_cmpeq_epi8(v, esc), _mm256_cmpeq_epi8(v, so)),
                _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, si), _mm256_cmpeq_epi8(v, zero)), v));
            if (!afterAscii<kUtf8>(static_cast<uint32_t>(_mm256_movemask_epi8(hit)), p, d, jis)) break;
            continue;
        }
        const __m256i t = _mm256_sub_epi8(v, first);
        const uint32_t outside =
            ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(t, last), t)));
        const uint32_t k = outside == 0 ? 32 : static_cast<uint32_t>(__builtin_ctz(outside));
        const uint32_t pairs = k >> 1;
        const __m256i u = lookUp(units, _mm256_maddubs_epi16(t, weights));
        // Two bits a unit; the lanes past the pairs are left out.
        const uint64_t past = ~uint64_t{0} << (2 * pairs);
        uint32_t stopBits;
        if constexpr (kUtf8) {
            // Three bytes a unit, unless below U+0800 (none, or a two-byte form).
            stopBits = ~static_cast<uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(u, threeByte), u)));
            const __m256i low = threeByteForms(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(u)));
            const __m256i high = threeByteForms(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(u, 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(low, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 24), _mm256_castsi256_si128(high));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 36), _mm256_extracti128_si256(high, 1));
        } else {
            stopBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(u, zero)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), u);
        }
        const uint32_t odd = stopBits & ~static_cast<uint32_t>(past);
        if (!afterPairs<kUtf8>(units, k, odd == 0 ? 16 : static_cast<uint32_t>(__builtin_ctz(odd)) / 2, p, d, jis))
            break;
    }
    dOut = d;
    return p;
}

#endif

}  // namespace

Iso2022JpBlockDecoder::Level Iso2022JpBlockDecoder::best() {
    static const Level chosen = [] {
#if QX_JP_BLOCKS
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
            return Level::avx512;
        if (__builtin_cpu_supports("avx2")) return Level::avx2;
#endif
        return Level::none;
    }();
    return chosen;
}

Iso2022JpBlockDecoder::Level Iso2022JpBlockDecoder::usable(Level level) {
    return static_cast<uint8_t>(level) <= static_cast<uint8_t>(best()) ? level : best();
}

const char* Iso2022JpBlockDecoder::name(Level level) {
    switch (level) {
        case Level::none: return "none";
        case Level::avx2: return "avx2";
        case Level::avx512: return "avx512";
    }
    return "?";
}

const uint8_t* Iso2022JpBlockDecoder::toUtf16(Level level, const uint16_t* units, const uint8_t* p,
                                              const uint8_t* pe, uint8_t*& d, bool& jis) {
    switch (usable(level)) {
#if QX_JP_BLOCKS
        case Level::avx512: return blocksAvx512<false>(units, p, pe, d, jis);
        case Level::avx2: return blocksAvx2<false>(units, p, pe, d, jis);
#endif
        default: return p;
    }
}

const uint8_t* Iso2022JpBlockDecoder::toUtf8(Level level, const uint16_t* units, const uint8_t* p,
                                             const uint8_t* pe, uint8_t*& d, bool& jis) {
    switch (usable(level)) {
#if QX_JP_BLOCKS
        case Level::avx512: return blocksAvx512<true>(units, p, pe, d, jis);
        case Level::avx2: return blocksAvx2<true>(units, p, pe, d, jis);
#endif
        default: return p;
    }
}

}  // namespace quidlex
