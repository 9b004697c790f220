#include "charset/Japanese.h"

#include <cstring>

#include "charset/AsciiRun.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/Iso2022Utf16.h"
#include "charset/Iso2022Utf8.h"
#include "charset/OnceTable.h"
#include "charset/OutputRoom.h"
#include "encoding/ContentCoding.h"
#include "text/DataBuffer.h"

namespace quidlex {

namespace {

#include "charset/generated/IbmExtensionTable.inc"

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kSo = 0x0E;
constexpr uint8_t kSi = 0x0F;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

constexpr int kCpShiftJis = 932;
constexpr uint32_t kIbmCells = 4 * 94;
using iso2022::kStepRoom;
using iso2022::kVectorSlack;

// The full-width Shift-JIS code of each half-width katakana byte A1-DF (the JIS X 0201 to
// JIS X 0208 katakana correspondence).
constexpr uint16_t kFullWidthKana[0xDF - 0xA1 + 1] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342,  // A1-A8 。「」、・ヲァィ
    0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362, 0x815B,  // A9-B0 ゥェォャュョッー
    0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E,  // B1-B8 アイウエオカキク
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E,  // B9-C0 ケコサシスセソタ
    0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C,  // C1-C8 チツテトナニヌネ
    0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E,  // C9-D0 ノハヒフヘホマミ
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A,  // D1-D8 ムメモヤユヨラリ
    0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,          // D9-DF ルレロワン゛゜
};

// A Shift-JIS double-byte code as its JIS X 0208 pair (both bytes modulo 256).
inline void sjisToJis(uint8_t lead, uint8_t trail, uint8_t& first, uint8_t& second) {
    const unsigned offset = lead <= 0x9F ? 0x70 : 0xB0;
    first = static_cast<uint8_t>(2u * lead - 2u * offset - (trail <= 0x9E ? 1u : 0u));
    second = static_cast<uint8_t>(trail < 0x80 ? trail - 0x1Fu : trail <= 0x9E ? trail - 0x20u : trail - 0x7Eu);
}

// A JIS X 0208 pair as its Shift-JIS code (both bytes modulo 256).
inline void jisToSjis(uint8_t first, uint8_t second, uint8_t& lead, uint8_t& trail) {
    lead = static_cast<uint8_t>(((first + 1u) >> 1) + (first <= 0x5E ? 0x70u : 0xB0u));
    trail = static_cast<uint8_t>(second + ((first & 1u) == 0 ? 0x7Eu : second < 0x60 ? 0x1Fu : 0x20u));
}

// The JIS X 0208 pair of an IBM extension code (lead FA-FC) that has one; false for the
// others (the codes whose characters 932 encodes elsewhere, and codes outside the range).
inline bool ibmToJis(uint8_t lead, uint8_t trail, uint8_t& first, uint8_t& second) {
    struct Range {
        uint8_t lead, low, high, first;
        int delta;
    };
    static constexpr Range kRanges[] = {
        {0xFA, 0x40, 0x49, 0x7C, +0x31}, {0xFA, 0x55, 0x57, 0x7C, +0x27}, {0xFA, 0x5C, 0x7E, 0x79, -0x3B},
        {0xFA, 0x80, 0xBA, 0x79, -0x3C}, {0xFA, 0xBB, 0xFC, 0x7A, -0x9A}, {0xFB, 0x40, 0x5B, 0x7A, +0x23},
        {0xFB, 0x5C, 0x7E, 0x7B, -0x3B}, {0xFB, 0x80, 0xBA, 0x7B, -0x3C}, {0xFB, 0xBB, 0xFC, 0x7C, -0x9A},
        {0xFC, 0x40, 0x4B, 0x7C, +0x23},
    };
    for (const Range& r : kRanges) {
        if (r.lead == lead && trail >= r.low && trail <= r.high) {
            first = r.first;
            second = static_cast<uint8_t>(trail + r.delta);
            return true;
        }
    }
    return false;
}

// A Shift-JIS trail byte.
inline bool isSjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// A lead byte of the JIS X 0208 rows (and the NEC and NEC-selected rows among them).
inline bool isDoubleByteLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }

inline uint8_t* enterJis(uint8_t* d, bool& jis) {
    d[0] = kEsc;
    d[1] = 0x24;
    d[2] = 0x42;
    jis = true;
    return d + 3;
}

inline uint8_t* leaveJis(uint8_t* d, bool& jis) {
    d[0] = kEsc;
    d[1] = 0x28;
    d[2] = 0x42;
    jis = false;
    return d + 3;
}

}  // namespace

const char* Japanese::ibmExtensionText() { return kIbmExtensionBase64; }

const uint8_t* Japanese::ibmExtensionTable() {
    static OnceTable<uint8_t, 2 * kIbmCells> table;
    return table.get([](uint8_t* cells) {
        DataBuffer decoded;
        if (!ContentCoding::decodeBase64(kIbmExtensionBase64, sizeof(kIbmExtensionBase64) - 1, decoded) ||
            decoded.getSize() != 2 * kIbmCells) {
            return false;
        }
        std::memcpy(cells, decoded.getData(), 2 * kIbmCells);
        return true;
    });
}

namespace {

// The unit 932 decodes each JIS X 0208 pair to (its Shift-JIS form, or for the rows 0x79-0x7C
// the IBM extension table's code), 94 x 94 cells; 0 where there is none. Null when the 932
// tables cannot be had.
const uint16_t* jisUnits(LogBase& log) {
    static OnceTable<uint16_t, 94 * 94> table;
    return table.get([&log](uint16_t* units) {
        const UnicodeLookup* singleByte = nullptr;
        const DbcsDecodeTable* dbcs = nullptr;
        const uint8_t* ibm = Japanese::ibmExtensionTable();
        if (!CodePageTables::acquireDecode(kCpShiftJis, log, singleByte, dbcs) || dbcs == nullptr ||
            !dbcs->hasView() || ibm == nullptr) {
            return false;
        }
        const uint16_t* const* rows = dbcs->rows();
        for (uint32_t first = 0x21; first <= 0x7E; ++first) {
            for (uint32_t second = 0x21; second <= 0x7E; ++second) {
                const uint32_t cell = (first - 0x21) * 94 + (second - 0x21);
                uint8_t lead, trail;
                if (first >= 0x79 && first <= 0x7C) {
                    lead = ibm[2 * (cell - (0x79 - 0x21) * 94)];
                    trail = ibm[2 * (cell - (0x79 - 0x21) * 94) + 1];
                } else {
                    jisToSjis(static_cast<uint8_t>(first), static_cast<uint8_t>(second), lead, trail);
                }
                units[cell] = rows[lead][trail];
            }
        }
        return true;
    });
}

// The JIS X 0208 pair (first byte high) of each UTF-16 unit that 932 encodes to a code with a
// JIS X 0208 form; 0 for every other unit. Null when the 932 tables cannot be had.
const uint16_t* unitJis(LogBase& log) {
    static OnceTable<uint16_t, 0x10000> table;
    return table.get([&log](uint16_t* pairs) {
        const EncodeTable* enc = CodePageTables::acquireEncode(kCpShiftJis, log);
        if (enc == nullptr || !enc->hasView()) return false;
        for (uint32_t unit = 0x80; unit <= 0xFFFF; ++unit) {
            const uint16_t code = enc->code(static_cast<uint16_t>(unit));
            const uint8_t lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
            uint8_t first = 0, second = 0;
            if (isDoubleByteLead(lead) && trail >= 0x40 && trail <= 0xFC) sjisToJis(lead, trail, first, second);
            else if (!ibmToJis(lead, trail, first, second)) continue;
            pairs[unit] = static_cast<uint16_t>((first << 8) | second);
        }
        return true;
    });
}

// jisUnits spread over every two bytes (first byte high), for the UTF-16 decoder: one load a
// pair, 0 for bytes outside 21-7E. Null when the tables cannot be had.
const uint16_t* jisPairUnits(LogBase& log) {
    static OnceTable<uint16_t, 0x10000> table;
    return iso2022::pairUnitsOnce(table, jisUnits(log));
}

// The same with each two bytes read as a little-endian 16-bit number (first byte low), for the
// block decoder, which reads them so.
const uint16_t* jisPairUnitsFirstLow(LogBase& log) {
    static OnceTable<uint16_t, 0x10000> table;
    const uint16_t* const firstHigh = jisPairUnits(log);
    return table.get([firstHigh](uint16_t* pairUnits) {
        if (firstHigh == nullptr) return false;
        for (uint32_t i = 0; i < 0x10000; ++i) pairUnits[i] = firstHigh[((i & 0xFF) << 8) | (i >> 8)];
        return true;
    });
}

}  // namespace

bool Japanese::decodeIso2022Jp(const uint8_t* in, uint32_t len, DataBuffer& out, LossTally* dropped) {
    if (in == nullptr || len == 0) return true;
    enum class Mode { ascii, jis, kana };
    Mode mode = Mode::ascii;
    bool shiftedOut = false;  // half-width katakana entered by SO, left by SI
    LossTally lost;
    const uint8_t* ibm = nullptr;
    // Every input byte gives at most one output byte, so one reservation does.
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = room.grow(nullptr, uint64_t{len} + kVectorSlack, end);
    if (d == nullptr) return false;
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    while (p < pe) {
        // The common runs first: ASCII up to the next ESC, SO or SI; JIS X 0208 pairs up to the
        // next control byte.
        if (mode == Mode::ascii) {
            p = copyToShift(p, pe, d);
            if (p == pe) break;
        } else if (mode == Mode::jis) {
            while (pe - p >= 2 && p[0] >= 0x21) {
                const uint8_t b = p[0], c = p[1];
                if (static_cast<unsigned>(b - 0x79) < 4 && static_cast<unsigned>(c - 0x21) < 94) {
                    if (ibm == nullptr) ibm = ibmExtensionTable();
                    if (ibm != nullptr) {
                        const uint32_t k = 2 * ((b - 0x79u) * 94 + (c - 0x21u));
                        d[0] = ibm[k];
                        d[1] = ibm[k + 1];
                        d += 2;
                        p += 2;
                        continue;
                    }
                    // Without the table (no memory for it) the plain Shift-JIS form stands in:
                    // 932 decodes the NEC-selected rows ED-EE to the same characters.
                }
                jisToSjis(b, c, d[0], d[1]);
                d += 2;
                p += 2;
            }
            if (p == pe) break;
        }
        const uint8_t b = *p++;
        if (shiftedOut && b == kSi) {
            mode = Mode::ascii;
            shiftedOut = false;
            continue;
        }
        if (b == kEsc) {
            // Repeated ESC bytes count as one; an escape sequence that the end cuts short ends
            // the text.
            const uint8_t* const start = p - 1;
            while (p < pe && *p == kEsc) ++p;
            if (p == pe) {
                lost.note(static_cast<uint64_t>(start - in), static_cast<uint32_t>(p - start));
                break;
            }
            const uint8_t x = *p++;
            if (x != 0x24 && x != 0x28) {
                lost.note(static_cast<uint64_t>(start - in), static_cast<uint32_t>(p - start));
                continue;
            }
            if (p == pe) {
                lost.note(static_cast<uint64_t>(start - in), static_cast<uint32_t>(p - start));
                break;
            }
            const uint8_t y = *p++;
            uint32_t meant = 3;
            if (x == 0x24 && (y == 0x40 || y == 0x42)) mode = Mode::jis;
            else if (x == 0x28 && (y == 0x42 || y == 0x4A)) mode = Mode::ascii;
            else if (x == 0x28 && y == 0x49) mode = Mode::kana;
            else meant = 0;
            lost.note(static_cast<uint64_t>(start - in), static_cast<uint32_t>(p - start) - meant);
            continue;
        }
        if (b == kCr || b == kLf) {
            if (mode == Mode::jis) mode = Mode::ascii;
            *d++ = b;
            continue;
        }
        if (mode == Mode::jis) {
            // A control byte in JIS X 0208 text still starts a pair.
            if (p == pe) {
                lost.note(static_cast<uint64_t>(p - 1 - in));
                break;
            }
            jisToSjis(b, *p++, d[0], d[1]);
            d += 2;
            continue;
        }
        if (mode == Mode::kana) {
            *d++ = static_cast<uint8_t>(b + 0x80);
            continue;
        }
        if (b == kSo) {
            mode = Mode::kana;
            shiftedOut = true;
            continue;
        }
        *d++ = b;
    }
    if (dropped != nullptr) *dropped = lost;
    return room.finish(d) && lost.count == 0;
}

uint32_t Japanese::cleanLineEnd(const uint8_t* in, uint32_t len) {
    // The decoder's modes and shifts, followed byte by byte without decoding.
    enum class Mode { ascii, jis, kana };
    Mode mode = Mode::ascii;
    bool shiftedOut = false;
    uint32_t best = 0;
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    while (p < pe) {
        if (mode == Mode::jis && pe - p >= 2 && p[0] >= 0x21) {
            p += 2;
            continue;
        }
        const uint8_t b = *p++;
        if (shiftedOut && b == kSi) {
            mode = Mode::ascii;
            shiftedOut = false;
        } else if (b == kEsc) {
            while (p < pe && *p == kEsc) ++p;
            if (pe - p < 2 || (*p != 0x24 && *p != 0x28)) {
                if (p < pe) ++p;
                continue;
            }
            const uint8_t x = *p++, y = *p++;
            if (x == 0x24 && (y == 0x40 || y == 0x42)) mode = Mode::jis;
            else if (x == 0x28 && (y == 0x42 || y == 0x4A)) mode = Mode::ascii;
            else if (x == 0x28 && y == 0x49) mode = Mode::kana;
        } else if (b == kCr || b == kLf) {
            if (mode == Mode::jis) mode = Mode::ascii;
            if (b == kLf && mode == Mode::ascii && !shiftedOut) best = static_cast<uint32_t>(p - in);
        } else if (mode == Mode::jis) {
            if (p < pe) ++p;  // a control byte in JIS X 0208 text still starts a pair
        } else if (mode == Mode::ascii && b == kSo) {
            mode = Mode::kana;
            shiftedOut = true;
        }
    }
    return best;
}

bool Japanese::encodeIso2022Jp(const uint8_t* in, uint32_t len, DataBuffer& out, LossTally* dropped) {
    if (in == nullptr || len == 0) return true;
    bool jis = false;
    LossTally lost;
    OutputRoom room(out);
    uint8_t* end = nullptr;
    uint8_t* d = room.grow(nullptr, uint64_t{len} + len / 8 + kStepRoom, end);
    if (d == nullptr) return false;
    const uint8_t* p = in;
    const uint8_t* const pe = in + len;
    while (p < pe) {
        if (!room.keepRoom(d, end, kStepRoom, static_cast<uint64_t>(pe - p))) return false;
        // The common runs first: ASCII outside JIS X 0208, double-byte codes inside it. Each
        // stops with more than kStepRoom bytes of room left, or goes round for more.
        if (!jis) {
            p = copyAscii(p, pe, d, end - kStepRoom);
            if (p == pe) break;
            if (*p < 0x80) continue;
        } else {
            while (pe - p >= 2 && end - d > kStepRoom && isDoubleByteLead(p[0]) && p[1] >= 0x40 && p[1] <= 0xFC) {
                sjisToJis(p[0], p[1], d[0], d[1]);
                d += 2;
                p += 2;
            }
            if (p == pe) break;
            if (end - d <= kStepRoom) continue;
        }
        const uint8_t c = *p++;
        if (c < 0x80) {
            if (jis) d = leaveJis(d, jis);
            *d++ = c;
            continue;
        }
        if (isDoubleByteLead(c)) {
            if (p == pe) {
                lost.note(static_cast<uint64_t>(p - 1 - in));
                break;
            }
            const uint8_t t = *p++;
            if (t >= 0x40 && t <= 0xFC) {
                if (!jis) d = enterJis(d, jis);
                sjisToJis(c, t, d[0], d[1]);
            } else {
                // Not a Shift-JIS pair: both bytes are copied as they are.
                d[0] = c;
                d[1] = t;
            }
            d += 2;
            continue;
        }
        if (c >= 0xFA && c <= 0xFC) {
            if (p == pe) {
                lost.note(static_cast<uint64_t>(p - 1 - in));
                break;
            }
            uint8_t first, second;
            if (ibmToJis(c, *p, first, second)) {
                ++p;
                if (!jis) d = enterJis(d, jis);
                d[0] = first;
                d[1] = second;
                d += 2;
            } else if (isSjisTrail(*p)) {
                // No JIS X 0208 form: the pair is dropped whole.
                lost.note(static_cast<uint64_t>(p - 1 - in));
                ++p;
            } else {
                // A lead without a trail: the next byte is read on its own.
                lost.note(static_cast<uint64_t>(p - 1 - in));
            }
            continue;
        }
        if (c >= 0xA1 && c <= 0xDF) {
            uint16_t code = kFullWidthKana[c - 0xA1];
            if (p < pe && *p == 0xDE && ((c >= 0xB6 && c <= 0xC4) || (c >= 0xCA && c <= 0xCE) || c == 0xB3)) {
                ++p;
                const uint8_t trail = static_cast<uint8_t>(code);
                if (code == 0x8345) code = 0x8394;
                else if ((trail >= 0x4A && trail <= 0x67) || (trail >= 0x6E && trail <= 0x7A)) ++code;
            } else if (p < pe && *p == 0xDF && c >= 0xCA && c <= 0xCE) {
                ++p;
                const uint8_t trail = static_cast<uint8_t>(code);
                if (trail >= 0x6E && trail <= 0x7A) code = static_cast<uint16_t>(code + 2);
            }
            if (!jis) d = enterJis(d, jis);
            sjisToJis(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code), d[0], d[1]);
            d += 2;
            continue;
        }
        // 80, A0, F0-F9 and FD-FF: copied outside JIS X 0208, paired with the next byte inside.
        if (!jis || c < 0x81) {
            if (jis) d = leaveJis(d, jis);
            *d++ = c;
            continue;
        }
        if (p == pe) {
            lost.note(static_cast<uint64_t>(p - 1 - in));
            break;
        }
        sjisToJis(c, *p++, d[0], d[1]);
        d += 2;
    }
    if (jis) {
        if (end - d < 3) {
            d = room.grow(d, 3, end);
            if (d == nullptr) return false;
        }
        d = leaveJis(d, jis);
    }
    if (dropped != nullptr) *dropped = lost;
    return room.finish(d) && lost.count == 0;
}

namespace {

// The control sequences the one-pass decoders take: escapes to JIS X 0208 and to ASCII; a line
// break ends JIS X 0208 and is then read as ASCII.
// A lambda (a type of its own) so that the decoders' calls inline.
constexpr auto jisControl = [](const uint8_t* p, const uint8_t* pe, bool& jis) -> uint32_t {
    if (*p == kCr || *p == kLf) {
        if (!jis) return iso2022::kNotTaken;
        jis = false;
        return 0;
    }
    if (*p != kEsc || pe - p < 3) return iso2022::kNotTaken;
    if (p[1] == 0x24 && (p[2] == 0x42 || p[2] == 0x40)) jis = true;
    else if (p[1] == 0x28 && (p[2] == 0x42 || p[2] == 0x4A)) jis = false;
    else return iso2022::kNotTaken;
    return 3;
};

// The block decoder's step for the one-pass decoders, backing off where it does not pay: after
// the blocks stopped as sparse (steps of a few bytes each) the next stretch of the text, kMinSkip
// bytes and twice that after each sparse stop in a row up to kMaxSkip, is left to the one-pass
// decoder; a call that moved on by kSuccess bytes or more sets the stretch back to kMinSkip.
template <bool kUtf8>
struct JisBlocks {
    static constexpr long kMinSkip = 4096;
    static constexpr long kMaxSkip = 64 * 1024;
    static constexpr long kSuccess = 1024;

    Iso2022JpBlockDecoder::Level level;
    const uint16_t* pairUnits;
    const uint8_t* skipTo = nullptr;
    long skip = kMinSkip;

    const uint8_t* operator()(const uint8_t* p, const uint8_t* pe, uint8_t*& d, bool& jis) {
        if (p < skipTo) return p;
        bool sparse = false;
        const uint8_t* const q = kUtf8 ? Iso2022JpBlockDecoder::toUtf8(level, pairUnits, p, pe, d, jis, sparse)
                                       : Iso2022JpBlockDecoder::toUtf16(level, pairUnits, p, pe, d, jis, sparse);
        if (sparse) {
            skipTo = pe - q > skip ? q + skip : pe;
            skip = skip < kMaxSkip ? 2 * skip : kMaxSkip;
        } else if (q - p >= kSuccess) {
            skip = kMinSkip;
        }
        return q;
    }
};

constexpr iso2022::Sequence kNoStart = {{}, 0};
constexpr iso2022::Sequence kToJis = {{kEsc, 0x24, 0x42}, 3};
constexpr iso2022::Sequence kToAscii = {{kEsc, 0x28, 0x42}, 3};

}  // namespace

bool Japanese::decodeIso2022JpToUtf8(const uint8_t* in, uint32_t len, DataBuffer& out, LogBase& log) {
    return decodeIso2022JpToUtf8(in, len, out, log, Iso2022JpBlockDecoder::best());
}

bool Japanese::decodeIso2022JpToUtf8(const uint8_t* in, uint32_t len, DataBuffer& out, LogBase& log,
                                     Iso2022JpBlockDecoder::Level level) {
    const uint16_t* const pairUnits = level == Iso2022JpBlockDecoder::Level::none ? nullptr : jisPairUnitsFirstLow(log);
    if (pairUnits == nullptr) level = Iso2022JpBlockDecoder::Level::none;
    return iso2022::decodeToUtf8(in, len, out, jisUnits(log), jisControl, JisBlocks<true>{level, pairUnits});
}

bool Japanese::encodeUtf8ToIso2022Jp(const uint8_t* in, uint32_t len, DataBuffer& out, LogBase& log) {
    return iso2022::encodeUtf8(in, len, out, unitJis(log), kNoStart, kToJis, kToAscii, true);
}

bool Japanese::decodeIso2022JpToUtf16(const uint8_t* in, uint32_t len, DataBuffer& out, LogBase& log) {
    return decodeIso2022JpToUtf16(in, len, out, log, Iso2022JpBlockDecoder::best());
}

bool Japanese::decodeIso2022JpToUtf16(const uint8_t* in, uint32_t len, DataBuffer& out, LogBase& log,
                                      Iso2022JpBlockDecoder::Level level) {
    const uint16_t* const firstLow = level == Iso2022JpBlockDecoder::Level::none ? nullptr : jisPairUnitsFirstLow(log);
    if (firstLow == nullptr) level = Iso2022JpBlockDecoder::Level::none;
    return iso2022::decodeToUtf16<false>(in, len, out, jisPairUnits(log), jisControl,
                                         JisBlocks<false>{level, firstLow});
}

bool Japanese::encodeUtf16ToIso2022Jp(const uint8_t* utf16le, uint32_t len, DataBuffer& out, LogBase& log) {
    return iso2022::encodeUtf16(utf16le, len, out, unitJis(log), kNoStart, kToJis, kToAscii, true);
}

}  // namespace quidlex
