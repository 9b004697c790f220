#include "charset/Korean.h"

#include "charset/AsciiRun.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/Iso2022KrBlockDecoder.h"
#include "charset/Iso2022Utf16.h"
#include "charset/Iso2022Utf8.h"
#include "charset/OnceTable.h"
#include "charset/OutputRoom.h"
#include "text/DataBuffer.h"

namespace quidlex {

namespace {

constexpr int kCpKorean = 949;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kSo = 0x0E;
constexpr uint8_t kSi = 0x0F;
using iso2022::kStepRoom;
using iso2022::kVectorSlack;

// KS X 1001 codes have both bytes in A1-FE; 949 adds codes with other trail bytes and leads
// 81-A0 (its extension), which ISO-2022-KR cannot carry.
inline bool isKsX1001Byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }
inline bool is949Lead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
inline bool is949Trail(uint8_t b) {
    return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
}

// The unit 949 decodes each KS X 1001 pair to (both bytes with the high bit cleared), 94 x 94
// cells; 0 where there is none. Null when the 949 tables cannot be had.
const uint16_t* ksUnits(LogBase& log) {
    static OnceTable<uint16_t, 94 * 94> table;
    return table.get([&log](uint16_t* units) {
        const UnicodeLookup* singleByte = nullptr;
        const DbcsDecodeTable* dbcs = nullptr;
        if (!CodePageTables::acquireDecode(kCpKorean, log, singleByte, dbcs) || dbcs == nullptr || !dbcs->hasView()) {
            return false;
        }
        const uint16_t* const* rows = dbcs->rows();
        for (uint32_t first = 0; first < 94; ++first) {
            for (uint32_t second = 0; second < 94; ++second) units[first * 94 + second] = rows[0xA1 + first][0xA1 + second];
        }
        return true;
    });
}

// The KS X 1001 pair (7-bit, first byte high) of each UTF-16 unit that 949 encodes to a
// KS X 1001 code; 0 for every other unit. Null when the 949 tables cannot be had.
const uint16_t* ksPairs(LogBase& log) {
    static OnceTable<uint16_t, 0x10000> table;
    return table.get([&log](uint16_t* codes) {
        const EncodeTable* enc = CodePageTables::acquireEncode(kCpKorean, log);
        if (enc == nullptr || !enc->hasView()) return false;
        for (uint32_t unit = 0x80; unit <= 0xFFFF; ++unit) {
            const uint16_t code = enc->code(static_cast<uint16_t>(unit));
            if (isKsX1001Byte(static_cast<uint8_t>(code >> 8)) && isKsX1001Byte(static_cast<uint8_t>(code))) {
                codes[unit] = static_cast<uint16_t>(code - 0x8080);
            }
        }
        return true;
    });
}

// ksUnits spread over every two bytes (first byte high), for the UTF-16 decoder: one load a
// pair, 0 for bytes outside 21-7E. Null when the tables cannot be had.
const uint16_t* ksPairUnits(LogBase& log) {
    static OnceTable<uint16_t, 0x10000> table;
    return iso2022::pairUnitsOnce(table, ksUnits(log));
}

}  // namespace

bool Korean::decodeIso2022Kr(const uint8_t* in, uint32_t len, DataBuffer& out, LossTally* dropped) {
    if (in == nullptr || len == 0) return true;
    bool shifted = false;
    LossTally lost;
    // Every input byte gives at most one output byte, so one reservation does.
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = room.grow(nullptr, uint64_t{len} + kVectorSlack, end);
    if (d == nullptr) return false;
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    while (p < pe) {
        // The common runs first: unshifted bytes up to the next ESC, SO or SI; shifted pairs up
        // to the next control byte.
        if (!shifted) {
            p = copyToShift(p, pe, d);
            if (p == pe) break;
        } else {
            while (pe - p >= 2 && p[0] >= 0x21) {
                d[0] = static_cast<uint8_t>(p[0] + 0x80);
                d[1] = static_cast<uint8_t>(p[1] + 0x80);
                d += 2;
                p += 2;
            }
            if (p == pe) break;
        }
        const uint8_t b = *p++;
        if (b == kEsc) {
            if (pe - p >= 3 && p[0] == 0x24 && p[1] == 0x29 && p[2] == 0x43) {
                p += 3;
                shifted = false;
            } else {
                lost.note(static_cast<uint64_t>(p - 1 - in));
            }
            continue;
        }
        if (b == kSo || b == kSi) {
            shifted = b == kSo;
            continue;
        }
        if (!shifted) {
            *d++ = b;
            continue;
        }
        if (p == pe) {
            lost.note(static_cast<uint64_t>(p - 1 - in));
            break;
        }
        d[0] = static_cast<uint8_t>(b + 0x80);
        d[1] = static_cast<uint8_t>(*p++ + 0x80);
        d += 2;
    }
    if (dropped != nullptr) *dropped = lost;
    return room.finish(d) && lost.count == 0;
}

uint32_t Korean::cleanLineEnd(const uint8_t* in, uint32_t len) {
    // The decoder's shift, followed byte by byte without decoding.
    bool shifted = false;
    uint32_t best = 0;
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    while (p < pe) {
        if (shifted && pe - p >= 2 && p[0] >= 0x21) {
            p += 2;
            continue;
        }
        const uint8_t b = *p++;
        if (b == kEsc) {
            if (pe - p >= 3 && p[0] == 0x24 && p[1] == 0x29 && p[2] == 0x43) {
                p += 3;
                shifted = false;
            }
        } else if (b == kSo || b == kSi) {
            shifted = b == kSo;
        } else if (shifted) {
            if (p < pe) ++p;
        } else if (b == 0x0A) {
            best = static_cast<uint32_t>(p - in);
        }
    }
    return best;
}

bool Korean::encodeIso2022Kr(const uint8_t* in, uint32_t len, DataBuffer& out, LossTally* dropped) {
    if (in == nullptr || len == 0) return true;
    bool shifted = false;
    LossTally lost;
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = room.grow(nullptr, uint64_t{len} + len / 8 + 2 * kStepRoom, end);
    if (d == nullptr) return false;
    d[0] = kEsc;
    d[1] = 0x24;
    d[2] = 0x29;
    d[3] = 0x43;
    d += 4;
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    while (p < pe) {
        if (!room.keepRoom(d, end, kStepRoom, static_cast<uint64_t>(pe - p))) return false;
        // The common runs first: ASCII unshifted, KS X 1001 pairs shifted. Each stops with more
        // than kStepRoom bytes of room left, or goes round for more.
        if (!shifted) {
            p = copyAscii(p, pe, d, end - kStepRoom);
            if (p == pe) break;
            if (*p < 0x80) continue;
        } else {
            while (pe - p >= 2 && end - d > kStepRoom && isKsX1001Byte(p[0]) && isKsX1001Byte(p[1])) {
                d[0] = static_cast<uint8_t>(p[0] - 0x80);
                d[1] = static_cast<uint8_t>(p[1] - 0x80);
                d += 2;
                p += 2;
            }
            if (p == pe) break;
            if (end - d <= kStepRoom) continue;
        }
        const uint8_t c = *p++;
        if (c < 0x80) {
            if (shifted) {
                *d++ = kSi;
                shifted = false;
            }
            *d++ = c;
            continue;
        }
        if (p == pe) {
            lost.note(static_cast<uint64_t>(p - 1 - in));
            break;
        }
        const uint8_t t = *p;
        if (!isKsX1001Byte(c) || !isKsX1001Byte(t)) {
            // No ISO-2022-KR form: a 949 pair is dropped whole, a byte that starts none alone.
            lost.note(static_cast<uint64_t>(p - 1 - in));
            if (is949Lead(c) && is949Trail(t)) ++p;
            continue;
        }
        ++p;
        if (!shifted) {
            *d++ = kSo;
            shifted = true;
        }
        d[0] = static_cast<uint8_t>(c - 0x80);
        d[1] = static_cast<uint8_t>(t - 0x80);
        d += 2;
    }
    if (dropped != nullptr) *dropped = lost;
    return room.finish(d) && lost.count == 0;
}

namespace {

// The control sequences the one-pass decoders take: SO and SI; the designation, which also
// ends a Korean run.
// A lambda (a type of its own) so that the decoders' calls inline.
constexpr auto ksControl = [](const uint8_t* p, const uint8_t* pe, bool& shifted) -> uint32_t {
    if (*p == kSo || *p == kSi) {
        shifted = *p == kSo;
        return 1;
    }
    if (*p != kEsc || pe - p < 4 || p[1] != 0x24 || p[2] != 0x29 || p[3] != 0x43) return iso2022::kNotTaken;
    shifted = false;
    return 4;
};

constexpr iso2022::Sequence kDesignation = {{kEsc, 0x24, 0x29, 0x43}, 4};
constexpr iso2022::Sequence kShiftOut = {{kSo}, 1};
constexpr iso2022::Sequence kShiftIn = {{kSi}, 1};

}  // namespace

bool Korean::decodeIso2022KrToUtf8(const uint8_t* in, uint32_t len, DataBuffer& out, LogBase& log) {
    return decodeIso2022KrToUtf8At(Iso2022KrBlockDecoder::hostLevel(), in, len, out, log);
}

bool Korean::decodeIso2022KrToUtf8At(KrBlockLevel level, const uint8_t* in, uint32_t len, DataBuffer& out,
                                     LogBase& log) {
    const uint16_t* const pairUnits = ksPairUnits(log);
    return iso2022::decodeToUtf8(in, len, out, ksUnits(log), ksControl,
                                 [level, pairUnits](const uint8_t* p, const uint8_t* pe, uint8_t*& d, bool& shifted) {
                                     return Iso2022KrBlockDecoder::toUtf8(level, p, pe, d, shifted, pairUnits);
                                 });
}

bool Korean::encodeUtf8ToIso2022Kr(const uint8_t* in, uint32_t len, DataBuffer& out, LogBase& log) {
    return encodeUtf8ToIso2022Kr(in, len, out, log, Iso2022KrBlockEncoder::chosen());
}

bool Korean::encodeUtf8ToIso2022Kr(const uint8_t* in, uint32_t len, DataBuffer& out, LogBase& log,
                                   const Iso2022KrBlockEncoder::Level* level) {
    return iso2022::encodeUtf8(in, len, out, ksPairs(log), kDesignation, kShiftOut, kShiftIn, false,
                               level != nullptr ? level->fromUtf8 : nullptr);
}

bool Korean::decodeIso2022KrToUtf16(const uint8_t* in, uint32_t len, DataBuffer& out, LogBase& log) {
    return decodeIso2022KrToUtf16At(Iso2022KrBlockDecoder::hostLevel(), in, len, out, log);
}

bool Korean::decodeIso2022KrToUtf16At(KrBlockLevel level, const uint8_t* in, uint32_t len, DataBuffer& out,
                                      LogBase& log) {
    const uint16_t* const pairUnits = ksPairUnits(log);
    return iso2022::decodeToUtf16<true>(
        in, len, out, pairUnits, ksControl, [level, pairUnits](const uint8_t* p, const uint8_t* pe, uint8_t*& d, bool& shifted) {
            return Iso2022KrBlockDecoder::toUtf16(level, p, pe, d, shifted, pairUnits);
        });
}

bool Korean::encodeUtf16ToIso2022Kr(const uint8_t* utf16le, uint32_t len, DataBuffer& out, LogBase& log) {
    return encodeUtf16ToIso2022Kr(utf16le, len, out, log, Iso2022KrBlockEncoder::chosen());
}

bool Korean::encodeUtf16ToIso2022Kr(const uint8_t* utf16le, uint32_t len, DataBuffer& out, LogBase& log,
                                    const Iso2022KrBlockEncoder::Level* level) {
    return iso2022::encodeUtf16(utf16le, len, out, ksPairs(log), kDesignation, kShiftOut, kShiftIn, false,
                                level != nullptr ? level->fromUtf16 : nullptr);
}

}  // namespace quidlex
