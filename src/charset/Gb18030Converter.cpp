#include "charset/Gb18030Converter.h"

#include <cstddef>

#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/HashConvert.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"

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

// Input is converted in chunks written straight into out; see inChunks.
constexpr uint32_t kChunk = 1u << 15;

// A pointer to room for extra more bytes at the end of out, or null when memory runs out or
// the length would pass 4 GiB.
uint8_t* roomAtEnd(DataBuffer& out, uint32_t extra) {
    const uint64_t need = static_cast<uint64_t>(out.getSize()) + extra;
    if (need > UINT32_MAX) return nullptr;
    if (need > out.getCapacity()) {
        const uint64_t grown = static_cast<uint64_t>(out.getSize()) + out.getSize() / 2;
        const bool ok = (grown > need && grown <= UINT32_MAX && out.ensureCapacity(static_cast<uint32_t>(grown))) ||
                        out.ensureCapacity(static_cast<uint32_t>(need));
        if (!ok) return nullptr;
    }
    return out.getData() + out.getSize();
}

// The two-byte part, looked up in the views (or in the hashes when a view could not be built).
struct ViewLookup {
    // Lookups cost a load each, so the decoder may do one it does not need.
    static constexpr bool kCheap = true;
    const uint16_t* const* rows;
    const uint16_t* const* pages;
    // The unit of lead, trail; 0 for none.
    uint16_t unit(uint8_t lead, uint8_t trail) const { return rows[lead][trail]; }
    // The two-byte code of a unit from U+0080 up, lead byte high; below 0x100 for none.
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
        return v != nullptr && len == 2 ? static_cast<uint16_t>(v[0] | (v[1] << 8)) : 0;
    }
    uint16_t code(uint16_t u) const {
        const uint8_t key[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
        uint32_t len = 0;
        const uint8_t* v = encode->lookup(key, 2, len);
        return v != nullptr && len == 2 ? static_cast<uint16_t>((v[0] << 8) | v[1]) : 0;
    }
};

// Converts n items chunk by chunk: before each chunk, room for perItem bytes an item (and a
// little more) is made at the end of out, and convert(i, end, o) writes the chunk at o,
// advances i to end (or one past it) and returns the end of what it wrote. When memory runs
// out, out is put back to its former length and the result is false.
template <typename Convert>
bool inChunks(DataBuffer& out, uint32_t n, uint32_t perItem, Convert convert) {
    const uint32_t start = out.getSize();
    uint32_t i = 0;
    while (i < n) {
        const uint32_t end = n - i > kChunk ? i + kChunk : n;
        uint8_t* const base = roomAtEnd(out, perItem * (end - i) + 8);
        if (base == nullptr) {
            out.shorten(out.getSize() - start);
            return false;
        }
        uint8_t* const o = convert(i, end, base);
        out.setSize(out.getSize() + static_cast<uint32_t>(o - base));
    }
    return true;
}

inline uint8_t* putUnit(uint8_t* o, uint32_t u) {
    storeLe16(o, u);
    return o + 2;
}

// Decodes p[0..n) chunk by chunk; at most one unit a byte (two for a four-byte code).
template <typename Lookup>
bool decodeWith(const Lookup& lookup, const uint8_t* p, uint32_t n, DataBuffer& out) {
    bool ok = true;
    const bool room = inChunks(out, n, 2, [&](uint32_t& i, uint32_t end, uint8_t* o) {
        while (i < end) {
            if constexpr (Lookup::kCheap) {
                // ASCII and two-byte codes without a branch between them: an ASCII byte reads
                // the zero row and takes its own value; whatever else gives 0 (a four-byte code,
                // a byte that starts no code, the last byte) is left to the steps below.
                while (i < end && i + 1 < n) {
                    const uint8_t b = p[i];
                    const uint16_t pair = lookup.unit(b, p[i + 1]);
                    const bool ascii = b < 0x80;
                    const uint16_t u = ascii ? b : pair;
                    if (u == 0 && b != 0) break;
                    o = putUnit(o, u);
                    i += ascii ? 1 : 2;
                }
                if (i == end) break;
            }
            const uint8_t b = p[i];
            if (b < 0x80) {
                o = putUnit(o, b);
                ++i;
                continue;
            }
            if (i + 1 < n) {
                const uint16_t u = lookup.unit(b, p[i + 1]);
                if (u != 0) {
                    o = putUnit(o, u);
                    i += 2;
                    continue;
                }
            }
            // A four-byte code, or bytes that form none.
            uint32_t scalar = 0;
            if (n - i >= 4 && isLead(b) && isFourByteSecond(p[i + 1]) && isLead(p[i + 2]) && isFourByteSecond(p[i + 3])) {
                if (Gb18030Converter::fourByteToScalar(p + i, scalar)) {
                    if (scalar < 0x10000) {
                        o = putUnit(o, scalar);
                    } else {
                        o = putUnit(o, 0xD7C0 + (scalar >> 10));
                        o = putUnit(o, 0xDC00 | (scalar & 0x3FF));
                    }
                } else {
                    ok = false;
                }
                i += 4;
            } else {
                ok = false;
                ++i;
            }
        }
        return o;
    });
    return room && ok;
}

// Encodes units UTF-16LE units chunk by chunk; at most four bytes a unit.
template <typename Lookup>
bool encodeWith(const Lookup& lookup, const uint8_t* p, uint32_t units, DataBuffer& out) {
    bool ok = true;
    const bool room = inChunks(out, units, 4, [&](uint32_t& i, uint32_t end, uint8_t* o) {
        for (; i < end; ++i) {
            if constexpr (Lookup::kCheap) {
                // ASCII (the view holds its identity) and two-byte codes without a branch
                // between them: both bytes are stored, and the pointer moves by the code's
                // length. A unit without a one- or two-byte code is left to the steps below.
                for (; i < end; ++i) {
                    const uint16_t u = loadLe16(p + 2 * i);
                    const uint16_t c = lookup.code(u);
                    if (c == 0 && u != 0) break;
                    const bool two = c > 0xFF;
                    o[0] = static_cast<uint8_t>(two ? c >> 8 : c);
                    o[1] = static_cast<uint8_t>(c);
                    o += two ? 2 : 1;
                }
                if (i == end) break;
            }
            const uint16_t u = loadLe16(p + 2 * i);
            if (u < 0x80) {
                *o++ = static_cast<uint8_t>(u);
                continue;
            }
            uint32_t scalar = u;
            if (u >= 0xD800 && u <= 0xDFFF) {
                const uint16_t next = i + 1 < units ? loadLe16(p + 2 * i + 2) : 0;
                if (u >= 0xDC00 || next < 0xDC00 || next > 0xDFFF) {
                    ok = false;
                    continue;
                }
                scalar = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (next - 0xDC00);
                ++i;  // the pair may end one past the chunk: the chunk's room has 8 bytes spare
            } else if (const uint16_t c = lookup.code(u); c > 0xFF) {
                o[0] = static_cast<uint8_t>(c >> 8);
                o[1] = static_cast<uint8_t>(c);
                o += 2;
                continue;
            }
            if (Gb18030Converter::scalarToFourByte(scalar, o)) o += 4;
            else ok = false;
        }
        return o;
    });
    return room && ok;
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
    if (table.hasView()) return decodeWith(ViewLookup{table.rows(), nullptr}, p, n, out);
    return decodeWith(HashLookup{&table.hash(), nullptr}, p, n, out);
}

bool Gb18030Converter::encode(const EncodeTable& table, const uint8_t* p, uint32_t units, DataBuffer& out) {
    if (table.hasView()) return encodeWith(ViewLookup{nullptr, table.pages()}, p, units, out);
    return encodeWith(HashLookup{nullptr, &table.hash()}, p, units, out);
}

}  // namespace quidlex
