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

#if QX_USE_SSE2
// Eight UTF-16 units in the byte order Order, as host-order (little-endian) lanes.
template <std::endian Order>
inline __m128i loadUnits(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (Order == std::endian::big) return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return v;
}
#endif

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

// ---------------------------------------------------------------------------------------
// UTF-16LE -> UTF-8

// An upper bound of the UTF-8 bytes that n units encode to (exact but for U+0000, which
// takes none instead of the 1 counted, and surrogate pairs, which take 4 instead of 6).
template <std::endian Order>
uint64_t utf8BoundOfUtf16(const uint8_t* p, uint32_t units) {
    // 3 bytes a unit, minus one for each of: below U+0080, below U+0800.
    uint64_t bytes = 3 * static_cast<uint64_t>(units);
    uint32_t i = 0;
#if QX_USE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i high7 = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i high11 = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i ones = _mm_set1_epi16(1);
    while (units - i >= 8) {
        // Per-lane counters of 16 bits (each -1 per hit), summed before they can overflow.
        __m128i acc = zero;
        for (int k = 0; k < 8192 && units - i >= 8; ++k, i += 8) {
            const __m128i v = loadUnits<Order>(p + 2 * static_cast<size_t>(i));
            acc = _mm_add_epi16(acc, _mm_cmpeq_epi16(_mm_and_si128(v, high7), zero));
            acc = _mm_add_epi16(acc, _mm_cmpeq_epi16(_mm_and_si128(v, high11), zero));
        }
        // -acc per lane is at most 2 x 8192, which fits a signed 16-bit lane.
        const __m128i sums = _mm_madd_epi16(acc, ones);
        int32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
        bytes -= static_cast<uint64_t>(-(static_cast<int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3]));
    }
#endif
    for (; i < units; ++i) {
        const uint16_t u = load16<Order>(p + 2 * static_cast<size_t>(i));
        bytes -= static_cast<uint64_t>(u < 0x80) + static_cast<uint64_t>(u < 0x800);
    }
    return bytes;
}

#if QX_USE_SSE2
// The UTF-8 forms of four units (1 to 0xFFFF, none a surrogate) in 32-bit lanes, low byte
// first, chosen by masks; lengths gets 1, 2 or 3 per lane.
inline __m128i utf8Forms(__m128i x, __m128i& lengths) {
    const __m128i low6 = _mm_set1_epi32(0x3F);
    const __m128i m2 = _mm_cmpgt_epi32(x, _mm_set1_epi32(0x7F));
    const __m128i m3 = _mm_cmpgt_epi32(x, _mm_set1_epi32(0x7FF));
    const __m128i last = _mm_slli_epi32(_mm_and_si128(x, low6), 8);            // 00 00 (u & 3F) 00
    const __m128i form2 = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(x, 6), last), _mm_set1_epi32(0x80C0));
    const __m128i mid = _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(x, 6), low6), 8);
    const __m128i form3 = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(x, 12), mid),
                                       _mm_or_si128(_mm_slli_epi32(last, 8), _mm_set1_epi32(0x8080E0)));
    lengths = _mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(1), m2), m3);
    const __m128i w12 = _mm_or_si128(_mm_andnot_si128(m2, x), _mm_and_si128(m2, form2));
    return _mm_or_si128(_mm_andnot_si128(m3, w12), _mm_and_si128(m3, form3));
}

// Writes the UTF-8 forms of eight units (host-order lanes, 1 to 0xFFFF, none a surrogate) of
// mixed lengths without a data-dependent branch: the forms are made in vector lanes, then put
// one after the other with four-byte stores whose spare bytes the next form overwrites (the
// caller's slack covers the last). Returns the end of the output.
inline uint8_t* putMixedBlock(__m128i v, uint8_t* d) {
    const __m128i zero = _mm_setzero_si128();
    alignas(16) uint32_t forms[8];
    alignas(16) uint32_t lengths[8];
    __m128i len0, len1;
    _mm_store_si128(reinterpret_cast<__m128i*>(forms), utf8Forms(_mm_unpacklo_epi16(v, zero), len0));
    _mm_store_si128(reinterpret_cast<__m128i*>(forms + 4), utf8Forms(_mm_unpackhi_epi16(v, zero), len1));
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths), len0);
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths + 4), len1);
    for (int k = 0; k < 8; ++k) {
        storeLe32(d, forms[k]);
        d += lengths[k];
    }
    return d;
}
#endif

// Encodes the units from i up to stop into d (room checked by the caller) and returns the end
// of the output; i ends at stop, or one past it when a pair straddles stop. A high surrogate
// may look at the unit after it as long as that lies before units. Stops early at a U+0000
// unit (i then points at it), which has no UTF-8 form here; encodeAll drops and counts it.
template <std::endian Order>
uint8_t* encodeUtf8(const uint8_t* p, uint32_t& iRef, uint32_t stop, uint32_t units, uint8_t* d) {
    uint32_t i = iRef;
    while (i < stop) {
#if QX_USE_SSE2
        if (stop - i >= 8) {
            // Classify a block of 8 units: all 0x0001..0x007F, all three-byte units outside the
            // surrogate range, or any mix without U+0000 and surrogates; each class has a
            // branch-free path.
            const uint8_t* const block = p + 2 * static_cast<size_t>(i);
            const __m128i v = loadUnits<Order>(block);
            const __m128i zero = _mm_setzero_si128();
            const __m128i isZero = _mm_cmpeq_epi16(v, zero);
            const __m128i below80 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
            const __m128i top5 = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
            const __m128i below800 = _mm_cmpeq_epi16(top5, zero);
            const uint32_t notAscii = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(isZero,
                    _mm_xor_si128(below80, _mm_set1_epi16(-1)))));
            if (notAscii == 0) {  // constant step, as in decodeUtf8
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
                i += 8;
                d += 8;
                continue;
            }
            const __m128i surrogate = _mm_cmpeq_epi16(top5, _mm_set1_epi16(static_cast<short>(0xD800)));
            const uint32_t notThree = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(below800, surrogate)));
            if (notThree == 0) {
                for (int k = 0; k < 8; ++k) {
                    // One four-byte store per unit; the fourth byte is overwritten next.
                    const uint32_t u = load16<Order>(block + 2 * k);
                    storeLe32(d, (0xE0u | (u >> 12)) | ((0x80u | ((u >> 6) & 0x3Fu)) << 8) |
                                     ((0x80u | (u & 0x3Fu)) << 16));
                    d += 3;
                }
                i += 8;
                continue;
            }
            if (_mm_movemask_epi8(_mm_or_si128(isZero, surrogate)) == 0) {
                // Mixed lengths without U+0000 or surrogates (CJK or Cyrillic words between
                // spaces, digits and punctuation): every unit the same branch-free way.
                d = putMixedBlock(v, d);
                i += 8;
                continue;
            }
            if ((notAscii & 3u) == 0) {
                // An ASCII prefix: keep its bytes, then the unit after it goes the long way.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
                const uint32_t ascii = static_cast<uint32_t>(std::countr_zero(notAscii)) / 2;
                i += ascii;
                d += ascii;
            }
        }
#endif
        const uint32_t u = load16<Order>(p + 2 * static_cast<size_t>(i));
        if (u < 0x80) {
            if (u == 0) break;
            *d++ = static_cast<uint8_t>(u);
            ++i;
            continue;
        }
        ++i;
        if (u < 0x800) {
            utf8::encode2(u, d);
            d += 2;
            continue;
        }
        if (utf16::isHighSurrogate(u) && i < units) {
            const uint32_t low = load16<Order>(p + 2 * static_cast<size_t>(i));
            if (utf16::isLowSurrogate(low)) {
                utf8::encode4(utf16::combine(u, low), d);
                d += 4;
                ++i;
                continue;
            }
        }
        // Everything else, unpaired surrogates included, takes the three-byte form.
        utf8::encode3(u, d);
        d += 3;
    }
    iRef = i;
    return d;
}

// encodeUtf8 over i..stop, U+0000 units dropped and counted in zeros (offsets in bytes).
template <std::endian Order>
uint8_t* encodeAll(const uint8_t* p, uint32_t& i, uint32_t stop, uint32_t units, uint8_t* d, LossTally& zeros) {
    for (;;) {
        d = encodeUtf8<Order>(p, i, stop, units, d);
        if (i >= stop) return d;
        zeros.note(2 * static_cast<uint64_t>(i));
        ++i;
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

template <std::endian Order>
bool utf16ToUtf8(const uint8_t* utf16, uint32_t units, DataBuffer& out, LossTally& zeros) {
    if (utf16 == nullptr || units == 0) return true;
    // Short texts are measured whole. Longer ones reserve what a measured leading sample
    // scales to, plus a margin, and are encoded in chunks that grow the output only when the
    // rest of the text turns out to need more.
    constexpr uint32_t kSampleUnits = 4096;
    constexpr uint32_t kChunkUnits = 4096;
    if (units <= kSampleUnits) {
        uint8_t* const start = out.room(utf8BoundOfUtf16<Order>(utf16, units) + kVectorSlack);
        if (start == nullptr) return false;
        uint32_t i = 0;
        out.commitTo(encodeAll<Order>(utf16, i, units, units, start, zeros));
        return true;
    }
    const uint64_t sample = utf8BoundOfUtf16<Order>(utf16, kSampleUnits);
    const uint64_t estimate = sample * units / kSampleUnits + units / 8;
    const uint32_t startSize = out.getSize();
    if (out.room(estimate + 3 * kChunkUnits + kVectorSlack) == nullptr) return false;
    uint32_t i = 0;
    while (i < units) {
        const uint32_t stop = units - i > kChunkUnits ? i + kChunkUnits : units;
        const uint64_t need = 3 * static_cast<uint64_t>(stop - i) + kVectorSlack;
        uint8_t* const d = out.room(need);
        if (d == nullptr) {
            out.shorten(out.getSize() - startSize);
            return false;
        }
        out.commitTo(encodeAll<Order>(utf16, i, stop, units, d, zeros));
    }
    return true;
}

template <std::endian Order>
bool utf8ToUtf32(const uint8_t* utf8, uint32_t len, DataBuffer& out, LossTally& illFormed) {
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
bool utf16leToUtf32(const uint8_t* utf16le, uint32_t units, DataBuffer& out) {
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
bool utf32ToUtf8(const uint8_t* utf32, uint32_t count, DataBuffer& out, LossTally& illFormed) {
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
template bool utf16ToUtf8<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf16ToUtf8<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf8ToUtf32<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf8ToUtf32<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf16leToUtf32<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&);
template bool utf16leToUtf32<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&);
template bool utf32ToUtf8<std::endian::little>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);
template bool utf32ToUtf8<std::endian::big>(const uint8_t*, uint32_t, DataBuffer&, LossTally&);

}  // namespace quidlex::unicode
