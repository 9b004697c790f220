#include "charset/Iso2022JpBlockDecoder.h"

#include <cstring>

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

// A block reads 32 bytes and, at its end, up to three more; the last 64 bytes are left to the
// one-pass decoder, so that every store of a block (at most 64 bytes) stays inside the room it
// keeps for the input still to come.
constexpr long kTail = 64;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kSo = 0x0E;
constexpr uint8_t kSi = 0x0F;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

// What ends a run in the common form, read as the one-pass decoders' control step reads it:
// the escapes to JIS X 0208 (ESC $ B, ESC $ @) and to ASCII (ESC ( B, ESC ( J), taking three
// bytes, and in JIS X 0208 a line break, which ends it and is then read as ASCII (none taken).
// -1 for anything else. Four bytes at p are readable.
inline int control(const uint8_t* p, bool& jis) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    w &= 0xFFFFFFu;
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

// The unit of the pair at p, 0 for none, from the table over every two bytes read as a
// little-endian 16-bit number (first byte low).
inline uint32_t pairUnit(const uint16_t* pairUnits, const uint8_t* p) {
    uint16_t pair;
    std::memcpy(&pair, p, 2);
    return pairUnits[pair];
}

// The bytes of 16 dwords' three low bytes, packed, for the UTF-8 forms.
alignas(64) constexpr uint8_t kThreeOfFour[64] = {
    0,  1,  2,  4,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28,
    29, 30, 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52, 53, 54, 56, 57,
    58, 60, 61, 62, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

// After a block of pairs at p whose pair number lane the vector step did not write (every one
// before it written, width bytes each): p and d past the pairs before it and, on the way to
// UTF-8 (width 3) when the pair has a unit, past it too, written here. False for a pair without
// a unit, which ends the blocks.
inline bool oddUnit(const uint16_t* pairUnits, uint32_t lane, uint32_t width, const uint8_t*& p, uint8_t*& d) {
    p += 2 * lane;
    d += width * lane;
    const uint32_t unit = pairUnit(pairUnits, p);
    if (width == 2 || unit == 0) return false;
    d += utf8::encode(unit, d);
    p += 2;
    return true;
}

// The units of the 16 pairs at p, one load each from the pair table (faster here than a
// gather, and than taking the pairs out of a vector), put together four to a 64-bit word.
__attribute__((target("avx2"))) inline __m256i lookUp(const uint16_t* pairUnits, const uint8_t* p) {
    uint64_t q[4];
    for (int j = 0; j < 4; ++j) {
        uint64_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint64_t{pairUnit(pairUnits, p + 8 * j + 2 * i)} << (16 * i);
        q[j] = w;
    }
    return _mm256_setr_epi64x(static_cast<long long>(q[0]), static_cast<long long>(q[1]),
                              static_cast<long long>(q[2]), static_cast<long long>(q[3]));
}

// The units of the 16 pairs at p written at d, a load and a store each, none checked.
inline void putUnits(const uint16_t* pairUnits, const uint8_t* p, uint8_t* d) {
    for (int i = 0; i < 16; ++i) {
        const uint16_t unit = static_cast<uint16_t>(pairUnit(pairUnits, p + 2 * i));
        std::memcpy(d + 2 * i, &unit, 2);
    }
}

// The blocks stop early, reporting sparse, when a window of kWindow block steps has moved on by
// less than kWindowBytes: on text whose runs are one to three characters between ASCII each
// step costs a block's work for a few bytes, and the one-pass decoder is faster there.
constexpr int kWindow = 32;
constexpr long kWindowBytes = 6 * kWindow;

// One block step counted; true when it closed a window that moved on too little.
inline bool sparseWindow(int& steps, const uint8_t*& windowFrom, const uint8_t* p) {
    if (--steps != 0) return false;
    steps = kWindow;
    const bool sparse = p - windowFrom < kWindowBytes;
    windowFrom = p;
    return sparse;
}

// The output the unchecked blocks write between two looks for 0000 units, small enough to be
// looked at while it is in the first-level cache.
constexpr long kScanStep = 4096;

// Whether the UTF-16LE units from d to end (an even distance apart) hold a 0000.
inline bool holdsZeroUnit(const uint8_t* d, const uint8_t* end) {
    const __m128i zero = _mm_setzero_si128();
    for (; end - d >= 16; d += 16) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), zero)) != 0)
            return true;
    }
    for (; d < end; d += 2) {
        if (d[0] == 0 && d[1] == 0) return true;
    }
    return false;
}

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
inline bool afterPairs(const uint16_t* pairUnits, uint32_t k, uint32_t oddLane, const uint8_t*& p, uint8_t*& d,
                       bool& jis) {
    constexpr uint32_t kWidth = kUtf8 ? 3 : 2;
    // The position moves on by the byte compares alone, not waiting for the table loads; the
    // rare odd lane takes it back.
    if (__builtin_expect(oddLane < 16, 0)) return oddUnit(pairUnits, oddLane, kWidth, p, d);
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

// GCC 12 warns that the undefined pass-through source inside its AVX-512 intrinsics may be
// used uninitialised once they are inlined into a loop; it is not read (full masks).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// AVX-512: byte masks from compares, the UTF-8 forms packed by one byte permute. (A form
// that walked the runs of 64-byte windows by their masks alone measured no faster on real text.)
// kCheck (always on the way to UTF-8): each block's units checked for a pair without a unit.
// Without it, UTF-16LE units are stored one by one unchecked and the output is looked at for
// 0000 units every few KiB and at the end: a pair without a unit makes the one-pass decoder
// give up on the whole text anyway, so that is rare, and then the blocks run again checked.
template <bool kUtf8, bool kCheck>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) const uint8_t* blocksAvx512(
    const uint16_t* pairUnits, const uint8_t* p, const uint8_t* pe, uint8_t*& dOut, bool& jisOut, bool& sparse) {
    // Kept in registers: the output stores could otherwise change them, as far as the compiler
    // knows.
    uint8_t* d = dOut;
    bool jis = jisOut;
    const uint8_t* const start = p;
    // Unchecked: the output up to scanned has been seen to hold no 0000 unit.
    uint8_t* scanned = d;
    bool zeroUnit = false;
    sparse = false;
    int steps = kWindow;
    const uint8_t* windowFrom = p;
    __m256i first = _mm256_set1_epi8(0x21);
    __m256i last = _mm256_set1_epi8(0x7E - 0x21);
    __m256i esc = _mm256_set1_epi8(kEsc), so = _mm256_set1_epi8(kSo), si = _mm256_set1_epi8(kSi);
    const __m256i threeByte = _mm256_set1_epi16(0x800);
    const __m512i low6 = _mm512_set1_epi32(0x3F);
    const __m512i marks = _mm512_set1_epi32(0x8080E0);
    const __m512i pack = _mm512_load_si512(kThreeOfFour);
    // Made once, in registers: the compiler otherwise makes them again at every block.
    __asm__("" : "+v"(first), "+v"(last), "+v"(esc), "+v"(so), "+v"(si));
    while (pe - p > kTail) {
        if (sparseWindow(steps, windowFrom, p)) {
            sparse = true;
            break;
        }
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (!jis) {
            // ASCII up to ESC, SO, SI, NUL or a byte of 0x80 and above.
            if constexpr (kUtf8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
            else _mm512_storeu_si512(d, _mm512_cvtepu8_epi16(v));
            const uint32_t stop = _mm256_cmpeq_epi8_mask(v, esc) | _mm256_cmpeq_epi8_mask(v, so) |
                                  _mm256_cmpeq_epi8_mask(v, si) | _mm256_testn_epi8_mask(v, v) |
                                  _mm256_movepi8_mask(v);
            if (!afterAscii<kUtf8>(stop, p, d, jis)) break;
            continue;
        }
        // Pairs up to the first byte outside 21-7E.
        const __m256i t = _mm256_sub_epi8(v, first);
        const uint32_t outside = ~static_cast<uint32_t>(_mm256_cmple_epu8_mask(t, last));
        const uint32_t k = outside == 0 ? 32 : static_cast<uint32_t>(__builtin_ctz(outside));
        const uint32_t pairs = k >> 1;
        const __mmask16 lanes = static_cast<__mmask16>((1u << pairs) - 1);
        if constexpr (!kUtf8 && !kCheck) {
            putUnits(pairUnits, p, d);
            const bool goOn = afterPairs<false>(pairUnits, k, 16, p, d, jis);
            if (d - scanned >= kScanStep) {
                zeroUnit = holdsZeroUnit(scanned, d);
                scanned = d;
            }
            if (!goOn || zeroUnit) break;
            continue;
        }
        const __m256i u = lookUp(pairUnits, p);
        // The lanes whose unit the vector step does not write: a pair without a unit, or (to
        // UTF-8) a unit below U+0800, none or a two-byte form.
        uint32_t odd;
        if constexpr (kUtf8) {
            odd = _mm256_mask_cmplt_epu16_mask(lanes, u, threeByte);
            const __m512i w = _mm512_cvtepu16_epi32(u);
            __m512i b = _mm512_or_si512(_mm512_srli_epi32(w, 12),
                                        _mm512_slli_epi32(_mm512_and_si512(_mm512_srli_epi32(w, 6), low6), 8));
            b = _mm512_or_si512(_mm512_or_si512(b, _mm512_slli_epi32(_mm512_and_si512(w, low6), 16)), marks);
            _mm512_storeu_si512(d, _mm512_permutexvar_epi8(pack, b));
        } else {
            odd = _mm256_mask_testn_epi16_mask(lanes, u, u);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), u);
        }
        if (!afterPairs<kUtf8>(pairUnits, k, odd == 0 ? 16 : static_cast<uint32_t>(__builtin_ctz(odd)), p, d, jis)) break;
    }
    if constexpr (!kUtf8 && !kCheck) {
        // A pair without a unit: the blocks again from the start, checked, to stop before it.
        if (zeroUnit || holdsZeroUnit(scanned, d))
            return blocksAvx512<false, true>(pairUnits, start, pe, dOut, jisOut, sparse);
    } else {
        (void)start, (void)scanned, (void)zeroUnit;
    }
    dOut = d;
    jisOut = jis;
    return p;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The three-byte UTF-8 forms of the units in the low halves of eight dwords, twelve bytes at
// the start of each 128-bit lane; low6 is 0x3F in every dword, marks 0x8080E0, pack the
// shuffle that keeps three bytes of four.
__attribute__((target("avx2"))) inline __m256i threeByteForms(__m256i w, __m256i low6, __m256i marks, __m256i pack) {
    const __m256i b = _mm256_or_si256(_mm256_srli_epi32(w, 12),
                                      _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(w, 6), low6), 8));
    return _mm256_shuffle_epi8(
        _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(_mm256_and_si256(w, low6), 16)), marks), pack);
}

// AVX2: the same with movemask bits (two a unit for the unit compares) and the UTF-8 forms
// packed by in-lane shuffles, twelve bytes a 128-bit lane.
template <bool kUtf8, bool kCheck>
__attribute__((target("avx2"))) const uint8_t* blocksAvx2(const uint16_t* pairUnits, const uint8_t* p,
                                                          const uint8_t* pe, uint8_t*& dOut, bool& jisOut,
                                                          bool& sparse) {
    // Kept in registers: the output stores could otherwise change them, as far as the compiler
    // knows.
    uint8_t* d = dOut;
    bool jis = jisOut;
    const uint8_t* const start = p;
    // Unchecked: the output up to scanned has been seen to hold no 0000 unit.
    uint8_t* scanned = d;
    bool zeroUnit = false;
    sparse = false;
    int steps = kWindow;
    const uint8_t* windowFrom = p;
    __m256i first = _mm256_set1_epi8(0x21);
    __m256i last = _mm256_set1_epi8(0x7E - 0x21);
    __m256i esc = _mm256_set1_epi8(kEsc), so = _mm256_set1_epi8(kSo), si = _mm256_set1_epi8(kSi);
    const __m256i zero = _mm256_setzero_si256();
    __m256i threeByte = _mm256_set1_epi16(0x800);
    __m256i low6 = _mm256_set1_epi32(0x3F), marks = _mm256_set1_epi32(0x8080E0);
    __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                    0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Made once, in registers: the compiler otherwise makes them again at every block.
    __asm__("" : "+x"(first), "+x"(last), "+x"(esc), "+x"(so), "+x"(si));
    if constexpr (kUtf8) __asm__("" : "+x"(threeByte), "+x"(low6), "+x"(marks), "+x"(pack));
    while (pe - p > kTail) {
        if (sparseWindow(steps, windowFrom, p)) {
            sparse = true;
            break;
        }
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
        if constexpr (!kUtf8 && !kCheck) {
            putUnits(pairUnits, p, d);
            const bool goOn = afterPairs<false>(pairUnits, k, 16, p, d, jis);
            if (d - scanned >= kScanStep) {
                zeroUnit = holdsZeroUnit(scanned, d);
                scanned = d;
            }
            if (!goOn || zeroUnit) break;
            continue;
        }
        const __m256i u = lookUp(pairUnits, p);
        // Two bits a unit; the lanes past the pairs are left out.
        const uint64_t past = ~uint64_t{0} << (2 * pairs);
        uint32_t stopBits;
        if constexpr (kUtf8) {
            // Three bytes a unit, unless below U+0800 (none, or a two-byte form).
            stopBits = ~static_cast<uint32_t>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(u, threeByte), u)));
            const __m256i low = threeByteForms(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(u)), low6, marks, pack);
            const __m256i high =
                threeByteForms(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(u, 1)), low6, marks, pack);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(low, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 24), _mm256_castsi256_si128(high));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 36), _mm256_extracti128_si256(high, 1));
        } else {
            stopBits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(u, zero)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), u);
        }
        const uint32_t odd = stopBits & ~static_cast<uint32_t>(past);
        if (!afterPairs<kUtf8>(pairUnits, k, odd == 0 ? 16 : static_cast<uint32_t>(__builtin_ctz(odd)) / 2, p, d, jis))
            break;
    }
    if constexpr (!kUtf8 && !kCheck) {
        // A pair without a unit: the blocks again from the start, checked, to stop before it.
        if (zeroUnit || holdsZeroUnit(scanned, d))
            return blocksAvx2<false, true>(pairUnits, start, pe, dOut, jisOut, sparse);
    } else {
        (void)start, (void)scanned, (void)zeroUnit;
    }
    dOut = d;
    jisOut = jis;
    return p;
}

// The block loop of the level (one the processor runs) to UTF-8 or UTF-16LE; p where the
// level is none.
template <bool kUtf8, bool kCheck>
const uint8_t* blocksAt(Iso2022JpBlockDecoder::Level level, const uint16_t* pairUnits, const uint8_t* p,
                        const uint8_t* pe, uint8_t*& d, bool& jis, bool& sparse) {
    using Level = Iso2022JpBlockDecoder::Level;
    switch (level) {
        case Level::avx512: return blocksAvx512<kUtf8, kCheck>(pairUnits, p, pe, d, jis, sparse);
        case Level::avx2: return blocksAvx2<kUtf8, kCheck>(pairUnits, p, pe, d, jis, sparse);
        case Level::none: break;
    }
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

const uint8_t* Iso2022JpBlockDecoder::toUtf16(Level level, const uint16_t* pairUnits, const uint8_t* p,
                                              const uint8_t* pe, uint8_t*& d, bool& jis, bool& sparse) {
    sparse = false;
#if QX_JP_BLOCKS
    return blocksAt<false, false>(usable(level), pairUnits, p, pe, d, jis, sparse);
#else
    (void)level, (void)pairUnits, (void)pe, (void)d, (void)jis;
    return p;
#endif
}

const uint8_t* Iso2022JpBlockDecoder::toUtf8(Level level, const uint16_t* pairUnits, const uint8_t* p,
                                             const uint8_t* pe, uint8_t*& d, bool& jis, bool& sparse) {
    sparse = false;
#if QX_JP_BLOCKS
    return blocksAt<true, true>(usable(level), pairUnits, p, pe, d, jis, sparse);
#else
    (void)level, (void)pairUnits, (void)pe, (void)d, (void)jis;
    return p;
#endif
}

}  // namespace quidlex
