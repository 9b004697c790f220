#include "charset/Gb18030Converter.h"

#include <atomic>
#include <bit>
#include <cstddef>

#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/HashConvert.h"
#include "charset/OnceTable.h"
#include "charset/OutputRoom.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/Simd.h"
#include "text/Utf16.h"

// The decoder's block steps are built a second time for processors with BMI1, chosen at run
// time; GCC and Clang on x86-64 only.
#if QX_USE_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QX_GB18030_BMI 1
#else
#define QX_GB18030_BMI 0
#endif

namespace quidlex {

namespace {

struct Gb18030Run {
    uint16_t unit;
    uint16_t linear;
    uint16_t count;
};

#include "charset/generated/Gb18030Ranges.inc"

// Linear indexes of the BMP part (81 30 81 30 onwards) and where the supplementary part starts
// (90 30 81 30).
constexpr uint32_t kBmpLinearCount = 39420;
constexpr uint32_t kSupplementaryLinear = 189000;

bool isFourByteSecond(uint8_t b) { return b >= 0x30 && b <= 0x39; }
bool isLead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

uint32_t linearOf(const uint8_t* b) {
    return ((static_cast<uint32_t>(b[0] - 0x81) * 10 + (b[1] - 0x30)) * 126 + (b[2] - 0x81)) * 10 + (b[3] - 0x30);
}

void putLinear(uint32_t linear, uint8_t* b) {
    b[3] = static_cast<uint8_t>(0x30 + linear % 10);
    linear /= 10;
    b[2] = static_cast<uint8_t>(0x81 + linear % 126);
    linear /= 126;
    b[1] = static_cast<uint8_t>(0x30 + linear % 10);
    b[0] = static_cast<uint8_t>(0x81 + linear / 10);
}

// The last run whose field (unit or linear) is at most value; runs are sorted by that field and
// the first starts at 0x0080 / 0. The halving takes no branch on the data (a conditional move
// each step): the codes that reach it are scattered, so a branch would be mispredicted often.
template <size_t N>
const Gb18030Run& runAtOrBelow(const Gb18030Run (&runs)[N], uint16_t Gb18030Run::*field, uint32_t value) {
    const Gb18030Run* base = runs;
    size_t len = N;
    while (len > 1) {
        const size_t half = len / 2;
        base = base[half].*field <= value ? base + half : base;
        len -= half;
    }
    return *base;
}

// The BMP unit of a linear index below kBmpLinearCount.
uint16_t unitOfLinear(uint32_t linear) {
    const Gb18030Run& r = runAtOrBelow(kGb18030RunsByLinear, &Gb18030Run::linear, linear);
    return static_cast<uint16_t>(r.unit + (linear - r.linear));
}

// The linear index of a BMP unit in the four-byte part, or -1.
int32_t linearOfUnit(uint16_t unit) {
    const Gb18030Run& r = runAtOrBelow(kGb18030RunsByUnit, &Gb18030Run::unit, unit);
    if (unit < r.unit || unit - r.unit >= r.count) return -1;
    return static_cast<int32_t>(r.linear + (unit - r.unit));
}

// Input is converted in chunks of this many bytes or units; before each, room for the chunk's
// worst case is made (two output bytes an input byte when decoding, four a unit when encoding).
constexpr uint32_t kChunk = 1u << 15;

// The two-byte part, looked up in the views (or in the hashes when a view could not be built).
struct ViewLookup {
    const uint16_t* const* rows;
    const uint16_t* const* pages;
    // The unit of lead, trail; 0 for none.
    uint16_t unit(uint8_t lead, uint8_t trail) const { return rows[lead][trail]; }
    // The code of a unit (two-byte codes above 0xFF, lead byte high); 0 for none.
    uint16_t code(uint16_t u) const { return pages[u >> 8][u & 0xFF]; }
};

struct HashLookup {
    const HashConvert* decode;
    const HashConvert* encode;
    uint16_t unit(uint8_t lead, uint8_t trail) const {
        const uint8_t key[2] = {lead, trail};
        uint32_t len = 0;
        const uint8_t* v = decode->lookup(key, 2, len);
        return v != nullptr && len == 2 ? loadLe16(v) : 0;
    }
    uint16_t code(uint16_t u) const {
        const uint8_t key[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
        uint32_t len = 0;
        const uint8_t* v = encode->lookup(key, 2, len);
        return v != nullptr && len == 2 ? loadBe16(v) : 0;
    }
};

inline uint8_t* putUnit(uint8_t* d, uint32_t u) {
    storeLe16(d, u);
    return d + 2;
}

// Runs step(i, chunkEnd, d) over n items chunk by chunk, with room for perItem bytes an item
// (and 8 more) made before each chunk; step writes at d, advances i to chunkEnd or up to three
// past it, and returns the new write position. False when memory ran out (out is then as it
// was).
template <typename Step>
bool inChunks(DataBuffer& out, uint32_t n, uint32_t perItem, Step step) {
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = nullptr;
    uint32_t i = 0;
    while (i < n) {
        const uint32_t chunkEnd = n - i > kChunk ? i + kChunk : n;
        d = room.grow(d, uint64_t{perItem} * (chunkEnd - i) + 8, end);
        if (d == nullptr) return false;
        d = step(i, chunkEnd, d);
    }
    return n == 0 || room.finish(d);
}

// One code at p[i] (an ASCII byte, a two-byte code, a four-byte code, or a byte that starts
// none and is dropped): writes its units at d, advances i past it and returns the new write
// position. This is the whole decoder, one code at a time; the block steps below only take the
// codes whose result they know to be the same.
template <typename Lookup>
uint8_t* decodeOne(const Lookup& lookup, const uint8_t* p, uint32_t n, uint32_t& i, uint8_t* d, LossTally& lost) {
    const uint8_t b = p[i];
    if (b < 0x80) {
        ++i;
        return putUnit(d, b);
    }
    if (i + 1 < n) {
        const uint16_t u = lookup.unit(b, p[i + 1]);
        if (u != 0) {
            i += 2;
            return putUnit(d, u);
        }
    }
    // A four-byte code, or bytes that form none (the lead byte is then dropped alone).
    uint32_t scalar = 0;
    if (n - i >= 4 && isLead(b) && isFourByteSecond(p[i + 1]) && isLead(p[i + 2]) && isFourByteSecond(p[i + 3])) {
        if (Gb18030Converter::fourByteToScalar(p + i, scalar)) {
            if (scalar < 0x10000) {
                d = putUnit(d, scalar);
            } else {
                d = putUnit(d, utf16::highOf(scalar));
                d = putUnit(d, utf16::lowOf(scalar));
            }
        } else {
            lost.note(i, 4);
        }
        i += 4;
    } else {
        lost.note(i);
        ++i;
    }
    return d;
}

// One unit at unit index i (or a surrogate pair, which may end one past a chunk: its room has
// 8 bytes to spare): writes its code at d, advances i past it and returns the new write
// position. A lone surrogate is dropped. The whole encoder, one unit at a time.
template <typename Lookup>
uint8_t* encodeOne(const Lookup& lookup, const uint8_t* p, uint32_t units, uint32_t& i, uint8_t* d, LossTally& lost) {
    const uint16_t u = loadLe16(p + 2 * i);
    if (u < 0x80) {
        ++i;
        *d = static_cast<uint8_t>(u);
        return d + 1;
    }
    uint32_t scalar = u;
    if (utf16::isSurrogate(u)) {
        const uint16_t next = i + 1 < units ? loadLe16(p + 2 * i + 2) : 0;
        if (!utf16::isHighSurrogate(u) || !utf16::isLowSurrogate(next)) {
            lost.note(2 * static_cast<uint64_t>(i));
            ++i;
            return d;
        }
        scalar = utf16::combine(u, next);
        ++i;
    } else if (const uint16_t c = lookup.code(u); c > 0xFF) {
        ++i;
        d[0] = static_cast<uint8_t>(c >> 8);
        d[1] = static_cast<uint8_t>(c);
        return d + 2;
    }
    if (Gb18030Converter::scalarToFourByte(scalar, d)) d += 4;
    else lost.note(2 * static_cast<uint64_t>(i));
    ++i;
    return d;
}

template <typename Lookup>
bool decodePlainWith(const Lookup& lookup, const uint8_t* p, uint32_t n, DataBuffer& out, LossTally& lost) {
    return inChunks(out, n, 2, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* d) {
        while (i < chunkEnd) d = decodeOne(lookup, p, n, i, d, lost);
        return d;
    });
}

template <typename Lookup>
bool encodePlainWith(const Lookup& lookup, const uint8_t* p, uint32_t units, DataBuffer& out, LossTally& lost) {
    return inChunks(out, units, 4, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* d) {
        while (i < chunkEnd) d = encodeOne(lookup, p, units, i, d, lost);
        return d;
    });
}

// The fast paths look every code up in one flat table, built once from the one-code steps
// above so that it cannot answer otherwise than they do.
//
// Decoding: entry (b2 << 8 | b1), the two bytes read as one little-endian number, is the unit of
// a code that starts with b1 b2 and whose length is known from b1 alone: b1 itself for b1 01-7F
// (one byte), the unit of the two-byte code b1 b2 for b1 from 80 up; 0 where the one-code step
// must decide (byte 00, four-byte codes, bytes that start no code).
const uint16_t* flatDecodeTable(const ViewLookup& lookup) {
    static OnceTable<uint16_t, 0x10000> table;
    return table.get([&](uint16_t* t) {
        LossTally none;
        for (uint32_t pair = 0; pair < 0x10000; ++pair) {
            const uint8_t in[2] = {static_cast<uint8_t>(pair), static_cast<uint8_t>(pair >> 8)};
            uint8_t units[8];
            uint32_t i = 0;
            const uint8_t* const end = decodeOne(lookup, in, 2, i, units, none);
            const bool fits = end == units + 2 && i == (in[0] < 0x80 ? 1u : 2u);
            t[pair] = fits ? loadLe16(units) : 0;
        }
        return true;
    });
}

// Encoding: entry u holds the code of unit u as it is stored, bytes in order from the lowest,
// four bytes written at once: a four-byte code fills them; a one- or two-byte code has its
// length in the last byte (four-byte codes end in 30-39, so min(last byte, 4) is the length of
// every code). 0 for the surrogates, which the one-code step takes.
const uint32_t* flatEncodeTable(const ViewLookup& lookup) {
    static OnceTable<uint32_t, 0x10000> table;
    return table.get([&](uint32_t* t) {
        LossTally lost;
        for (uint32_t u = 0; u < 0x10000; ++u) {
            const uint8_t in[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
            uint8_t code[8] = {};
            uint32_t i = 0;
            const uint64_t before = lost.count;
            const uint32_t length = static_cast<uint32_t>(encodeOne(lookup, in, 1, i, code, lost) - code);
            if (lost.count != before || length == 0) t[u] = 0;
            else if (length == 4) t[u] = loadLe32(code);
            else t[u] = loadLe32(code) | length << 24;
        }
        return true;
    });
}

inline uint32_t codeLength(uint32_t entry) {
    const uint32_t last = entry >> 24;
    return last < 4 ? last : 4;
}

// Bit k set when bytes[k] is 80 or above, for k below 64.
inline uint64_t highBits64(const uint8_t* bytes) {
#if QX_USE_SSE2
    uint64_t bits = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * k);
    }
    return bits;
#else
    uint64_t bits = 0;
    for (uint32_t k = 0; k < 64; ++k) bits |= static_cast<uint64_t>(bytes[k] >> 7) << k;
    return bits;
#endif
}

// The lead bytes of a block whose byte 0 starts a code, given its bytes from 80 up (high), when
// every such byte begins a two-byte code: in each run of high bytes the first is a lead, the
// next its trail byte, and so on alternately, so the leads are the bits of the run's own parity.
// Adding each even-starting run's first bit to high clears exactly the bits of those runs.
inline uint64_t leadsOf(uint64_t high) {
    constexpr uint64_t kEven = 0x5555555555555555ull;
    const uint64_t runStarts = high & ~(high << 1);
    const uint64_t evenRuns = high & ~(high + (runStarts & kEven));
    return high & ~(evenRuns ^ kEven);
}

// Sixty-four bytes widened to units (all below 80).
inline uint8_t* widen64(const uint8_t* q, uint8_t* d) {
#if QX_USE_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32 * k), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32 * k + 16), _mm_unpackhi_epi8(v, zero));
    }
#else
    for (uint32_t k = 0; k < 64; ++k) storeLe16(d + 2 * k, q[k]);
#endif
    return d + 128;
}

// Blocks of 64 bytes while 65 are left before chunkEnd: the start of every code is taken from
// the block's mask of high bytes, so finding the next code waits on no load, and each code is
// one load from the flat table. A code the table leaves open goes through the one-code step;
// when the block's mask still fits after it (a four-byte code: two leads, each followed by a
// digit) the block goes on, else a new block starts after it.
[[gnu::always_inline]] inline uint8_t* decodeBlocks(const ViewLookup& lookup, const uint16_t* flat, const uint8_t* p,
                                                    uint32_t n, uint32_t& i, uint32_t chunkEnd, uint8_t* d,
                                                    LossTally& lost) {
    while (chunkEnd - i >= 65) {
        const uint8_t* const q = p + i;
        const uint64_t high = highBits64(q);
        if (high == 0) {
            d = widen64(q, d);
            i += 64;
            continue;
        }
        const uint64_t leads = leadsOf(high);
        uint64_t starts = ~(leads << 1);
        uint32_t next = 64 + static_cast<uint32_t>(leads >> 63);
        while (starts != 0) {
            const uint32_t k = static_cast<uint32_t>(std::countr_zero(starts));
            const uint32_t u = flat[loadLe16(q + k)];
            if (u == 0) [[unlikely]] {
                uint32_t at = i + k;
                d = decodeOne(lookup, p, n, at, d, lost);
                const uint32_t after = at - i;
                if (after >= 64 || ((starts >> after) & 1) == 0) {
                    next = after;
                    break;
                }
                starts &= ~uint64_t{0} << after;
                continue;
            }
            d = putUnit(d, u);
            starts &= starts - 1;
        }
        i += next;
    }
    return d;
}

// Whether the block steps may take the processor's extensions where it has them.
std::atomic<bool> g_allowExtensions{true};

#if QX_GB18030_BMI
// The same steps built for processors with BMI1, whose blsr and tzcnt take the lowest bit of
// the mask off and find the next in one instruction each. Called only when the processor has it.
__attribute__((target("bmi"))) uint8_t* decodeBlocksBmi(const ViewLookup& lookup, const uint16_t* flat,
                                                        const uint8_t* p, uint32_t n, uint32_t& i, uint32_t chunkEnd,
                                                        uint8_t* d, LossTally& lost) {
    return decodeBlocks(lookup, flat, p, n, i, chunkEnd, d, lost);
}

bool processorHasBmi() {
    static const bool has = __builtin_cpu_supports("bmi");
    return has;
}
#endif

bool decodeFast(const ViewLookup& lookup, const uint16_t* flat, const uint8_t* p, uint32_t n, DataBuffer& out,
                LossTally& lost) {
#if QX_GB18030_BMI
    if (processorHasBmi() && g_allowExtensions.load(std::memory_order_relaxed)) {
        return inChunks(out, n, 2, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* d) {
            d = decodeBlocksBmi(lookup, flat, p, n, i, chunkEnd, d, lost);
            while (i < chunkEnd) d = decodeOne(lookup, p, n, i, d, lost);
            return d;
        });
    }
#endif
    return inChunks(out, n, 2, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* d) {
        d = decodeBlocks(lookup, flat, p, n, i, chunkEnd, d, lost);
        while (i < chunkEnd) d = decodeOne(lookup, p, n, i, d, lost);
        return d;
    });
}

// Sixteen units at a time: an all-ASCII block is narrowed in one step; otherwise each unit is
// one load from the flat table, four bytes stored and the write position moved by the code's
// length, with no branch on it. Surrogates go through the one-unit step.
bool encodeFast(const ViewLookup& lookup, const uint32_t* flat, const uint8_t* p, uint32_t units, DataBuffer& out,
                LossTally& lost) {
    return inChunks(out, units, 4, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* d) {
        while (i < chunkEnd) {
            if (chunkEnd - i >= 16) {
                const uint8_t* const s = p + 2 * static_cast<size_t>(i);
#if QX_USE_SSE2
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
                const __m128i above = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(above, _mm_setzero_si128())) == 0xFFFF) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
                    d += 16;
                    i += 16;
                    continue;
                }
#endif
                uint32_t k = 0;
                for (; k < 16; ++k) {
                    const uint32_t e = flat[loadLe16(s + 2 * k)];
                    if (e == 0) break;
                    storeLe32(d, e);
                    d += codeLength(e);
                }
                i += k;
                if (k == 16) continue;
            }
            d = encodeOne(lookup, p, units, i, d, lost);
        }
        return d;
    });
}

}  // namespace

bool Gb18030Converter::fourByteToScalar(const uint8_t code[4], uint32_t& scalar) {
    if (!isLead(code[0]) || !isFourByteSecond(code[1]) || !isLead(code[2]) || !isFourByteSecond(code[3])) return false;
    const uint32_t linear = linearOf(code);
    if (linear < kBmpLinearCount) {
        scalar = unitOfLinear(linear);
        return true;
    }
    if (linear >= kSupplementaryLinear && linear - kSupplementaryLinear <= 0xFFFFF) {
        scalar = 0x10000 + (linear - kSupplementaryLinear);
        return true;
    }
    return false;
}

bool Gb18030Converter::scalarToFourByte(uint32_t scalar, uint8_t code[4]) {
    if (scalar >= 0x10000) {
        if (scalar > 0x10FFFF) return false;
        putLinear(kSupplementaryLinear + (scalar - 0x10000), code);
        return true;
    }
    const int32_t linear = linearOfUnit(static_cast<uint16_t>(scalar));
    if (linear < 0) return false;
    putLinear(static_cast<uint32_t>(linear), code);
    return true;
}

bool Gb18030Converter::decode(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, DataBuffer& out) {
    LossTally lost;
    return decode(table, p, n, out, lost) && lost.count == 0;
}

bool Gb18030Converter::decode(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, DataBuffer& out,
                              LossTally& lost) {
    if (table.hasView()) {
        const ViewLookup lookup{table.rows(), nullptr};
        if (const uint16_t* flat = flatDecodeTable(lookup)) return decodeFast(lookup, flat, p, n, out, lost);
    }
    return decodePlain(table, p, n, out, lost);
}

void Gb18030Converter::allowProcessorExtensions(bool allow) {
    g_allowExtensions.store(allow, std::memory_order_relaxed);
}

bool Gb18030Converter::decodePlain(const DbcsDecodeTable& table, const uint8_t* p, uint32_t n, DataBuffer& out,
                                   LossTally& lost) {
    if (table.hasView()) return decodePlainWith(ViewLookup{table.rows(), nullptr}, p, n, out, lost);
    return decodePlainWith(HashLookup{&table.hash(), nullptr}, p, n, out, lost);
}

bool Gb18030Converter::encode(const EncodeTable& table, const uint8_t* p, uint32_t units, DataBuffer& out) {
    LossTally lost;
    return encode(table, p, units, out, lost) && lost.count == 0;
}

bool Gb18030Converter::encode(const EncodeTable& table, const uint8_t* p, uint32_t units, DataBuffer& out,
                              LossTally& lost) {
    if (table.hasView()) {
        const ViewLookup lookup{nullptr, table.pages()};
        if (const uint32_t* flat = flatEncodeTable(lookup)) return encodeFast(lookup, flat, p, units, out, lost);
    }
    return encodePlain(table, p, units, out, lost);
}

bool Gb18030Converter::encodePlain(const EncodeTable& table, const uint8_t* p, uint32_t units, DataBuffer& out,
                                   LossTally& lost) {
    if (table.hasView()) return encodePlainWith(ViewLookup{nullptr, table.pages()}, p, units, out, lost);
    return encodePlainWith(HashLookup{nullptr, &table.hash()}, p, units, out, lost);
}

}  // namespace quidlex
