// The one-pass conversions between UTF-16LE and the 7-bit ISO-2022 forms, shared by Japanese
// and Korean: the same walk as the UTF-8 forms (Iso2022Utf8.h), with ASCII widened to units or
// narrowed to bytes 16 at a time, and each double-byte pair one load from a table over every
// two bytes (or each unit one load from the unit table). Both stop at the first thing the table or the
// form does not cover and leave the output as it was, so that the caller can take the way
// through the code page.
#pragma once

#include <cstdint>

#include "charset/Iso2022Utf8.h"
#include "charset/OnceTable.h"
#include "charset/OutputRoom.h"
#include "text/DataBuffer.h"

#if defined(__SSE2__) && !defined(QX_NO_SIMD)
#include <emmintrin.h>
#define QX_ISO2022_SSE2 1
#endif

namespace quidlex::iso2022 {

// Room past the end of the UTF-16 decoders' output for their 32-byte stores.
constexpr uint32_t kWideSlack = 32;

inline void putUnit(uint8_t* d, uint32_t unit) {
    d[0] = static_cast<uint8_t>(unit);
    d[1] = static_cast<uint8_t>(unit >> 8);
}

inline uint32_t unitAt(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

// Widens bytes to UTF-16LE units up to the first ESC, SO, SI, NUL or byte of 0x80 or above,
// or the end. d needs room for 2 x (pe - p) bytes plus kWideSlack.
inline const uint8_t* widenToShift(const uint8_t* p, const uint8_t* pe, uint8_t*& d) {
#if defined(QX_ISO2022_SSE2)
    const __m128i esc = _mm_set1_epi8(0x1B);
    const __m128i so = _mm_set1_epi8(0x0E);
    const __m128i si = _mm_set1_epi8(0x0F);
    const __m128i zero = _mm_setzero_si128();
    while (pe - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(v, zero));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, esc), _mm_cmpeq_epi8(v, so)),
                                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, si), _mm_cmpeq_epi8(v, zero)), v));
        const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(hit));
        if (mask != 0) {
            const int n = __builtin_ctz(mask);
            d += 2 * n;
            return p + n;
        }
        p += 16;
        d += 32;
    }
#endif
    while (p < pe && *p != 0x1B && *p != 0x0E && *p != 0x0F && *p != 0 && *p < 0x80) {
        putUnit(d, *p++);
        d += 2;
    }
    return p;
}

// Narrows UTF-16LE units below 0x80 to bytes up to the first other unit or the end (p and pe
// on unit boundaries), while d stays below dLimit.
inline const uint8_t* narrowAscii(const uint8_t* p, const uint8_t* pe, uint8_t*& d, const uint8_t* dLimit) {
#if defined(QX_ISO2022_SSE2)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (pe - p >= 32 && dLimit - d >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
        const uint32_t lowA = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero)));
        const uint32_t lowB = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(b, high), zero)));
        const uint32_t ascii = lowA | (lowB << 16);
        if (ascii != 0xFFFFFFFFu) {
            const int n = __builtin_ctz(~ascii) / 2;
            d += n;
            return p + 2 * n;
        }
        p += 32;
        d += 16;
    }
#endif
    while (pe - p >= 2 && p[1] == 0 && p[0] < 0x80 && d < dLimit) {
        *d++ = p[0];
        p += 2;
    }
    return p;
}

// UTF-16LE to ISO-2022, as encodeUtf8 does it: start once, shiftIn before a pair run, shiftOut
// before ASCII after one (and at the end when closeAtEnd). pairs[unit] is the 7-bit pair
// (first byte high), 0 for none. A byte-order mark and an odd last byte are left to the
// caller's other way. blocks, when given, runs before each plain step.
inline bool encodeUtf16(const uint8_t* in, uint32_t len, DataBuffer& out, const uint16_t* pairs, const Sequence& start,
                        const Sequence& shiftIn, const Sequence& shiftOut, bool closeAtEnd,
                        BlockStep blocks = nullptr) {
    if (in == nullptr || len == 0 || (len & 1u) != 0 || pairs == nullptr) return false;
    if ((in[0] == 0xFF && in[1] == 0xFE) || (in[0] == 0xFE && in[1] == 0xFF)) return false;
    bool shifted = false;
    OutputRoom room(out);
    uint8_t* end = nullptr;
    // Mostly two bytes per unit: CJK units become a pair, ASCII one byte.
    uint8_t* d = room.grow(nullptr, uint64_t{len} + len / 8 + 2 * kStepRoom, end);
    if (d == nullptr) return false;
    d = put(d, start);
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    while (p < pe) {
        if (blocks != nullptr) {
            if (!blocks(p, pe, d, end, shifted, pairs)) blocks = nullptr;
            if (p == pe) break;
        }
        if (!room.keepRoom(d, end, kStepRoom, static_cast<uint64_t>(pe - p))) return false;
        const uint8_t* const dLimit = end - kStepRoom;
        if (!shifted) {
            p = narrowAscii(p, pe, d, dLimit);
            if (p == pe) break;
            if (unitAt(p) < 0x80) continue;
        } else {
            while (pe - p >= 2 && d < dLimit) {
                uint16_t pair = pairs[unitAt(p)];
                if (pair == 0) {
                    // One ASCII unit between two such characters (a space between words): out
                    // of the set and back in, without leaving the run.
                    const uint32_t unit = unitAt(p);
                    if (unit >= 0x80 || pe - p < 4) break;
                    pair = pairs[unitAt(p + 2)];
                    if (pair == 0) break;
                    d = put(d, shiftOut);
                    *d++ = static_cast<uint8_t>(unit);
                    d = put(d, shiftIn);
                    p += 2;
                }
                d = putPair(d, pair);
                p += 2;
            }
            if (p == pe) break;
            if (d >= dLimit) continue;
        }
        const uint32_t unit = unitAt(p);
        if (unit < 0x80) {
            d = put(d, shiftOut);
            shifted = false;
            *d++ = static_cast<uint8_t>(unit);
            p += 2;
            continue;
        }
        const uint16_t pair = pairs[unit];
        if (pair == 0) break;
        if (!shifted) {
            d = put(d, shiftIn);
            shifted = true;
        }
        d = putPair(d, pair);
        p += 2;
    }
    return finishEncoding(room, d, end, p == pe, shifted, closeAtEnd, shiftOut);
}

// Fills pairUnits[0x10000], the unit of each two bytes (first byte high) from units[94 x 94]:
// 0 where either byte is outside 21-7E or the cell has none, so that a pair is one load.
inline void fillPairUnits(const uint16_t* units, uint16_t* pairUnits) {
    for (uint32_t i = 0; i < 0x10000; ++i) {
        const uint32_t first = (i >> 8) - 0x21, second = (i & 0xFF) - 0x21;
        pairUnits[i] = first < 94 && second < 94 ? units[first * 94 + second] : 0;
    }
}

// A form's pair table, filled once from its 94 x 94 table; null while that is null.
inline const uint16_t* pairUnitsOnce(OnceTable<uint16_t, 0x10000>& table, const uint16_t* units) {
    return table.get([units](uint16_t* pairUnits) {
        if (units == nullptr) return false;
        fillPairUnits(units, pairUnits);
        return true;
    });
}

// ISO-2022 to UTF-16LE, as decodeToUtf8 does it: ASCII runs up to the next ESC, SO or SI are
// widened (NUL and bytes of 0x80 and above end the one pass), pairs of 21-7E bytes in the
// shifted state go through pairUnits (see fillPairUnits). control(p, pe, shifted) reads the
// control sequence at p and sets the state; it returns the bytes it read, 0 when the byte at p
// is to be read again in the new state (a line break), or kNotTaken. With kShiftWords (SO and SI shifts),
// SI, one printable ASCII byte and SO inside a shifted run (a space between words) are read
// as a step of the run.
template <bool kShiftWords, typename Control, typename Blocks = NoBlocks>
bool decodeToUtf16(const uint8_t* in, uint32_t len, DataBuffer& out, const uint16_t* pairUnits, Control control,
                   Blocks blocks = {}) {
    if (in == nullptr || len == 0 || pairUnits == nullptr) return false;
    // Every byte gives at most one unit.
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = room.grow(nullptr, 2 * uint64_t{len} + kWideSlack, end);
    if (d == nullptr) return false;
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    bool shifted = false;
    const uint8_t* blocksFrom = p;
    while (p < pe) {
        if (takeBlocks(blocks, p, pe, d, shifted, blocksFrom)) break;
        if (!shifted) {
            p = widenToShift(p, pe, d);
        } else {
            for (;;) {
                while (pe - p >= 2) {
                    const uint16_t unit = pairUnits[(uint32_t{p[0]} << 8) | p[1]];
                    if (unit == 0) break;
                    putUnit(d, unit);
                    d += 2;
                    p += 2;
                }
                if constexpr (kShiftWords) {
                    if (pe - p >= 3 && p[0] == 0x0F && static_cast<unsigned>(p[1] - 0x20) < 0x5F && p[2] == 0x0E) {
                        putUnit(d, p[1]);
                        d += 2;
                        p += 3;
                        continue;
                    }
                }
                break;
            }
        }
        if (p == pe) break;
        const uint32_t n = control(p, pe, shifted);
        if (n == kNotTaken) break;
        p += n;
    }
    if (p != pe) {
        room.cancel();
        return false;
    }
    return room.finish(d);
}

}  // namespace quidlex::iso2022
