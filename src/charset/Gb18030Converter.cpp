#include "charset/Gb18030Converter.h"

#include <cstddef>

#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/HashConvert.h"
#include "charset/OutputRoom.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/Simd.h"
#include "text/Utf16.h"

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
// the first starts at 0x0080 / 0.
template <size_t N>
const Gb18030Run& runAtOrBelow(const Gb18030Run (&runs)[N], uint16_t Gb18030Run::*field, uint32_t value) {
    uint32_t lo = 0, hi = N;
    while (hi - lo > 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (runs[mid].*field <= value) lo = mid;
        else hi = mid;
    }
    return runs[lo];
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
    // A lookup costs one load, so the decoder may make one it does not need.
    static constexpr bool kCheap = true;
    const uint16_t* const* rows;
    const uint16_t* const* pages;
    // The unit of lead, trail; 0 for none.
    uint16_t unit(uint8_t lead, uint8_t trail) const { return rows[lead][trail]; }
    // The code of a unit (two-byte codes above 0xFF, lead byte high); 0 for none.
    uint16_t code(uint16_t u) const { return pages[u >> 8][u & 0xFF]; }
};

struct HashLookup {
    static constexpr bool kCheap = false;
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

// Bit k set when bytes[k] is 80 or above, for k below 16.
inline uint32_t highBits16(const uint8_t* bytes) {
#if QX_USE_SSE2
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))));
#else
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 16; ++k) bits |= static_cast<uint32_t>(bytes[k] >> 7) << k;
    return bits;
#endif
}

inline uint8_t* putUnit(uint8_t* d, uint32_t u) {
    storeLe16(d, u);
    return d + 2;
}

// Runs step(i, chunkEnd, d) over n items chunk by chunk, with room for perItem bytes an item
// (and 8 more) made before each chunk; step writes at d, advances i to chunkEnd or one past it,
// and returns the new write position. False when memory ran out (out is then as it was).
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

template <typename Lookup>
bool decodeWith(const Lookup& lookup, const uint8_t* p, uint32_t n, DataBuffer& out, LossTally& lost) {
    return inChunks(out, n, 2, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* d) {
        while (i < chunkEnd) {
            if constexpr (Lookup::kCheap) {
                // ASCII and two-byte codes without a branch between them: an ASCII byte reads
                // the zero row and takes its own value; whatever else gives 0 (a four-byte code,
                // a byte that starts no code, the last byte) is left to the steps below.
                while (i < chunkEnd && i + 1 < n) {
                    const uint32_t b = p[i];
                    if (chunkEnd - i >= 17) {
                        // Sixteen bytes at a time, the length of each code taken from a mask of
                        // the bytes from 80 up, so finding the next code waits on no load. An
                        // all-ASCII block is widened in one step (the room has 32 bytes there).
                        const uint32_t high = highBits16(p + i);
#if QX_USE_SSE2
                        if (high == 0) {
                            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                            const __m128i zero = _mm_setzero_si128();
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(v, zero));
                            d += 32;
                            i += 16;
                            continue;
                        }
#endif
                        const uint8_t* const q = p + i;
                        uint32_t k = 0;
                        while (k < 16) {
                            const uint32_t lead = (high >> k) & 1;  // 1 for 80-FF
                            const uint32_t c = q[k];
                            const uint32_t pair = lookup.unit(static_cast<uint8_t>(c), q[k + 1]);
                            const uint32_t u = lead != 0 ? pair : c;
                            if (u == 0 && c != 0) break;
                            d = putUnit(d, u);
                            k += 1 + lead;
                        }
                        i += k;
                        if (k < 16) break;
                        continue;
                    }
                    const uint32_t pair = lookup.unit(static_cast<uint8_t>(b), p[i + 1]);
                    const uint32_t ascii = (b >> 7) ^ 1;  // 1 for 00-7F
                    const uint32_t mask = 0u - ascii;
                    const uint32_t u = (b & mask) | (pair & ~mask);
                    if (u == 0 && b != 0) break;
                    d = putUnit(d, u);
                    i += 2 - ascii;
                }
                if (i >= chunkEnd) break;
            }
            const uint8_t b = p[i];
            if (b < 0x80) {
                d = putUnit(d, b);
                ++i;
                continue;
            }
            if (i + 1 < n) {
                const uint16_t u = lookup.unit(b, p[i + 1]);
                if (u != 0) {
                    d = putUnit(d, u);
                    i += 2;
                    continue;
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
        }
        return d;
    });
}

template <typename Lookup>
bool encodeWith(const Lookup& lookup, const uint8_t* p, uint32_t units, DataBuffer& out, LossTally& lost) {
    return inChunks(out, units, 4, [&](uint32_t& i, uint32_t chunkEnd, uint8_t* d) {
        for (; i < chunkEnd; ++i) {
            if constexpr (Lookup::kCheap) {
                // ASCII (the view holds its identity) and two-byte codes without a branch
                // between them: both bytes are stored and d moves by the code's length. A unit
                // without a one- or two-byte code is left to the steps below.
                for (; i < chunkEnd; ++i) {
                    const uint16_t u = loadLe16(p + 2 * i);
                    const uint32_t c = lookup.code(u);
                    if (c == 0 && u != 0) break;
                    const uint32_t two = (c + 0xFF00) >> 16;  // 1 for codes above FF
                    d[0] = static_cast<uint8_t>(c >> (8 * two));
                    d[1] = static_cast<uint8_t>(c);
                    d += 1 + two;
                }
                if (i >= chunkEnd) break;
            }
            const uint16_t u = loadLe16(p + 2 * i);
            if (u < 0x80) {
                *d++ = static_cast<uint8_t>(u);
                continue;
            }
            uint32_t scalar = u;
            if (utf16::isSurrogate(u)) {
                const uint16_t next = i + 1 < units ? loadLe16(p + 2 * i + 2) : 0;
                if (!utf16::isHighSurrogate(u) || !utf16::isLowSurrogate(next)) {
                    lost.note(2 * static_cast<uint64_t>(i));
                    continue;
                }
                scalar = utf16::combine(u, next);
                ++i;  // a pair may end one past the chunk: its room has 8 bytes to spare
            } else if (const uint16_t c = lookup.code(u); c > 0xFF) {
                d[0] = static_cast<uint8_t>(c >> 8);
                d[1] = static_cast<uint8_t>(c);
                d += 2;
                continue;
            }
            if (Gb18030Converter::scalarToFourByte(scalar, d)) d += 4;
            else lost.note(2 * static_cast<uint64_t>(i));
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
    if (table.hasView()) return decodeWith(ViewLookup{table.rows(), nullptr}, p, n, out, lost);
    return decodeWith(HashLookup{&table.hash(), nullptr}, p, n, out, lost);
}

bool Gb18030Converter::encode(const EncodeTable& table, const uint8_t* p, uint32_t units, DataBuffer& out) {
    LossTally lost;
    return encode(table, p, units, out, lost) && lost.count == 0;
}

bool Gb18030Converter::encode(const EncodeTable& table, const uint8_t* p, uint32_t units, DataBuffer& out,
                              LossTally& lost) {
    if (table.hasView()) return encodeWith(ViewLookup{nullptr, table.pages()}, p, units, out, lost);
    return encodeWith(HashLookup{nullptr, &table.hash()}, p, units, out, lost);
}

}  // namespace quidlex
