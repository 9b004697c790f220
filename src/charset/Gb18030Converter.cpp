#include "charset/Gb18030Converter.h"

#include <cstddef>

#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/HashConvert.h"
#include "text/ByteOrder.h"
#include "encoding/ChunkWriter.h"
#include "text/DataBuffer.h"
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

// Output gathered in a small block and appended to out a block at a time; on a failed append
// out is put back to its length when the writer was made.
// Output is staged so that the per-character appends stay cheap.
using StagedOutput = ChunkWriter<DataBuffer>;

inline void putUnit(StagedOutput& o, uint16_t u) {
    storeLe16(o.room(2), u);
    o.advance(2);
}

// The unit of a two-byte code, 0 when it has none: from the view, or from the hash when the
// view could not be built.
uint16_t twoByteUnit(const DbcsDecodeTable& table, uint8_t lead, uint8_t trail) {
    if (table.hasView()) return table.rows()[lead][trail];
    const uint8_t key[2] = {lead, trail};
    uint32_t len = 0;
    const uint8_t* v = table.hash().lookup(key, 2, len);
    return v != nullptr && len == 2 ? loadLe16(v) : 0;
}

// The two-byte code of a unit (lead byte high), 0 when it has none.
uint16_t twoByteCode(const EncodeTable& table, uint16_t unit) {
    if (table.hasView()) {
        const uint16_t c = table.code(unit);
        return c > 0xFF ? c : 0;
    }
    const uint8_t key[2] = {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)};
    uint32_t len = 0;
    const uint8_t* v = table.hash().lookup(key, 2, len);
    return v != nullptr && len == 2 ? loadBe16(v) : 0;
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
    StagedOutput o(out);
    uint32_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            putUnit(o, b);
            ++i;
            continue;
        }
        if (!isLead(b) || i + 1 == n) {
            lost.note(i);
            ++i;
            continue;
        }
        const uint8_t second = p[i + 1];
        if (isFourByteSecond(second)) {
            uint32_t scalar = 0;
            if (n - i >= 4 && isLead(p[i + 2]) && isFourByteSecond(p[i + 3])) {
                if (fourByteToScalar(p + i, scalar)) {
                    if (scalar < 0x10000) {
                        putUnit(o, static_cast<uint16_t>(scalar));
                    } else {
                        putUnit(o, utf16::highOf(scalar));
                        putUnit(o, utf16::lowOf(scalar));
                    }
                } else {
                    lost.note(i, 4);
                }
                i += 4;
            } else {
                lost.note(i);
                ++i;
            }
            continue;
        }
        const uint16_t u = twoByteUnit(table, b, second);
        if (u != 0) {
            putUnit(o, u);
            i += 2;
        } else {
            lost.note(i);
            ++i;
        }
    }
    return o.finish();
}

bool Gb18030Converter::encode(const EncodeTable& table, const uint8_t* p, uint32_t units, DataBuffer& out) {
    LossTally lost;
    return encode(table, p, units, out, lost) && lost.count == 0;
}

bool Gb18030Converter::encode(const EncodeTable& table, const uint8_t* p, uint32_t units, DataBuffer& out,
                              LossTally& lost) {
    StagedOutput o(out);
    for (uint32_t i = 0; i < units; ++i) {
        const uint16_t u = loadLe16(p + 2 * i);
        if (u < 0x80) {
            o.put(static_cast<uint8_t>(u));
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
            ++i;
        } else if (const uint16_t c = twoByteCode(table, u); c != 0) {
            o.put(static_cast<uint8_t>(c >> 8));
            o.put(static_cast<uint8_t>(c));
            continue;
        }
        uint8_t code[4];
        if (scalarToFourByte(scalar, code)) {
            for (uint8_t b : code) o.put(b);
        } else {
            lost.note(2 * static_cast<uint64_t>(i));
        }
    }
    return o.finish();
}

}  // namespace quidlex
