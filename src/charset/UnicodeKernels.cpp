#include "charset/UnicodeKernels.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "charset/ConversionLosses.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/Simd.h"
#include "text/Utf16.h"
#include "text/Utf8.h"

namespace quidlex::unicode {

namespace {

// Extra room reserved past the computed bound so that the vector fast paths may store a
// whole block even when only part of it is kept.
constexpr uint32_t kVectorSlack = 64;

// An upper bound of the UTF-16 bytes that n UTF-8 bytes decode to: every byte that is not a
// trail byte gives at most one unit, a four-byte lead two.
uint64_t utf16BoundOfUtf8(const uint8_t* p, uint32_t n) {
    if (const Utf8UnitCounter wide = utf8UnitCounter()) return wide(p, n) * 2;
    uint64_t units = n;  // minus the trail bytes, plus the four-byte leads
    uint32_t i = 0;
#if QX_USE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i trailLimit = _mm_set1_epi8(static_cast<char>(0xC0 - 0x100));
    const __m128i fourLead = _mm_set1_epi8(static_cast<char>(0xF0 - 0x100));
    while (n - i >= 16) {
        // Per-lane counters of 8 bits, summed before they can overflow.
        __m128i trail = zero;
        __m128i lead4 = zero;
        for (int k = 0; k < 255 && n - i >= 16; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            trail = _mm_sub_epi8(trail, _mm_cmplt_epi8(v, trailLimit));  // 0x80..0xBF, signed
            lead4 = _mm_sub_epi8(lead4, _mm_cmpeq_epi8(_mm_max_epu8(v, fourLead), v));
        }
        const __m128i t = _mm_sad_epu8(trail, zero);
        const __m128i f = _mm_sad_epu8(lead4, zero);
        units -= static_cast<uint64_t>(_mm_cvtsi128_si32(t)) + static_cast<uint64_t>(_mm_extract_epi16(t, 4));
        units += static_cast<uint64_t>(_mm_cvtsi128_si32(f)) + static_cast<uint64_t>(_mm_extract_epi16(f, 4));
    }
#endif
    for (; i < n; ++i) {
        const uint8_t b = p[i];
        units -= static_cast<uint64_t>((b & 0xC0) == 0x80);
        units += static_cast<uint64_t>(b >= 0xF0);
    }
    return units * 2;
}

#if QX_USE_SSE2
// Decodes a block of 16 bytes at p (17 readable) made of ASCII bytes and well-formed two-byte
// sequences only (Cyrillic, Greek, Hebrew, Arabic words between spaces and punctuation), with
// p at a character boundary. The units are made for every position in vector lanes, then put
// one after the other, each trail position overwritten by the next unit. A lead in the last
// position is left for the next block. Returns the bytes consumed (15 or 16), or 0 when the
// block holds anything else; d advances past the units written. The caller tries it only where
// sequences are dense: with a few among ASCII (Latin text) the ASCII path is faster.
template <std::endian Order>
inline uint32_t decodeTwoByteBlock(const uint8_t* p, uint8_t*& d) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    // Signed compares: 80..BF are -128..-65, C2..DF are -62..-33.
    const __m128i trail = _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0 - 0x100)));
    const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC1 - 0x100))),
                                       _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0 - 0x100))));
    const uint32_t trails = static_cast<uint32_t>(_mm_movemask_epi8(trail));
    const uint32_t leads = static_cast<uint32_t>(_mm_movemask_epi8(lead));
    const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(v));
    // Every high byte is a lead or a trail, and the trails are exactly the bytes after leads.
    if ((trails | leads) != high || ((leads << 1) & 0xFFFFu) != trails) return 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i low5 = _mm_set1_epi16(0x1F);
    const __m128i low6 = _mm_set1_epi16(0x3F);
    __m128i units[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i b = half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
        const __m128i t = half == 0 ? _mm_unpacklo_epi8(next, zero) : _mm_unpackhi_epi8(next, zero);
        const __m128i isLead = half == 0 ? _mm_unpacklo_epi8(lead, lead) : _mm_unpackhi_epi8(lead, lead);
        const __m128i pair = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, low5), 6), _mm_and_si128(t, low6));
        __m128i u = _mm_or_si128(_mm_andnot_si128(isLead, b), _mm_and_si128(isLead, pair));
        if constexpr (Order == std::endian::big) u = _mm_or_si128(_mm_slli_epi16(u, 8), _mm_srli_epi16(u, 8));
        units[half] = u;
    }
    alignas(16) uint8_t forms[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(forms), units[0]);
    _mm_store_si128(reinterpret_cast<__m128i*>(forms + 16), units[1]);
    const uint32_t count = 16 - (leads >> 15);
    uint8_t* o = d;
    for (uint32_t k = 0; k < count; ++k) {
        std::memcpy(o, forms + 2 * k, 2);
        o += 2 - 2 * ((trails >> k) & 1u);
    }
    d = o;
    return count;
}
#endif

// Decodes the UTF-8 bytes from pRef into d (room checked by the caller) until it reaches stop
// (a sequence or block may take it a little past) or end, and returns the end of the output;
// sequences may read up to end. Stops early at a byte that begins no well-formed sequence
// (pRef then points at it), so that the loop holds no loss count; decodeAll skips and counts
// such bytes.
template <std::endian Order>
uint8_t* decodeUtf8(const uint8_t*& pRef, const uint8_t* stop, const uint8_t* end, uint8_t* d) {
    const uint8_t* p = pRef;
    while (p < stop) {
        const uint8_t c = *p;
        if (c < 0x80) {
#if QX_USE_SSE2
            if (end - p >= 16) {
                // Widen a block of 16 bytes and keep the units up to the first non-ASCII byte.
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(v));
                storeWidened<Order>(v, d);
                // The common all-ASCII case takes a predicted branch with a constant step, so
                // that the next load does not wait for this block's mask.
                if (mask == 0) {
                    p += 16;
                    d += 32;
                    continue;
                }
                const uint32_t ascii = static_cast<uint32_t>(std::countr_zero(mask));
                p += ascii;
                d += 2 * ascii;
                continue;
            }
#endif
            store16<Order>(d, c);
            d += 2;
            ++p;
            continue;
        }
#if QX_USE_SSE2
        if (c >= 0xC2 && c <= 0xDF && end - p >= 17 && p[2] >= 0xC2 && p[2] <= 0xDF) {
            // Two two-byte sequences in a row: a word of Cyrillic, Greek, Hebrew or Arabic.
            const uint32_t used = decodeTwoByteBlock<Order>(p, d);
            if (used != 0) {
                p += used;
                continue;
            }
        }
#endif
        if (c >= 0xE0 && c <= 0xEF) {
            // Runs of three-byte sequences (CJK text): one test of lead and trail bits each.
            const uint8_t* const runStart = p;
            while (p < stop && end - p >= 4) {
                const uint32_t w = loadLe32(p);
                if ((w & 0xF080u) == 0xE000u) {
                    // One ASCII byte before a three-byte lead (the space between Korean or
                    // Chinese words) stays in the run.
                    store16<Order>(d, w & 0x7Fu);
                    d += 2;
                    p += 1;
                    continue;
                }
                // Not a lead E0..EF with two trail bytes, or E0 followed by 80..9F (overlong).
                if ((w & 0xC0C0F0u) != 0x8080E0u || (w & 0xE0FFu) == 0x80E0u) break;
                store16<Order>(d, ((w & 0x0Fu) << 12) | ((w >> 2) & 0x0FC0u) | ((w >> 16) & 0x3Fu));
                d += 2;
                p += 3;
            }
            if (p != runStart) continue;
        }
        if (c >= 0xC2 && c < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            // Two-byte sequences (Latin, Greek, Cyrillic, Hebrew, Arabic text) inline.
            store16<Order>(d, ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu));
            d += 2;
            p += 2;
            continue;
        }
        uint32_t cp;
        const int seq = utf8::decode(p, static_cast<size_t>(end - p), cp);
        if (seq <= 0) break;  // invalid, overlong or cut short: the caller skips this byte
        p += seq;
        if (cp < 0x10000) {
            store16<Order>(d, cp);
            d += 2;
        } else {
            store16<Order>(d, utf16::highOf(cp));
            store16<Order>(d + 2, utf16::lowOf(cp));
            d += 4;
        }
    }
    pRef = p;
    return d;
}

// Decodes n UTF-8 bytes into d; each byte that begins no well-formed sequence is dropped and
// counted in illFormed with its offset.
//
// Where a block kernel runs, it takes the blocks that are plainly well formed and this decoder
// the stretch from the block it stops at: one block's worth at first, twice as much (up to
// 4 KiB) each time the kernel then stops again within 1 KiB, so that text the kernel cannot
// take (ill-formed bytes everywhere, Latin-1 under a UTF-8 label) costs about what this decoder
// alone does.
template <std::endian Order>
uint8_t* decodeAll(Utf8BlockDecoder blocks, const uint8_t* p, uint32_t n, uint8_t* d, LossTally& illFormed) {
    const uint8_t* const begin = p;
    const uint8_t* const end = p + n;
    constexpr ptrdiff_t kBlock = 32;      // at least the widest kernel's block
    constexpr ptrdiff_t kLongRun = 1024;  // a kernel run this long starts the stretches afresh
    constexpr ptrdiff_t kMaxStretch = 4096;
    ptrdiff_t stretch = kBlock / 2;
    for (;;) {
        const uint8_t* stop = end;
        if (blocks != nullptr) {
            const uint8_t* const from = p;
            blocks(p, end, d);
            stretch = p - from >= kLongRun ? kBlock : std::min(2 * stretch, kMaxStretch);
            if (end - p > stretch) stop = p + stretch;
        }
        while (p < stop) {
            d = decodeUtf8<Order>(p, stop, end, d);
            if (p >= stop) break;
            illFormed.note(static_cast<uint64_t>(p - begin));
            ++p;
        }
        if (p >= end) return d;
    }
}

}  // namespace

template <std::endian Order>
bool utf8ToUtf16(const uint8_t* utf8, uint32_t len, DataBuffer& out, LossTally& illFormed) {
    return utf8ToUtf16With<Order>(utf8BlockDecoder<Order>(), utf8, len, out, illFormed);
}

template <std::endian Order>
bool utf8ToUtf16With(Utf8BlockDecoder blocks, const uint8_t* utf8, uint32_t len, DataBuffer& out,
                     LossTally& illFormed) {
    if (utf8 == nullptr || len == 0) return true;
    const uint64_t bound = utf16BoundOfUtf8(utf8, len);
    if (bound == 0) {
        // Trail bytes alone: nothing to write, each byte dropped.
        illFormed.note(0, len);
        return true;
    }
    uint8_t* const start = out.room(bound + kVectorSlack);
    if (start == nullptr) return false;
    out.commitTo(decodeAll<Order>(blocks, utf8, len, start, illFormed));
    return true;
}

uint8_t* utf8ToUtf16leInto(const uint8_t* utf8, uint32_t len, uint8_t* d, LossTally& illFormed) {
    static_assert(kVectorSlack <= 64, "the room promised to the callers");
    if (utf8 == nullptr || len == 0) return d;
    return decodeAll<std::endian::little>(utf8BlockDecoder<std::endian::little>(), utf8, len, d, illFormed);
}

// utf16ToUtf8 is in Utf16ToUtf8.cpp, with its vector forms.

template <std::endian Order>
bool utf8ToUtf32Scalar(const uint8_t* utf8, uint32_t len, DataBuffer& out, LossTally& illFormed) {
    if (utf8 == nullptr || len == 0) return true;
    // Every value comes from at least one byte that is not a trail byte.
    uint64_t leads = 0;
    for (uint32_t i = 0; i < len; ++i) leads += static_cast<uint64_t>((utf8[i] & 0xC0) != 0x80);
    if (leads == 0) {
        illFormed.note(0, len);
        return true;
    }
    uint8_t* d = out.room(4 * leads);
    if (d == nullptr) return false;
    uint32_t i = 0;
    while (i < len) {
        uint32_t cp;
        const int n = utf8::decode(utf8 + i, len - i, cp);
        if (n <= 0) {
            illFormed.note(i);
            ++i;
            continue;
        }
        store32<Order>(d, cp);
        d += 4;
        i += static_cast<uint32_t>(n);
    }
    out.commitTo(d);
    return true;
}

template <std::endian Order>
bool utf16leToUtf32Scalar(const uint8_t* utf16le, uint32_t units, DataBuffer& out) {
    if (utf16le == nullptr || units == 0) return true;
    uint8_t* d = out.room(4 * static_cast<uint64_t>(units));
    if (d == nullptr) return false;
    for (uint32_t i = 0; i < units; ++i) {
        uint32_t u = loadLe16(utf16le + 2 * static_cast<size_t>(i));
        if (utf16::isHighSurrogate(u) && i + 1 < units) {
            const uint32_t low = loadLe16(utf16le + 2 * static_cast<size_t>(i) + 2);
            if (utf16::isLowSurrogate(low)) {
                u = utf16::combine(u, low);
                ++i;
            }
        }
        store32<Order>(d, u);
        d += 4;
    }
    out.commitTo(d);
    return true;
}

template <std::endian Order>
bool utf32ToUtf8Scalar(const uint8_t* utf32, uint32_t count, DataBuffer& out, LossTally& illFormed) {
    if (utf32 == nullptr || count == 0) return true;
    uint64_t bound = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t v = load32<Order>(utf32 + 4 * static_cast<size_t>(i));
        bound += v < 0x110000 ? utf8::encodedLength(v) : 3;
    }
    uint8_t* d = out.room(bound);
    if (d == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = load32<Order>(utf32 + 4 * static_cast<size_t>(i));
        if (v >= 0x110000) {
            illFormed.note(4 * static_cast<uint64_t>(i), 4);
            v = utf8::kReplacement;
        }
        d += utf8::encode(v, d);
    }
    out.commitTo(d);
    return true;
}

namespace {

// UTF-8 bytes, or UTF-32 values, taken per step by the stepped kernels below: the UTF-16 of a
// step (twice its UTF-8 length at most, twice its count of values at most) stays in the
// first-level cache between the two halves.
constexpr uint32_t kStepBytes = 8192;
constexpr uint32_t kStepValues = 4096;
// Below this many bytes or values the plain loops are as quick as the steps.
constexpr uint32_t kStepsFrom = 64;

// One UTF-16LE unit, or surrogate pair, at u (n units readable) as a UTF-32 value at d: the
// units read.
template <std::endian Order>
uint32_t widenOne(const uint8_t* u, uint32_t n, uint8_t* d) {
    uint32_t v = loadLe16(u);
    uint32_t used = 1;
    if (utf16::isHighSurrogate(v) && n > 1) {
        const uint32_t low = loadLe16(u + 2);
        if (utf16::isLowSurrogate(low)) {
            v = utf16::combine(v, low);
            used = 2;
        }
    }
    store32<Order>(d, v);
    return used;
}

#if QX_USE_SSE2
// The bytes of each 16-bit lane exchanged.
inline __m128i swap16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
// The bytes of each 32-bit lane reversed.
inline __m128i swap32(__m128i v) {
    const __m128i t = swap16(v);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, 0xB1), 0xB1);
}
// Lanes of 0xFFFF where the 16-bit unit is a surrogate (D800-DFFF).
inline __m128i surrogateUnits(__m128i v) {
    return _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                           _mm_set1_epi16(static_cast<short>(0xD800)));
}
// Widens 8 UTF-16LE units (none a surrogate) at u to 8 UTF-32 values at d, past the caches
// when stream (d then on a 16-byte boundary).
template <std::endian Order>
inline void widen8(__m128i v, uint8_t* d, bool stream) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lo, hi;
    if constexpr (Order == std::endian::little) {
        lo = _mm_unpacklo_epi16(v, zero);
        hi = _mm_unpackhi_epi16(v, zero);
    } else {
        const __m128i s = swap16(v);
        lo = _mm_unpacklo_epi16(zero, s);
        hi = _mm_unpackhi_epi16(zero, s);
    }
    if (stream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), lo);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), hi);
        return;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), hi);
}
#endif

// Outputs from this size on are written past the caches by the widening loops: they do not stay
// in the last-level cache anyway, and streaming stores spare the read of each line first.
constexpr uint64_t kStreamFrom = 8u << 20;

// n UTF-16LE units at u to UTF-32 values at d, pairs joined: the end of the values written.
// With stream, the blocks that fall on 16-byte boundaries are stored past the caches.
template <std::endian Order>
uint8_t* widenUnits(const uint8_t* u, uint32_t n, uint8_t* d, bool stream = false) {
    uint32_t i = 0;
#if QX_USE_SSE2
    bool streamed = false;
    while (n - i >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 2 * static_cast<size_t>(i)));
        if (_mm_movemask_epi8(surrogateUnits(v)) == 0) {
            const bool aligned = stream && (reinterpret_cast<uintptr_t>(d) & 15) == 0;
            streamed = streamed || aligned;
            widen8<Order>(v, d, aligned);
            d += 32;
            i += 8;
            continue;
        }
        // A block with a surrogate goes unit by unit; a pair may reach into the next block.
        for (const uint32_t stop = i + 8; i < stop; d += 4)
            i += widenOne<Order>(u + 2 * static_cast<size_t>(i), n - i, d);
    }
    if (streamed) _mm_sfence();
#else
    (void)stream;
#endif
    for (; i < n; d += 4) i += widenOne<Order>(u + 2 * static_cast<size_t>(i), n - i, d);
    return d;
}

// n UTF-16LE units at u to as many UTF-32 values at d, when none is a surrogate: the end of the
// values written, or null at the first surrogate (what was stored before it is then written
// over by the caller). With stream, d (on a 4-byte boundary) is first taken to a 64-byte line one
// value at a time, then whole lines are stored past the caches: no line is written in part by
// those stores, and none is read before it is written.
template <std::endian Order>
uint8_t* widenPlainUnits(const uint8_t* u, uint32_t n, uint8_t* d, bool stream) {
    uint32_t i = 0;
#if QX_USE_SSE2
    if (stream && (reinterpret_cast<uintptr_t>(d) & 3) == 0) {
        for (; i < n && (reinterpret_cast<uintptr_t>(d) & 63) != 0; ++i, d += 4) {
            const uint32_t v = loadLe16(u + 2 * static_cast<size_t>(i));
            if ((v & 0xF800) == 0xD800) return nullptr;
            store32<Order>(d, v);
        }
        bool streamed = false;
        for (; n - i >= 16; i += 16, d += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 2 * static_cast<size_t>(i)));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 2 * static_cast<size_t>(i) + 16));
            if (_mm_movemask_epi8(_mm_or_si128(surrogateUnits(a), surrogateUnits(b))) != 0) break;
            widen8<Order>(a, d, true);
            widen8<Order>(b, d + 32, true);
            streamed = true;
        }
        if (streamed) _mm_sfence();
    }
    for (; n - i >= 8; i += 8, d += 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 2 * static_cast<size_t>(i)));
        if (_mm_movemask_epi8(surrogateUnits(v)) != 0) return nullptr;
        widen8<Order>(v, d, false);
    }
#else
    (void)stream;
#endif
    for (; i < n; ++i, d += 4) {
        const uint32_t v = loadLe16(u + 2 * static_cast<size_t>(i));
        if ((v & 0xF800) == 0xD800) return nullptr;
        store32<Order>(d, v);
    }
    return d;
}

// count UTF-32 values at p to UTF-16LE units at d (a pair for a value from 0x10000 up): the
// units written (two bytes each, at most four bytes a value), or -1 when a value is a surrogate, from 0x110000 up, or 0 without zeroKept.
template <std::endian Order>
int64_t narrowValues(const uint8_t* p, uint32_t count, uint8_t* d, bool zeroKept) {
    uint8_t* const start = d;
    uint32_t i = 0;
#if QX_USE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi32(0x8000);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i noZero = zeroKept ? zero : _mm_set1_epi32(-1);
    for (; count - i >= 8; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * static_cast<size_t>(i)));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * static_cast<size_t>(i) + 16));
        if constexpr (Order == std::endian::big) {
            a = swap32(a);
            b = swap32(b);
        }
        // Good lanes: below 0x10000, not a surrogate, not 0 unless kept.
        auto bad = [&](__m128i v) {
            const __m128i high = _mm_xor_si128(_mm_cmpeq_epi32(_mm_srli_epi32(v, 16), zero), _mm_set1_epi32(-1));
            const __m128i sur = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(0xF800)), _mm_set1_epi32(0xD800));
            const __m128i nul = _mm_and_si128(_mm_cmpeq_epi32(v, zero), noZero);
            return _mm_or_si128(_mm_or_si128(high, sur), nul);
        };
        if (_mm_movemask_epi8(_mm_or_si128(bad(a), bad(b))) == 0) {
            const __m128i units = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)), flip);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), units);
            d += 16;
            continue;
        }
        break;  // the rest value by value
    }
#endif
    for (; i < count; ++i) {
        const uint32_t v = load32<Order>(p + 4 * static_cast<size_t>(i));
        if (v >= 0x110000 || (v & 0xFFFFF800u) == 0xD800 || (v == 0 && !zeroKept)) return -1;
        if (v < 0x10000) {
            storeLe16(d, static_cast<uint16_t>(v));
            d += 2;
        } else {
            storeLe16(d, static_cast<uint16_t>(0xD800 + ((v - 0x10000) >> 10)));
            storeLe16(d + 2, static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
            d += 4;
        }
    }
    return (d - start) / 2;
}

// The end of the UTF-8 step that begins at `at` in len bytes: about kStepBytes on, before an
// ASCII byte (which begins a character and ends none), the last one before that or the first
// after; the end of the text when there is none.
uint32_t utf8StepEnd(const uint8_t* p, uint32_t at, uint32_t len) {
    if (len - at <= kStepBytes) return len;
    const uint32_t target = at + kStepBytes;
    for (uint32_t e = target; e > at; --e)
        if (p[e] < 0x80) return e;
    for (uint32_t e = target + 1; e < len; ++e)
        if (p[e] < 0x80) return e;
    return len;
}

}  // namespace

// The fast forms: UTF-8 goes a step at a time through the UTF-16 decoder (its vector kernels)
// and is widened; a step whose UTF-16 would differ from one value a character (a dropped byte,
// a surrogate from a four-byte or encoded-surrogate sequence) takes the plain loop instead.
template <std::endian Order>
bool utf8ToUtf32(const uint8_t* utf8, uint32_t len, DataBuffer& out, LossTally& illFormed) {
    if (utf8 == nullptr || len < kStepsFrom) return utf8ToUtf32Scalar<Order>(utf8, len, out, illFormed);
    const uint32_t start = out.getSize();
    const bool stream = 4 * static_cast<uint64_t>(len) >= kStreamFrom;
    // The whole output's room at once (twice the UTF-16 bound: a value for each unit at most):
    // grown a step at a time, a fresh output was copied and mapped anew at each growth, which
    // took ten times the conversion itself at 16 MiB.
    if (out.room(2 * utf16BoundOfUtf8(utf8, len)) == nullptr) return false;
    DataBuffer scratch;
    LossTally stepLoss;
    for (uint32_t at = 0; at < len;) {
        const uint32_t end = utf8StepEnd(utf8, at, len);
        scratch.clear();
        LossTally dropped;
        const bool decoded = utf8ToUtf16<std::endian::little>(utf8 + at, end - at, scratch, dropped) && dropped.count == 0;
        const uint32_t units = scratch.getSize() / 2;
        bool ran = true;
        uint8_t* widened = nullptr;
        if (decoded) {
            uint8_t* d = out.room(4 * static_cast<uint64_t>(units));
            ran = d != nullptr;
            if (ran) widened = widenPlainUnits<Order>(scratch.getData(), units, d, stream);
        }
        if (widened != nullptr) {
            out.commitTo(widened);
        } else if (ran) {
            LossTally local;
            ran = utf8ToUtf32Scalar<Order>(utf8 + at, end - at, out, local);
            if (local.count != 0) stepLoss.note(at + static_cast<uint64_t>(local.first), local.count);
        }
        if (!ran) {
            out.shorten(out.getSize() - start);
            return false;
        }
        at = end;
    }
    if (stepLoss.count != 0) illFormed.note(static_cast<uint64_t>(stepLoss.first), stepLoss.count);
    return true;
}

template <std::endian Order>
bool utf16leToUtf32(const uint8_t* utf16le, uint32_t units, DataBuffer& out) {
    if (utf16le == nullptr || units == 0) return true;
    uint8_t* d = out.room(4 * static_cast<uint64_t>(units));
    if (d == nullptr) return false;
    out.commitTo(widenUnits<Order>(utf16le, units, d, 4 * static_cast<uint64_t>(units) >= kStreamFrom));
    return true;
}

// The fast form: steps of values without a surrogate, 0 or a value from 0x110000 are narrowed
// to UTF-16 and encoded by the UTF-16 encoder (its vector kernels); the other steps take the
// plain loop.
template <std::endian Order>
bool utf32ToUtf8(const uint8_t* utf32, uint32_t count, DataBuffer& out, LossTally& illFormed) {
    if (utf32 == nullptr || count < kStepsFrom) return utf32ToUtf8Scalar<Order>(utf32, count, out, illFormed);
    const uint32_t start = out.getSize();
    DataBuffer scratch;
    uint8_t* const units = scratch.room(4 * static_cast<uint64_t>(kStepValues));
    if (units == nullptr) return false;
    LossTally stepLoss;
    for (uint32_t at = 0; at < count;) {
        const uint32_t n = std::min(kStepValues, count - at);
        const uint8_t* p = utf32 + 4 * static_cast<size_t>(at);
        const int64_t made = narrowValues<Order>(p, n, units, false);
        bool ran;
        if (made >= 0) {
            LossTally zeros;
            ran = utf16ToUtf8<std::endian::little>(units, static_cast<uint32_t>(made), out, zeros);
        } else {
            LossTally local;
            ran = utf32ToUtf8Scalar<Order>(p, n, out, local);
            if (local.count != 0) stepLoss.note(4 * static_cast<uint64_t>(at) + static_cast<uint64_t>(local.first), local.count);
        }
        if (!ran) {
            out.shorten(out.getSize() - start);
            return false;
        }
        at += n;
    }
    if (stepLoss.count != 0) illFormed.note(static_cast<uint64_t>(stepLoss.first), stepLoss.count);
    return true;
}

template <std::endian Order>
Utf32Narrowed utf32ToUtf16le(const uint8_t* utf32, uint32_t count, DataBuffer& out) {
    if (utf32 == nullptr || count == 0) return Utf32Narrowed::done;
    // Room for a pair per value; texts whose bound would pass 2 GiB take the UTF-8 route.
    if (count > (1u << 29)) return Utf32Narrowed::notPlain;
    uint8_t* d = out.room(4 * static_cast<uint64_t>(count));
    if (d == nullptr) return Utf32Narrowed::noMemory;
    const int64_t made = narrowValues<Order>(utf32, count, d, true);
    if (made < 0) return Utf32Narrowed::notPlain;
    out.commitTo(d + 2 * made);
    return Utf32Narrowed::done;
}

bool appendSwapped16(const uint8_t* units, uint32_t len, DataBuffer& out) {
    if (units == nullptr || len == 0) return true;
    uint8_t* const d = out.room(len);
    if (d == nullptr) return false;
    for (uint32_t i = 0; i + 1 < len; i += 2) store16<std::endian::big>(d + i, loadLe16(units + i));
    out.commit(len & ~1u);
    return true;
}

template bool utf8ToUtf16<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf8ToUtf16<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf8ToUtf16With<std::endian::little>(Utf8BlockDecoder, const uint8_t*, uint32_t, DataBuffer&,
                                                   LossTally&);
template bool utf8ToUtf16With<std::endian::big>(Utf8BlockDecoder, const uint8_t*, uint32_t, DataBuffer&,
                                                LossTally&);
template bool utf8ToUtf32<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf8ToUtf32<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf16leToUtf32<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&);
template bool utf16leToUtf32<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&);
template bool utf32ToUtf8<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf32ToUtf8<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf8ToUtf32Scalar<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf8ToUtf32Scalar<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf16leToUtf32Scalar<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&);
template bool utf16leToUtf32Scalar<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&);
template bool utf32ToUtf8Scalar<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf32ToUtf8Scalar<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template Utf32Narrowed utf32ToUtf16le<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&);
template Utf32Narrowed utf32ToUtf16le<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&);

}  // namespace quidlex::unicode
