// GB18030 (54936) through the conversion engine: published codes, every scalar value both
// ways, malformed input, and the agreement with 936 on the GBK repertoire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/CharsetNames.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/Gb18030Converter.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "support/EngineConvert.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace quidlex {
namespace {

using support::Bytes;
using support::hexOf;
using support::putLe16;
constexpr int kGb18030 = 54936;
constexpr int kUtf16Le = 1200;
constexpr int kUtf8 = 65001;

bool convert(int from, int to, const Bytes& in, Bytes& out) { return support::engineConvert(from, to, in, out); }

Bytes bytes(const std::string& s) { return support::ascii(s); }

void putScalar(Bytes& v, uint32_t cp) {
    if (cp < 0x10000) {
        putLe16(v, cp);
    } else {
        putLe16(v, 0xD7C0 + (cp >> 10));
        putLe16(v, 0xDC00 | (cp & 0x3FF));
    }
}

TEST(Gb18030, PublishedCodesBothWays) {
    struct Case {
        const char* utf8;
        Bytes code;
    };
    const Case cases[] = {
        {"\xC3\xB6", {0x81, 0x30, 0x8B, 0x32}},              // ö, four-byte BMP
        {"\xE2\x82\xAC", {0xA2, 0xE3}},                      // €, two-byte (936 has it at 80)
        {"\xE4\xB8\xAD", {0xD6, 0xD0}},                      // 中
        {"\xC2\x80", {0x81, 0x30, 0x81, 0x30}},              // U+0080, first four-byte code
        {"\xEF\xBF\xBF", {0x84, 0x31, 0xA4, 0x39}},          // U+FFFF, last BMP code
        {"\xF0\x90\x80\x80", {0x90, 0x30, 0x81, 0x30}},      // U+10000
        {"\xF0\x9F\x98\x80", {0x94, 0x39, 0xFC, 0x36}},      // U+1F600
        {"\xF0\xA0\x80\x80", {0x95, 0x32, 0x82, 0x36}},      // U+20000, CJK Extension B
        {"\xF4\x8F\xBF\xBF", {0xE3, 0x32, 0x9A, 0x35}},      // U+10FFFF
        {"\xE1\xB8\xBF", {0xA8, 0xBC}},                      // U+1E3F (the 2005 edition)
        {"\xEE\x9F\x87", {0x81, 0x35, 0xF4, 0x37}},          // U+E7C7, its former code's unit
        {"\xEE\x80\x80", {0xAA, 0xA1}},                      // U+E000, first user-defined code
        {"a\x7F", {0x61, 0x7F}},
    };
    for (const Case& c : cases) {
        Bytes got;
        EXPECT_TRUE(convert(kUtf8, kGb18030, bytes(c.utf8), got)) << hexOf(c.code);
        EXPECT_EQ(got, c.code) << hexOf(c.code);
        EXPECT_TRUE(convert(kGb18030, kUtf8, c.code, got)) << hexOf(c.code);
        EXPECT_EQ(got, bytes(c.utf8)) << hexOf(c.code);
    }
}

// Every scalar value U+0000-U+10FFFF (surrogates excluded) encodes and decodes back, in one
// stream; codes are 1, 2 or 4 bytes, and the four-byte ones are well formed.
TEST(Gb18030, EveryScalarValueRoundTrips) {
    Bytes in;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF) putScalar(in, cp);
    }
    Bytes encoded, decoded;
    ASSERT_TRUE(convert(kUtf16Le, kGb18030, in, encoded));
    ASSERT_TRUE(convert(kGb18030, kUtf16Le, encoded, decoded));
    ASSERT_EQ(decoded.size(), in.size());
    for (size_t i = 0; i < in.size(); i += 2) {
        ASSERT_EQ(decoded[i] | decoded[i + 1] << 8, in[i] | in[i + 1] << 8) << "unit index " << i / 2;
    }
    // 128 one-byte, 23940 two-byte, 39420 four-byte BMP and 1048576 supplementary codes.
    EXPECT_EQ(encoded.size(), 128u + 2u * 23940 + 4u * 39420 + 4u * 1048576);
}

TEST(Gb18030, MalformedInputIsDroppedAndReported) {
    struct Case {
        Bytes in;
        const char* utf8;  // what is left
    };
    const Case cases[] = {
        {{0x80, 0x41}, "A"},                          // 80 starts no code (936's €)
        {{0xFF, 0x41}, "A"},
        {{0x41, 0xD6}, "A"},                          // lead byte at the end
        {{0x81, 0x30}, "0"},                          // four-byte code cut after two bytes
        {{0x81, 0x30, 0x81}, "0"},                    // ... after three: lead dropped, 30, then 81 alone
        {{0x81, 0x30, 0x41, 0x30}, "0A0"},            // third byte no lead: only the first dropped
        {{0x81, 0x30, 0x81, 0x41}, "0\xE4\xB8\x84"},  // fourth byte no digit: 81 dropped, 81 41 a pair
        {{0x84, 0x31, 0xA5, 0x30, 0x41}, "A"},        // past the BMP part, dropped whole
        {{0x8F, 0x39, 0xFE, 0x39, 0x41}, "A"},        // below the supplementary part
        {{0xE3, 0x32, 0x9A, 0x36, 0x41}, "A"},        // past U+10FFFF
        {{0xFE, 0x39, 0xFE, 0x39}, ""},
        {{0xD6, 0x7F, 0x41}, "\x7F" "A"},             // 7F is no trail byte
    };
    for (const Case& c : cases) {
        Bytes units, got;
        EXPECT_FALSE(convert(kGb18030, kUtf16Le, c.in, units)) << hexOf(c.in);
        EXPECT_TRUE(convert(kUtf16Le, kUtf8, units, got));
        EXPECT_EQ(got, bytes(c.utf8)) << hexOf(c.in);
    }
    // Lone surrogates are dropped on the way out.
    Bytes got;
    Bytes lone;
    putLe16(lone, 0x41);
    putLe16(lone, 0xD800);
    putLe16(lone, 0x42);
    putLe16(lone, 0xDC00);
    EXPECT_FALSE(convert(kUtf16Le, kGb18030, lone, got));
    EXPECT_EQ(got, bytes("AB"));
}

// Text inside GBK's repertoire converts to the bytes that 936 gives, except for the euro sign:
// 936 writes 80, which is no GB18030 code; GB18030 writes A2 E3.
TEST(Gb18030, AgreesWith936OnItsRepertoire) {
    Bytes in, gbk, gb18030;
    for (uint32_t u = 1; u < 0x10000; ++u) {
        if (u < 0xD800 || u > 0xDFFF) putLe16(in, u);
    }
    for (size_t i = 0; i < in.size(); i += 2) {
        const Bytes one(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i) + 2);
        if (!convert(kUtf16Le, 936, one, gbk)) continue;
        ASSERT_TRUE(convert(kUtf16Le, kGb18030, one, gb18030));
        const uint32_t u = one[0] | one[1] << 8;
        if (u == 0x20AC) {
            EXPECT_EQ(gbk, Bytes({0x80}));
            EXPECT_EQ(gb18030, Bytes({0xA2, 0xE3}));
        } else {
            ASSERT_EQ(gb18030, gbk) << "U+" << std::hex << u;
        }
    }
}

TEST(Gb18030, NamesResolveTo54936) {
    for (const char* name : {"gb18030", "GB18030", "gb-18030", "gb18030-2000", "windows-54936"}) {
        StringBuffer sb(name);
        EXPECT_EQ(CharsetNames::charsetToCodePage(sb), kGb18030) << name;
    }
    EXPECT_TRUE(EncodingConvert::hasConverter(kGb18030));
}

struct Converted {
    Bytes out;
    uint32_t lost = 0;
    int64_t first = -1;
    bool operator==(const Converted&) const = default;
};

Converted converted(const DataBuffer& db, const LossTally& lost) {
    Converted c{Bytes(db.getData(), db.getData() + db.getSize()), lost.count, lost.first};
    return c;
}

// Appends piece after `at` bytes (or units) of filler and fills up to past two blocks more, so
// that every piece meets the block steps at every position, across block and chunk edges.
Bytes placed(const Bytes& filler, size_t at, const Bytes& piece, size_t total) {
    Bytes v;
    while (v.size() < at) v.insert(v.end(), filler.begin(), filler.end());
    v.resize(at);
    v.insert(v.end(), piece.begin(), piece.end());
    while (v.size() < total) v.insert(v.end(), filler.begin(), filler.end());
    return v;
}

// The block steps give what the one-code steps give, losses included: four-byte codes, bytes
// that start no code and codes cut short, at every offset in ASCII and in two-byte text.
TEST(Gb18030, BlockStepsMatchOneCodeSteps) {
    LogNull log;
    const UnicodeLookup* single = nullptr;
    const DbcsDecodeTable* dbcs = nullptr;
    ASSERT_TRUE(CodePageTables::acquireDecode(kGb18030, log, single, dbcs));
    ASSERT_NE(dbcs, nullptr);
    const EncodeTable* enc = CodePageTables::acquireEncode(kGb18030, log);
    ASSERT_NE(enc, nullptr);

    const Bytes byteFillers[] = {bytes("ab"), {0xD6, 0xD0}, {0x81, 0x40, 0x41}, {0xD6, 0xD0, 0x20},
                                 {0xD6, 0xD0, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x81, 0x40}};
    const Bytes bytePieces[] = {
        {0x81, 0x30, 0x8B, 0x32},              // ö
        {0x95, 0x32, 0x82, 0x36},              // U+20000
        {0x81, 0x30, 0x8B, 0x32, 0x95, 0x32, 0x82, 0x36, 0xA2, 0xE3},
        {0x00}, {0x80}, {0xFF}, {0xD6, 0x7F},  // 00 is kept; 80, FF and a lead before 7F dropped
        {0x81, 0x30, 0x81}, {0x81, 0x30, 0x41, 0x30},
        {0x84, 0x31, 0xA5, 0x30},              // a four-byte code without a character
        {0xD6},                                // a lone lead: at the end it is cut short
    };
    // With and without the steps built for processor extensions.
    for (bool extensions : {true, false}) {
        Gb18030Converter::allowProcessorExtensions(extensions);
        for (const Bytes& filler : byteFillers) {
            for (const Bytes& piece : bytePieces) {
                for (size_t at = 0; at < 140; ++at) {
                    for (size_t total : {at + piece.size(), size_t{200}}) {
                        const Bytes in = placed(filler, at, piece, total);
                        DataBuffer fast, plain;
                        LossTally fastLost, plainLost;
                        const uint32_t n = static_cast<uint32_t>(in.size());
                        ASSERT_TRUE(Gb18030Converter::decode(*dbcs, in.data(), n, fast, fastLost));
                        ASSERT_TRUE(Gb18030Converter::decodePlain(*dbcs, in.data(), n, plain, plainLost));
                        ASSERT_EQ(converted(fast, fastLost), converted(plain, plainLost)) << hexOf(in);
                    }
                }
            }
        }
    }
    Gb18030Converter::allowProcessorExtensions(true);

    Bytes ascii, han, mixed;
    putLe16(ascii, 'a');
    putLe16(han, 0x4E2D);
    putLe16(mixed, 0x4E2D);
    putLe16(mixed, ' ');
    const Bytes unitFillers[] = {ascii, han, mixed};
    Bytes o, pair, loneHigh, loneLow, nul;
    putLe16(o, 0xF6);
    putScalar(pair, 0x20000);
    putLe16(loneHigh, 0xD800);
    putLe16(loneLow, 0xDC00);
    putLe16(nul, 0);
    const Bytes unitPieces[] = {o, pair, loneHigh, loneLow, nul};
    for (const Bytes& filler : unitFillers) {
        for (const Bytes& piece : unitPieces) {
            for (size_t at = 0; at < 80; at += 2) {
                for (size_t total : {at + piece.size(), size_t{120}}) {
                    const Bytes in = placed(filler, at, piece, total);
                    DataBuffer fast, plain;
                    LossTally fastLost, plainLost;
                    const uint32_t units = static_cast<uint32_t>(in.size() / 2);
                    ASSERT_TRUE(Gb18030Converter::encode(*enc, in.data(), units, fast, fastLost));
                    ASSERT_TRUE(Gb18030Converter::encodePlain(*enc, in.data(), units, plain, plainLost));
                    ASSERT_EQ(converted(fast, fastLost), converted(plain, plainLost)) << hexOf(in);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quidlex
