// Conversion cases shared by the tests of the direct-index views and of the hash lookups
// they stand in for: both paths must give these results. With the helpers that run them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "charset/CodePageConverter.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "support/CaseVariants.h"
#include "text/DataBuffer.h"

namespace quidlex {
namespace cases {

using support::Bytes;
using Units = std::vector<uint16_t>;

inline Bytes le(const Units& units) { return support::le16(units); }
inline Bytes contents(const DataBuffer& db) { return support::bytesOf(db); }

struct Result {
    bool ok;
    Bytes out;
};

inline Result decode(int cp, const Bytes& in) {
    DataBuffer out;
    LogNull log;
    bool ok = CodePageConverter::toUnicode(cp, in.data(), static_cast<uint32_t>(in.size()), out, log);
    return {ok, contents(out)};
}

inline Result encode(int cp, const Bytes& in) {
    DataBuffer out;
    LogNull log;
    bool ok = CodePageConverter::fromUnicode(cp, in.data(), static_cast<uint32_t>(in.size()), out, log);
    return {ok, contents(out)};
}

struct Decode {
    int cp;
    Bytes in;
    Units expect;
    bool ok;
};

struct Encode {
    int cp;
    Units in;
    Bytes expect;
    bool ok;
};

inline const std::vector<Decode>& decodeCases() {
    static const std::vector<Decode> cases = {
        {1252, {0x48, 0x69, 0x80}, {0x0048, 0x0069, 0x20AC}, true},
        {1252, {0x41, 0x81, 0x42}, {0x0041, 0x0042}, false},           // 81 is unmapped
        {1252, {0x00, 0x9D, 0x00}, {0x0000, 0x0000}, false},
        {37, {0xC1, 0x00, 0x40}, {0x0041, 0x0000, 0x0020}, true},       // EBCDIC
        {20127, {0x41, 0x80, 0x7F}, {0x0041, 0x007F}, false},
        {28591, {0xE9, 0x80}, {0x00E9, 0x0080}, true},
        {932, {0x82, 0xA0}, {0x3042}, true},
        {932, {0x41, 0x82}, {0x0041}, false},                           // lone lead byte at the end
        {932, {0x82, 0x41, 0xB1}, {0x0041, 0xFF71}, false},             // 82 41 is no code: 82 dropped
        {932, {0x00, 0x82, 0xA0, 0x00}, {0x0000, 0x3042, 0x0000}, true},
        {932, {0x81, 0x5F, 0xED, 0x40}, {0xFF3C, 0x7E8A}, true},        // decode-only NEC-selected row
        {51932, {0x8F, 0xA1, 0xA1}, {0x3000}, false},                   // three-byte form: 8F dropped
        {51932, {0x8E, 0xB1}, {0xFF71}, true},
        {936, {0x80, 0xC4, 0xE3}, {0x20AC, 0x4F60}, true},
        {949, {0xB0, 0xA1, 0x41}, {0xAC00, 0x0041}, true},
        {950, {0xA4, 0x40, 0xF9, 0xF9}, {0x4E00, 0x2550}, true},
        {10001, {0x82, 0xA0, 0xFD}, {0x3042, 0x00A9}, true},            // Mac Japanese
        {10001, {0x00}, {0x0000}, true},
        {1361, {0x88, 0x61}, {0xAC00}, true},
        {20261, {0xC1, 0x41, 0x42}, {0x00C0, 0x0042}, true},            // T.61: diacritic, letter
        {20261, {0xC1, 0xC2, 0x61}, {0x00E1}, false},                   // C1 C2 is no code: C1 dropped
        {51949, {0xB0, 0xA1}, {0xAC00}, true},
        {51936, {0xB0, 0xA1}, {0x554A}, true},
        // GB18030: two-byte, four-byte BMP and supplementary codes beside each other.
        {54936,
         {0xD6, 0xD0, 0x81, 0x30, 0x8B, 0x32, 0x94, 0x39, 0xFC, 0x36},
         {0x4E2D, 0x00F6, 0xD83D, 0xDE00},
         true},
        {54936, {0x80, 0xA2, 0xE3}, {0x20AC}, false},
    };
    return cases;
}

inline const std::vector<Encode>& encodeCases() {
    static const std::vector<Encode> cases = {
        {28591, {0x20AC}, {}, false},
        {1252, {0x20AC, 0x0041}, {0x80, 0x41}, true},
        {1252, {0x0000, 0x00E9, 0x0000}, {0x00, 0xE9, 0x00}, true},
        {1252, {0xD83D, 0xDE00, 0x0042}, {0x42}, false},                // surrogates are dropped
        {1256, {0x0661, 0x0662, 0x06F9}, {0x31, 0x32, 0x39}, true},      // Arabic digits folded
        {28596, {0x0660, 0x0627}, {0x30, 0xC7}, true},
        {1252, {0x0661}, {}, false},                                   // no folding elsewhere
        {37, {0x0041, 0x0000}, {0xC1, 0x00}, true},
        {875, {0x001A}, {0x3F}, true},                                  // preferred of seven codes
        {20127, {0x0041, 0x00E9}, {0x41}, false},
        {932, {0x3042, 0x0041}, {0x82, 0xA0, 0x41}, true},
        {932, {0x2252, 0x2170, 0x7E8A, 0xFFE2}, {0x81, 0xE0, 0xFA, 0x40, 0xFA, 0x5C, 0x81, 0xCA}, true},
        {932, {0x0000, 0x00E9}, {0x00}, false},
        {950, {0x2550, 0x256D, 0x5341}, {0xF9, 0xF9, 0xA2, 0x7E, 0xA4, 0x51}, true},
        {51932, {0x3000, 0xFF71}, {0xA1, 0xA1, 0x8E, 0xB1}, true},
        {10001, {0x3042, 0x00A9, 0x0041}, {0x82, 0xA0, 0xFD, 0x41}, true},
        {54936,
         {0x4E2D, 0x00F6, 0xD83D, 0xDE00, 0x20AC},
         {0xD6, 0xD0, 0x81, 0x30, 0x8B, 0x32, 0x94, 0x39, 0xFC, 0x36, 0xA2, 0xE3},
         true},
    };
    return cases;
}

// Each row as written, behind 1 to 40 ASCII characters and twice (see CaseVariants.h); a
// failure names the code page, the variant and the input in hex.
inline void expectDecodeCases() {
    for (const Decode& c : decodeCases()) {
        for (const support::CaseVariant& v : support::caseVariants(c.cp, 1200, c.in, le(c.expect))) {
            SCOPED_TRACE("decode " + std::to_string(c.cp) + " (" + v.label + "), input " + support::hexOf(v.in));
            Result r = decode(c.cp, v.in);
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_EQ(support::hexOf(r.out), support::hexOf(v.out));
        }
    }
}

inline void expectEncodeCases() {
    for (const Encode& c : encodeCases()) {
        for (const support::CaseVariant& v : support::caseVariants(1200, c.cp, le(c.in), c.expect)) {
            SCOPED_TRACE("encode " + std::to_string(c.cp) + " (" + v.label + "), input " + support::hexOf(v.in));
            Result r = encode(c.cp, v.in);
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_EQ(support::hexOf(r.out), support::hexOf(v.out));
        }
    }
}

}  // namespace cases
}  // namespace quidlex
