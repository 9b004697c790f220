#include "charset/EncodingConvert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "charset/CharsetNames.h"
#include "charset/CodePageConverter.h"
#include "charset/Utf7.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "support/CaseVariants.h"
#include "support/ReferenceUnicode.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

using support::ascii;
using support::Bytes;
using support::bytesOf;
using support::le16;

struct Result {
    bool ok;
    Bytes out;
};

Result convert(int from, int to, const Bytes& in) {
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    const bool ok = ec.EncConvert(from, to, in.data(), static_cast<uint32_t>(in.size()), out, log);
    return {ok, bytesOf(out)};
}

struct Case {
    const char* name;
    int from;
    int to;
    Bytes in;
    Bytes out;
    bool ok;
};

// Each row as written, behind 1 to 40 ASCII characters and twice (see CaseVariants.h); a
// failure names the row, the variant and the input in hex.
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        for (const support::CaseVariant& v : support::caseVariants(c.from, c.to, c.in, c.out)) {
            SCOPED_TRACE(std::string(c.name) + " (" + v.label + "), input " + support::hexOf(v.in));
            const Result r = convert(c.from, c.to, v.in);
            EXPECT_EQ(support::hexOf(r.out), support::hexOf(v.out));
            EXPECT_EQ(r.ok, c.ok);
        }
    }
}

// A log that records what it is told, one line per call.
class RecordingLog : public LogBase {
public:
    bool enterContext(const char* name) override { return add(std::string("enter ") + name); }
    bool leaveContext() override { return add("leave"); }
    bool logInfo(const char* text) override { return add(std::string("info ") + text); }
    bool logError(const char* text) override { return add(std::string("error ") + text); }
    bool logData(const char* tag, const char* value) override { return add(std::string(tag) + "=" + value); }
    std::vector<std::string> lines;

private:
    bool add(std::string s) {
        lines.push_back(std::move(s));
        return true;
    }
};

}  // namespace

TEST(EncodingConvertTest, FrameDefaultsMarksAndByteOrder) {
    runCases({
        {"utf-8 to utf-8 keeps the mark", 65001, 65001, {0xEF, 0xBB, 0xBF, 0x41}, {0xEF, 0xBB, 0xBF, 0x41}, true},
        {"utf-8 mark dropped on the way to utf-16", 65001, 1200, {0xEF, 0xBB, 0xBF, 0x41}, {0x41, 0x00}, true},
        {"mark alone", 65001, 1200, {0xEF, 0xBB, 0xBF}, {}, true},
        {"1201 with a little-endian mark", 1201, 1200, {0xFF, 0xFE, 0x41, 0x00}, {0x41, 0x00}, true},
        {"1200 with a big-endian mark", 1200, 65001, {0xFE, 0xFF, 0x00, 0x41}, {0x41}, true},
        {"1201 without mark", 1201, 1200, {0x00, 0x41, 0x00, 0x42}, {0x41, 0x00, 0x42, 0x00}, true},
        {"1201 odd length drops the last byte", 1201, 1200, {0x00, 0x41, 0x00}, {0x41, 0x00}, false},
        {"1201 single byte", 1201, 1200, {0x00}, {}, false},
        {"1201 marked little-endian, odd length", 1201, 1200, {0xFF, 0xFE, 0x41, 0x00, 0x42}, {0x41, 0x00}, false},
        {"1200 to 1201", 1200, 1201, {0x41, 0x00, 0x42, 0x00}, {0x00, 0x41, 0x00, 0x42}, true},
        {"1200 to 1201 drops the mark", 1200, 1201, {0xFF, 0xFE, 0x41, 0x00}, {0x00, 0x41}, true},
        {"utf-8 to 1201", 65001, 1201, {0xC3, 0xA9}, {0x00, 0xE9}, true},
        {"same code page copies, mark included", 1200, 1200, {0xFF, 0xFE, 0x41}, {0xFF, 0xFE, 0x41}, true},
        {"source 0 takes the target", 0, 1200, {0x41, 0x42, 0x43}, {0x41, 0x42, 0x43}, true},
        {"target 0 takes the source", 65001, 0, {0xC3}, {0xC3}, true},
        {"both 0 copy", 0, 0, {0x01, 0xFF}, {0x01, 0xFF}, true},
        {"empty input", 65001, 1200, {}, {}, true},
        {"utf-8 to utf-32be", 65001, 65006, {0x41}, {0x00, 0x00, 0x00, 0x41}, true},
        {"utf-8 to utf-32le", 65001, 65005, {0x41}, {0x41, 0x00, 0x00, 0x00}, true},
        {"utf-32le marked to utf-16", 65005, 1200, {0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}, {0x41, 0x00}, true},
        {"utf-32le with a big-endian mark", 65005, 65001, {0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}, {0x41}, true},
        {"utf-32be to utf-8", 65006, 65001, {0, 0, 0, 0x41, 0, 0, 0x20, 0xAC}, {0x41, 0xE2, 0x82, 0xAC}, true},
        {"utf-32le remainder dropped", 65005, 65001, {0x41, 0, 0, 0, 0x42}, {0x41}, false},
        {"utf-32be shorter than a value", 65006, 65001, {0, 0, 0}, {}, false},
        {"utf-32be to utf-32le", 65006, 65005, {0, 0, 0x20, 0xAC}, {0xAC, 0x20, 0, 0}, true},
    });
}

TEST(EncodingConvertTest, Utf8AndUtf16) {
    runCases({
        {"four-byte sequence to its surrogate pair", 65001, 1200, {0xF0, 0x9F, 0x98, 0x80}, le16({0xD83D, 0xDE00}), true},
        {"U+10FFFF", 65001, 1200, {0xF4, 0x8F, 0xBF, 0xBF}, le16({0xDBFF, 0xDFFF}), true},
        {"surrogate pair to one four-byte sequence", 1200, 65001, le16({0xD83D, 0xDE00}), {0xF0, 0x9F, 0x98, 0x80}, true},
        {"three-byte surrogate form gives the unit", 65001, 1200, {0xED, 0xA0, 0x80}, le16({0xD800}), true},
        {"lone high surrogate keeps three bytes", 1200, 65001, le16({0xD800, 0x41}), {0xED, 0xA0, 0x80, 0x41}, true},
        {"lone low surrogate", 1200, 65001, le16({0xDC00}), {0xED, 0xB0, 0x80}, true},
        {"low before high is no pair", 1200, 65001, le16({0xDE00, 0xD83D}), {0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD}, true},
        {"high at the very end", 1200, 65001, le16({0x41, 0xDBFF}), {0x41, 0xED, 0xAF, 0xBF}, true},
        {"U+0000 dropped", 1200, 65001, le16({0x0000, 0x41, 0x0000}), {0x41}, false},
        {"utf-8 NUL kept", 65001, 1200, {0x00}, {0x00, 0x00}, true},
        {"two- and three-byte forms", 1200, 65001, le16({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}),
         {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}, true},
        {"odd utf-16 length", 1200, 65001, {0x41, 0x00, 0x42}, {0x41}, false},
        {"single utf-16 byte", 1200, 65001, {0x41}, {}, false},
        {"invalid bytes skipped one at a time", 65001, 1200, {0x41, 0xC3, 0x42, 0xE3, 0x81}, le16({0x41, 0x42}), false},
        {"bad trail byte is read again", 65001, 1200, {0xE3, 0x41, 0x81}, le16({0x41}), false},
        {"overlong two-byte form", 65001, 1200, {0xC0, 0x80}, {}, false},
        {"overlong three-byte form", 65001, 1200, {0xE0, 0x80, 0xAF}, {}, false},
        {"overlong four-byte form", 65001, 1200, {0xF0, 0x8F, 0xBF, 0xBF}, {}, false},
        {"beyond U+10FFFF", 65001, 1200, {0xF4, 0x90, 0x80, 0x80}, {}, false},
        {"four-byte sequence cut short, then ASCII", 65001, 1200, {0xF0, 0x9F, 0x98, 0x41}, le16({0x41}), false},
        {"stray trail bytes", 65001, 1200, {0x80, 0xBF, 0x41}, le16({0x41}), false},
    });
}

TEST(EncodingConvertTest, Utf32) {
    runCases({
        {"pair to its code point", 1200, 65005, le16({0xD83D, 0xDE00}), {0x00, 0xF6, 0x01, 0x00}, true},
        {"code point above U+FFFF to its pair", 65005, 1200, {0x00, 0xF6, 0x01, 0x00}, le16({0xD83D, 0xDE00}), true},
        {"lone surrogate value", 1200, 65006, le16({0xDC00}), {0x00, 0x00, 0xDC, 0x00}, true},
        {"0x110000 becomes U+FFFD", 65005, 65001, {0x00, 0x00, 0x11, 0x00}, {0xEF, 0xBF, 0xBD}, false},
        {"0x200000 becomes U+FFFD", 65005, 65001, {0x00, 0x00, 0x20, 0x00}, {0xEF, 0xBF, 0xBD}, false},
        {"0xFFFFFFFF becomes U+FFFD", 65006, 65001, {0xFF, 0xFF, 0xFF, 0xFF}, {0xEF, 0xBF, 0xBD}, false},
        {"overlong dropped", 65001, 65005, {0xC0, 0x80}, {}, false},
        {"only the invalid bytes are dropped", 65001, 65005, {0x41, 0xC0, 0x80, 0x42},
         {0x41, 0, 0, 0, 0x42, 0, 0, 0}, false},
        {"stray trail byte dropped", 65001, 65006, {0x41, 0x80}, {0, 0, 0, 0x41}, false},
        {"sequence cut short dropped", 65001, 65005, {0x41, 0xE2, 0x82}, {0x41, 0, 0, 0}, false},
        {"F4 without a trail byte is illegal", 65001, 65005, {0xF4, 0x41, 0x80, 0x80}, {0x41, 0, 0, 0}, false},
        {"U+10FFFF", 65001, 65005, {0xF4, 0x8F, 0xBF, 0xBF}, {0xFF, 0xFF, 0x10, 0x00}, true},
        {"odd utf-16 source: the whole units", 1200, 65005, {0x41, 0x00, 0x42}, {0x41, 0, 0, 0}, false},
    });
}

TEST(EncodingConvertTest, IsLegalUtf8) {
    struct L {
        Bytes b;
        bool legal;
    };
    const std::vector<L> cases = {
        {{0x41}, true},           {{0x80}, false},          {{0xC1, 0xBF}, false},    {{0xC2, 0x80}, true},
        {{0xC2, 0xC0}, false},    {{0xC2, 0x41}, false},    {{0xE0, 0x9F, 0x80}, false},
        {{0xE0, 0xA0, 0x80}, true}, {{0xED, 0xA0, 0x80}, true}, {{0xE1, 0x80, 0x7F}, false},
        {{0xF0, 0x8F, 0x80, 0x80}, false}, {{0xF0, 0x90, 0x80, 0x80}, true}, {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xF4, 0x90, 0x80, 0x80}, false}, {{0xF4, 0x41, 0x80, 0x80}, false}, {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0xF0, 0x90, 0x80, 0xC0}, false}, {{0xF8, 0x88, 0x80, 0x80, 0x80}, false}, {{}, false},
    };
    for (const L& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.b));
        EXPECT_EQ(EncodingConvert::isLegalUtf8(c.b.data(), static_cast<uint32_t>(c.b.size())), c.legal);
    }
}

TEST(EncodingConvertTest, Utf7) {
    const Bytes aNotIdenticalAlpha = le16({0x41, 0x2262, 0x0391, 0x2E});
    runCases({
        // RFC 2152 samples
        {"decode A+ImIDkQ.", 65000, 1200, ascii("A+ImIDkQ."), aNotIdenticalAlpha, true},
        {"decode Hi Mom", 65000, 1200, ascii("Hi Mom -+Jjo--!"), le16(u"Hi Mom -\u263A-!"), true},
        {"decode Japanese", 65000, 1200, ascii("+ZeVnLIqe-"), le16(u"\u65E5\u672C\u8A9E"), true},
        {"decode +-", 65000, 1200, ascii("+-"), le16(u"+"), true},
        {"run at the end without hyphen", 65000, 1200, ascii("A+ImIDkQ"), le16({0x41, 0x2262, 0x0391}), true},
        {"NUL outside a run dropped", 65000, 1200, {0x61, 0x00, 0x62}, le16(u"ab"), true},
        {"encode A≢Α.", 1200, 65000, aNotIdenticalAlpha, ascii("A+ImIDkQ-."), true},
        {"encode plus sign", 1200, 65000, le16(u"1+1"), ascii("1+-1"), true},
        {"encode tilde, hyphen always written", 1200, 65000, le16(u"~"), ascii("+AH4-"), true},
        {"encode run before hyphen and optional direct", 1200, 65000, le16(u"Hi Mom -\u263A-!"),
         ascii("Hi Mom -+Jjo--+ACE-"), true},
        {"encode Japanese", 1200, 65000, le16(u"\u65E5\u672C\u8A9E"), ascii("+ZeVnLIqe-"), true},
        {"plus inside a run is encoded", 1200, 65000, le16(u"\u00E9+"), ascii("+AOkAKw-"), true},
        {"encode NUL", 1200, 65000, le16({0x0000}), ascii("+AAA-"), true},
        {"utf-8 to utf-7", 65001, 65000, {0xF0, 0x9F, 0x98, 0x80}, ascii("+2D3eAA-"), true},
        {"utf-7 to utf-8", 65000, 65001, ascii("+2D3eAA-"), {0xF0, 0x9F, 0x98, 0x80}, true},
        {"failed pivot appends nothing", 12345, 65000, ascii("abc"), {}, false},
    });

    // The decoder reports malformed runs and bytes above 0x7F, and still writes what it read.
    struct D {
        const char* text;
        Bytes units;
        bool ok;
    };
    const std::vector<D> decodes = {
        {"+A-", {}, false},                       // a run that produced no unit
        {"+AH5-", le16({0x007E}), false},         // leftover bits not zero
        {"+!", le16(u"!"), false},                // empty run closed by another byte
        {"+", {}, false},                         // empty run at the end
        {"+AH4.", le16(u"~."), true},             // closing byte kept
        {"+AH4-+AH4-", le16(u"~~"), true},        // the hyphen is consumed, the plus opens a run
        {"\xC3\xA9", le16({0xC3, 0xA9}), false},  // bytes above 0x7F written as units
    };
    EncodingConvert ec;
    for (const D& d : decodes) {
        SCOPED_TRACE(d.text);
        DataBuffer in;
        ASSERT_TRUE(in.append(d.text, static_cast<uint32_t>(std::string(d.text).size())));
        DataBuffer out;
        EXPECT_EQ(ec.utf7ToUtf16(in, out), d.ok);
        EXPECT_EQ(bytesOf(out), d.units);
        EXPECT_EQ(in.getSize(), std::string(d.text).size());
    }

    // A leading U+FEFF is skipped by the encoder.
    DataBuffer bomA;
    const Bytes bomAUnits = le16({0xFEFF, 0x41});
    ASSERT_TRUE(bomA.append(bomAUnits.data(), 4));
    DataBuffer out;
    EXPECT_TRUE(ec.utf16ToUtf7(bomA, out));
    EXPECT_EQ(bytesOf(out), ascii("A"));
}

TEST(EncodingConvertTest, LongMixedTextThroughTheFastPaths) {
    // Every ASCII prefix length around the vector block sizes, followed by characters of
    // each UTF-8 length and an invalid byte, so that every block boundary meets every form.
    const std::string tail = "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xFF";
    const std::vector<uint16_t> tailUnits = {0x00E9, 0x65E5, 0xD83D, 0xDE00};
    std::string utf8;
    std::vector<uint16_t> units;
    for (int prefix = 0; prefix < 40; ++prefix) {
        for (int i = 0; i < prefix; ++i) {
            utf8.push_back(static_cast<char>('a' + i % 26));
            units.push_back(static_cast<uint16_t>('a' + i % 26));
        }
        utf8 += tail;
        units.insert(units.end(), tailUnits.begin(), tailUnits.end());
    }
    Bytes utf16;
    for (uint16_t u : units) {
        utf16.push_back(static_cast<uint8_t>(u));
        utf16.push_back(static_cast<uint8_t>(u >> 8));
    }
    std::string validUtf8;  // the same text without the invalid bytes
    for (char c : utf8)
        if (static_cast<uint8_t>(c) != 0xFF) validUtf8.push_back(c);

    // Output is appended after what the buffer already holds.
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    ASSERT_TRUE(out.append("xyz", 3));
    // False for the invalid bytes, which alone are dropped.
    EXPECT_FALSE(ec.EncConvert(65001, 1200, reinterpret_cast<const uint8_t*>(utf8.data()),
                               static_cast<uint32_t>(utf8.size()), out, log));
    Bytes expected = ascii("xyz");
    expected.insert(expected.end(), utf16.begin(), utf16.end());
    EXPECT_EQ(bytesOf(out), expected);

    const Result back = convert(1200, 65001, utf16);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.out, ascii(validUtf8));
}

// Dense blocks of mixed sequence lengths (Cyrillic words, CJK between spaces and digits), with
// the faults the block paths must hand back to the byte-at-a-time path at every offset of a
// block: a lone trail byte, the overlong leads C0 and C1, a lead before ASCII or at the very
// end, a three-byte sequence among two-byte ones, an ASCII byte or 00 between three-byte
// sequences followed by a cut-short or overlong one; and on the UTF-16 side U+0000 and
// surrogates, paired and lone, among units of every length. Both byte orders, against the
// plain converters.
TEST(EncodingConvertTest, DenseMixedBlocksMatchThePlainForms) {
    const std::vector<std::string> faults = {
        "",           "\x80",     "\xC0\x80", "\xC1\xBF", "\xD0" "a",      "\xE2\x80\x94",
        "\xD0\xD0", "\xDF\xBF", "\xC2",     "\xF0\x9F\x98\x80", "\xE0\x80\x80",
        // a space between three-byte sequences, then a cut-short or overlong one
        "\xE6\x97\xA5 \xE6\x97\xA5 \xE6\x97", "\xE6\x97\xA5 \xE0\x80\x80", std::string("\xE6\x97\xA5\x00\xE6\x97\xA5", 7)};
    const std::string word = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ";  // "Привет "
    const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E 12 ";
    const std::vector<uint16_t> oddUnits = {0x0000, 0xD83D, 0xDE00, 0xDC00, 0xD800, 0x0041, 0x07FF, 0xFFFF};
    EncodingConvert ec;
    LogNull log;
    for (const std::string& fault : faults) {
        for (size_t shift = 0; shift < 17; ++shift) {
            std::string text(shift, 'x');
            for (int i = 0; i < 6; ++i) text += word;
            text += fault;
            for (int i = 0; i < 5; ++i) text += (i < 3 ? word : cjk);
            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
            const Bytes plain = support::plainUtf8ToUtf16(bytes, text.size());
            Bytes swapped = plain;
            for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
            for (int cp : {1200, 1201}) {
                DataBuffer out;
                (void)ec.EncConvert(65001, cp, bytes, static_cast<uint32_t>(text.size()), out, log);
                ASSERT_EQ(bytesOf(out), cp == 1200 ? plain : swapped) << "fault " << support::hexOf(ascii(fault))
                                                                      << " shift " << shift << " cp " << cp;
            }
            // The same text as UTF-16 with an odd unit placed at the shift.
            Bytes units = plain;
            const uint16_t odd = oddUnits[shift % oddUnits.size()];
            if (units.size() > 2 * shift + 1) {
                units[2 * shift] = static_cast<uint8_t>(odd);
                units[2 * shift + 1] = static_cast<uint8_t>(odd >> 8);
            }
            const Bytes back = support::plainUtf16ToUtf8(units.data(), units.size());
            EXPECT_EQ(convert(1200, 65001, units).out, back) << "shift " << shift;
        }
    }
}

TEST(EncodingConvertTest, LongTextWhoseTailNeedsMoreRoomThanItsStart) {
    // An ASCII start, then CJK text three times its UTF-16 size in UTF-8, with surrogate pairs
    // placed across every block of 4096 units and runs of each class between them.
    struct Piece {
        std::u16string units;
        std::string utf8;
    };
    const Piece ascii1 = {u"a", "a"};
    const Piece latin = {u"\u00E9", "\xC3\xA9"};
    const Piece cjk = {u"\u65E5", "\xE6\x97\xA5"};
    const Piece pair = {u"\U0001F600", "\xF0\x9F\x98\x80"};
    std::u16string units;
    std::string utf8;
    auto add = [&](const Piece& piece) {
        units += piece.units;
        utf8 += piece.utf8;
    };
    for (int i = 0; units.size() < 40000; ++i) {
        if (units.size() % 4096 == 4095) {
            add(pair);
        } else if (units.size() < 5000) {
            add(ascii1);
        } else {
            add(i % 97 < 60 ? cjk : i % 97 < 80 ? latin : ascii1);
        }
    }
    const Bytes wide = le16(units);
    const Result r = convert(1200, 65001, wide);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, ascii(utf8));
    const Result back = convert(65001, 1200, r.out);
    EXPECT_EQ(back.out, wide);
}

TEST(EncodingConvertTest, ArbitraryUtf16RoundTripsThroughUtf8AndUtf32) {
    // Lone surrogates of both kinds, pairs, U+FEFF inside the text and the edges of each form.
    std::vector<uint16_t> units;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245u + 12345u;
        uint16_t u = static_cast<uint16_t>(x >> 16);
        switch (i % 7) {
            case 0: u = static_cast<uint16_t>(0xD800 + (u & 0x7FF)); break;  // any surrogate
            case 1: u = static_cast<uint16_t>(u & 0x7F); break;
            case 2: u = 0xFEFF; break;
            default: break;
        }
        if (u == 0) u = 1;  // U+0000 has no UTF-8 form here: it is dropped
        units.push_back(u);
    }
    Bytes utf16;
    for (uint16_t u : units) {
        utf16.push_back(static_cast<uint8_t>(u));
        utf16.push_back(static_cast<uint8_t>(u >> 8));
    }
    for (int via : {65001, 65005, 65006, 65000, 1201}) {
        SCOPED_TRACE(via);
        const Result there = convert(1200, via, utf16);
        ASSERT_TRUE(there.ok);
        const Result back = convert(via, 1200, there.out);
        EXPECT_TRUE(back.ok);
        EXPECT_EQ(back.out, utf16);
    }
}

TEST(EncodingConvertTest, UnknownCodePages) {
    runCases({
        {"unknown source to utf-16", 12345, 1200, ascii("abc"), {}, false},
        {"unknown target from utf-16", 1200, 12345, le16(u"abc"), {}, false},
        {"unknown target from utf-8", 65001, 12345, ascii("abc"), {}, false},
        // Nothing of a non-empty input could be converted: a failure, not an empty success.
        {"unknown source to utf-8", 12345, 65001, ascii("abc"), {}, false},
        {"unknown source to utf-32", 12345, 65005, ascii("abc"), {}, false},
        {"unknown on both sides", 12345, 54321, ascii("abc"), {}, false},
        {"unknown source, empty input", 12345, 65001, {}, {}, true},
    });
}

TEST(EncodingConvertTest, MacArabicReordering) {
    struct M {
        Bytes in;
        Bytes out;
    };
    const std::vector<M> cases = {
        {{0x41, 0xB1, 0xB2, 0xB3, 0x20}, {0x41, 0x33, 0x32, 0x31, 0x20}},  // digits reversed and folded
        {{0xB1}, {0x31}},                                                  // a single byte stays put
        {{0xB1, 0xB2, 0x0A, 0xB3, 0xB4}, {0x32, 0x31, 0x0A, 0x34, 0x33}},  // control byte ends a run
        {{0xA0, 0xA5, 0xAC, 0x81, 0xDB}, {0x20, 0xA5, 0xAC, 0x5B, 0xA0}},  // A5, AC not in the set
        {{0xBA, 0xBC, 0xFD, 0xC0, 0xC1}, {0xC0, 0x7D, 0x3C, 0x3A, 0xC1}},  // C0 reversed, not folded
        {{0x41, 0x42, 0xC8}, {0x41, 0x42, 0xC8}},                          // nothing to do
    };
    for (const M& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        Bytes b = c.in;
        EncodingConvert::reorderMacArabic(b.data(), static_cast<uint32_t>(b.size()));
        EXPECT_EQ(b, c.out);
    }

    // Through the frame, the caller's bytes stay as they were.
    const Bytes in = {0x41, 0xB1, 0xB2, 0xB3, 0x20};
    const Bytes copy = in;
    const Result r = convert(10004, 1200, in);
    EXPECT_EQ(in, copy);
    LogNull log;
    DataBuffer probe;
    const uint8_t a = 0x41;
    if (CodePageConverter::toUnicode(10004, &a, 1, probe, log)) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.out, le16(u"A321 "));
    }
}

TEST(EncodingConvertTest, ByteOrderMarksOut) {
    struct W {
        int from;
        int to;
        Bytes in;
        Bytes out;
        bool ok;
    };
    const std::vector<W> cases = {
        {65001, 65001, {}, {0xEF, 0xBB, 0xBF}, true},
        {65001, 1200, ascii("A"), {0xFF, 0xFE, 0x41, 0x00}, true},
        {65001, 1201, ascii("A"), {0xFE, 0xFF, 0x00, 0x41}, true},
        {1200, 0, le16(u"A"), {0xFF, 0xFE, 0x41, 0x00}, true},  // target 0: the source's mark
        {65001, 65005, ascii("A"), {0x41, 0, 0, 0}, true},      // no mark for UTF-32
        {1200, 65001, {0x41, 0x00, 0x42}, {0xEF, 0xBB, 0xBF, 0x41}, false},  // mark even on failure
    };
    EncodingConvert ec;
    LogNull log;
    for (const W& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in) + " to " + std::to_string(c.to));
        DataBuffer out;
        EXPECT_EQ(ec.convertWithBom(c.from, c.to, c.in.data(), static_cast<uint32_t>(c.in.size()), out, log), c.ok);
        EXPECT_EQ(bytesOf(out), c.out);
    }
}

TEST(EncodingConvertTest, ByNameForms) {
    EncodingConvert ec;
    LogNull log;
    const Bytes in = ascii("abc");
    const uint32_t n = static_cast<uint32_t>(in.size());

    // An unknown name: false at once, nothing appended, no byte-order mark either.
    {
        DataBuffer out;
        StringBuffer name("  No_Such-Charset ");
        EXPECT_FALSE(ec.convertFromCharset("no-such-charset", 1200, in.data(), n, out, log));
        EXPECT_FALSE(ec.convertToCharset(65001, "no-such-charset", in.data(), n, out, log));
        EXPECT_FALSE(ec.convertFromCharset(name, 1200, in.data(), n, out, log));
        EXPECT_FALSE(ec.convertToCharset(65001, name, in.data(), n, out, log));
        EXPECT_FALSE(ec.convertToCharsetWithBom(65001, name, in.data(), n, out, log));
        EXPECT_EQ(out.getSize(), 0u);
    }

    // Known names, once the registry knows them.
    StringBuffer probe("utf-16");
    if (CharsetNames::charsetToCodePage(probe) != 1200) GTEST_SKIP() << "charset names not registered yet";
    {
        const char* name = " UTF_16 ";
        DataBuffer out;
        EXPECT_TRUE(ec.convertToCharset(65001, name, in.data(), n, out, log));
        EXPECT_EQ(bytesOf(out), le16(u"abc"));
    }
    {
        StringBuffer name("Utf-16");
        DataBuffer out;
        EXPECT_TRUE(ec.convertToCharsetWithBom(65001, name, in.data(), n, out, log));
        EXPECT_EQ(bytesOf(out), le16(u"\uFEFFabc"));
        EXPECT_STREQ(name.getString(), "utf-16");
    }
    {
        const Bytes wide = le16(u"abc");
        DataBuffer out;
        EXPECT_TRUE(ec.convertFromCharset("unicode", 65001, wide.data(), 6, out, log));
        EXPECT_EQ(bytesOf(out), in);
    }
}

TEST(EncodingConvertTest, VerboseLogOnly) {
    EncodingConvert ec;
    const Bytes in = ascii("A");
    {
        RecordingLog quiet;
        DataBuffer out;
        EXPECT_TRUE(ec.EncConvert(65001, 1201, in.data(), 1, out, quiet));
        EXPECT_TRUE(quiet.lines.empty());
    }
    {
        RecordingLog verbose;
        verbose.setVerboseLogging(true);
        DataBuffer out;
        EXPECT_TRUE(ec.EncConvert(0, 1200, in.data(), 1, out, verbose));
        const std::vector<std::string> expected = {"enter EncConvert", "fromCodePage=0", "toCodePage=1200", "leave"};
        EXPECT_EQ(verbose.lines, expected);
    }
    {
        RecordingLog verbose;
        verbose.setVerboseLogging(true);
        DataBuffer out;
        EXPECT_FALSE(ec.EncConvert(65001, 12345, in.data(), 1, out, verbose));
        auto has = [&](const std::string& s) {
            for (const auto& l : verbose.lines)
                if (l == s) return true;
            return false;
        };
        EXPECT_EQ(verbose.lines.front(), "enter EncConvert");
        EXPECT_TRUE(has("enter convert_a"));
        EXPECT_TRUE(has("info Converting from utf-8 using utf-16 as a pivot table..."));
        EXPECT_TRUE(has("enter convertToUnicode"));
    }
}

TEST(EncodingConvertTest, AllocationFailureLeavesOutputUnchanged) {
    EncodingConvert ec;
    LogNull log;
    const std::string text(50000, 'a');
    const Bytes wide = le16(std::u16string(50000, u'\u00E9'));
    DataBuffer out;
    ASSERT_TRUE(out.append("xy", 2));
    setAllocFailHook([](uint32_t) { return true; });
    const bool toWide = ec.EncConvert(65001, 1200, reinterpret_cast<const uint8_t*>(text.data()), 50000, out, log);
    const bool toUtf8 = ec.EncConvert(1200, 65001, wide.data(), static_cast<uint32_t>(wide.size()), out, log);
    const bool toUtf32 = ec.EncConvert(65001, 65005, reinterpret_cast<const uint8_t*>(text.data()), 50000, out, log);
    const bool toUtf7 = ec.EncConvert(1200, 65000, wide.data(), static_cast<uint32_t>(wide.size()), out, log);
    setAllocFailHook(nullptr);
    EXPECT_FALSE(toWide);
    EXPECT_FALSE(toUtf8);
    EXPECT_FALSE(toUtf32);
    EXPECT_FALSE(toUtf7);
    EXPECT_EQ(bytesOf(out), ascii("xy"));
}

namespace {

// Long text of a language in a code page (or UTF-8), made from short lines converted one at a
// time: several steps of the code page <-> UTF-8 and code page -> code page routes.
Bytes longText(int cp, const std::vector<std::string>& lines, size_t bytes) {
    Bytes out;
    for (size_t i = 0; out.size() < bytes; ++i) {
        const Result r = convert(65001, cp, ascii(lines[(i * 5 + i / 3) % lines.size()]));
        EXPECT_TRUE(r.ok);
        out.insert(out.end(), r.out.begin(), r.out.end());
    }
    return out;
}

struct Counted {
    Bytes out;
    ConversionLosses losses;
};

Counted convertCounted(int from, int to, const Bytes& in) {
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    Counted c;
    (void)ec.convertCounted(from, to, in.data(), static_cast<uint32_t>(in.size()), out, c.losses, log);
    c.out = bytesOf(out);
    return c;
}

}  // namespace

// Code page <-> UTF-8, code page -> code page, UTF-7 -> UTF-8 and UTF-8 -> UTF-7 go a few KiB at a time: long texts, clean or
// with one fault at the start, around the first step boundaries or at the end, give the bytes
// of the two halves run one after the other, and the loss report of the whole text.
TEST(EncodingConvertTest, LongTextsBetweenCodePagesAndUtf8) {
    const std::vector<std::string> fr = {"Le fichier \xC2\xAB %s \xC2\xBB n'a pas \xC3\xA9t\xC3\xA9 trouv\xC3\xA9.\n",
                                         "Voulez-vous continuer\xC2\xA0? [o/N]\n", "Termin\xC3\xA9 (%d erreurs)\n"};
    const std::vector<std::string> ru = {"\xD0\x9D\xD0\xB5 \xD1\x83\xD0\xB4\xD0\xB0\xD0\xBB\xD0\xBE\xD1\x81\xD1\x8C "
                                         "\xD0\xBE\xD1\x82\xD0\xBA\xD1\x80\xD1\x8B\xD1\x82\xD1\x8C %s\n",
                                         "\xD0\x93\xD0\xBE\xD1\x82\xD0\xBE\xD0\xB2\xD0\xBE: 42\n"};
    const std::vector<std::string> ja = {"\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE3\x81\x8C\xE8\xA6\x8B"
                                         "\xE3\x81\xA4\xE3\x81\x8B\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93: %s\n",
                                         "\xE5\xAE\x8C\xE4\xBA\x86 (12)\n", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x80\x82"};
    const std::vector<std::string> zh = {"\xE6\x97\xA0\xE6\xB3\x95\xE6\x89\x93\xE5\xBC\x80\xE6\x96\x87\xE4\xBB\xB6 %s\n",
                                         "\xE5\xAE\x8C\xE6\x88\x90\xEF\xBC\x9A 7\n"};
    const std::vector<std::string> ko = {"\xED\x8C\x8C\xEC\x9D\xBC\xEC\x9D\x84 \xEC\x97\xB4 \xEC\x88\x98 "
                                         "\xEC\x97\x86\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4\n"};
    struct Route {
        int from, to;
        const std::vector<std::string>* lines;
        Bytes fault;  // in the source form: a byte it does not map, or a character the target lacks
    };
    const Route routes[] = {
        {1252, 65001, &fr, {0x81}},            {65001, 1252, &fr, ascii("\xE6\x97\xA5")},
        {1251, 65001, &ru, {0x98}},            {65001, 1251, &ru, ascii("\xC3\xA9")},
        {932, 65001, &ja, {0x81, 0x20}},       {65001, 932, &ja, ascii("\xED\x8C\x8C")},
        {936, 65001, &zh, {0xFF}},             {65001, 936, &zh, ascii("\xFF")},
        {949, 65001, &ko, {0xC9}},             {65001, 949, &ko, ascii("\xE0\xB8\x81")},
        {932, 51932, &ja, {0x81, 0x20}},       {51932, 932, &ja, {0x8F, 0xA1, 0xA1}},
        {1252, 28591, &fr, {0x80}},            {28591, 1252, &fr, {0x81}},
        {65001, 28591, &fr, ascii("\xE2\x80\x99")}, {65001, 437, &fr, ascii("\xF0\x9F\x98\x80")},
        {936, 54936, &zh, {0xFF}},             {54936, 936, &zh, {0x84, 0x31, 0xA4, 0x39}},
        {65000, 65001, &ru, {0x80}},           {65000, 1252, &fr, {0x80}},
        {65001, 65000, &ja, {0xFF}},           {65001, 65000, &fr, {0xC3, 0x28}},
    };
    for (const Route& r : routes) {
        // Long enough for the one-pass route between two double-byte pages, with its composed table.
        const Bytes clean = longText(r.from, *r.lines, 70000);
        std::vector<size_t> places = {0, 8190, 8191, 8192, 8193, 16384, clean.size()};
        for (size_t& at : places) {
            // A place between two characters: after a byte below 0x30 (after a line feed in UTF-7,
            // outside its base64 runs), or the start or end.
            while (at != 0 && at < clean.size() && (r.from == 65000 ? clean[at - 1] != '\n' : clean[at - 1] >= 0x30)) ++at;
        }
        places.push_back(SIZE_MAX);  // no fault
        for (size_t at : places) {
            Bytes in = clean;
            if (at != SIZE_MAX) in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), r.fault.begin(), r.fault.end());
            SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to) + ", fault at " +
                         (at == SIZE_MAX ? std::string("none") : std::to_string(at)));
            const Counted whole = convertCounted(r.from, r.to, in);
            const Counted first = convertCounted(r.from, 1200, in);
            const Counted second = convertCounted(1200, r.to, first.out);
            EXPECT_TRUE(whole.out == second.out) << "bytes differ from the two halves";
            EXPECT_EQ(whole.losses.unmapped + whole.losses.illFormed, first.losses.unmapped + first.losses.illFormed);
            EXPECT_EQ(whole.losses.unencodable, second.losses.unencodable);
            EXPECT_EQ(whole.losses.lossless(), at == SIZE_MAX);
            if (at != SIZE_MAX) {
                EXPECT_EQ(whole.losses.firstLossOffset, static_cast<int64_t>(at));
            }
        }
    }
}

// UTF-8 to UTF-7 goes a few KiB at a time, each step ending after a character written directly
// and not before U+FEFF. Long base64 runs of each kind (two-, three- and four-byte characters,
// ASCII that is not written directly, "+") with one character written directly at every place
// around the first step's end, followed by base64 text, U+FEFF or "+": the bytes of the UTF-16
// text encoded whole. A text with a mark and U+FEFF after it, and one with no place to cut.
TEST(EncodingConvertTest, Utf8ToUtf7InStepsAtEveryCut) {
    auto check = [](const Bytes& utf8) {
        const Counted units = convertCounted(65001, 1200, utf8);
        DataBuffer want;
        ASSERT_TRUE(utf7::encodeScalar(units.out.data(), static_cast<uint32_t>(units.out.size()), want));
        const Counted got = convertCounted(65001, 65000, utf8);
        ASSERT_TRUE(got.losses.lossless());
        ASSERT_TRUE(got.out == bytesOf(want)) << "the bytes differ from the text encoded whole";
    };
    const std::vector<Bytes> fillers = {ascii("\xC3\xA9"), ascii("\xE6\x97\xA5"), ascii("\xF0\x9F\x98\x80"), ascii("~"),
                                        ascii("\xE6\x97\xA5+")};
    const std::vector<Bytes> afters = {ascii("\xE6\x97\xA5"), ascii("\xEF\xBB\xBF"), ascii("+"), ascii("\xEF\xBB\xBFz")};
    for (const Bytes& filler : fillers) {
        for (const Bytes& after : afters) {
            for (size_t at = 8120; at < 8260; ++at) {
                SCOPED_TRACE("filler " + support::hexOf(filler) + ", " + support::hexOf(after) + " after a direct byte near " +
                             std::to_string(at));
                Bytes text;
                while (text.size() < at) text.insert(text.end(), filler.begin(), filler.end());
                text.push_back('a');
                while (text.size() < 20000) text.insert(text.end(), after.begin(), after.end());
                check(text);
            }
        }
    }
    Bytes marked = ascii("\xEF\xBB\xBF\xEF\xBB\xBF");
    for (int i = 0; i < 5000; ++i) marked.insert(marked.end(), {0xE6, 0x97, 0xA5, ' '});
    check(marked);
    Bytes uncut;
    for (int i = 0; i < 5000; ++i) uncut.insert(uncut.end(), {0xE6, 0x97, 0xA5, '~'});
    check(uncut);
}

// The stepped and one-pass routes under allocation failure, from the first allocation on or
// only for blocks of 64 KiB and more (which the output reaches after several steps): false, and
// the output as it was.
TEST(EncodingConvertTest, AllocationFailureInTheSteppedRoutes) {
    const Bytes latin(200000, 0xE9);
    Bytes utf32;
    for (int i = 0; i < 100000; ++i) {
        const uint32_t v = i % 3 == 0 ? 0x65E5 : 'a' + i % 26;
        for (int k = 0; k < 4; ++k) utf32.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    const Bytes wide = le16(std::u16string(100000, u'\u0436'));
    Bytes latinUtf8;
    while (latinUtf8.size() < 200000) latinUtf8.insert(latinUtf8.end(), {'c', 'a', 'f', 0xC3, 0xA9, ' '});
    Bytes kana;  // Shift-JIS hiragana and spaces, for the one pass between double-byte pages
    for (int i = 0; i < 70000; ++i) kana.insert(kana.end(), {0x82, static_cast<uint8_t>(0xA0 + i % 80), 0x20});
    struct Route {
        int from, to;
        const Bytes* in;
    } const routes[] = {{1252, 65001, &latin}, {1252, 1251, &latin}, {1252, 28591, &latin},  {1252, 932, &latin},
                        {65001, 1252, &latinUtf8}, {65001, 65000, &latinUtf8},
                        {65005, 1200, &utf32}, {65005, 65001, &utf32}, {1200, 65005, &wide}, {65006, 1201, &utf32},
                        {932, 51932, &kana}};
    for (const bool largeOnly : {false, true})
    for (const Route& r : routes) {
        SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to) + (largeOnly ? ", large blocks" : ""));
        EncodingConvert ec;
        LogNull log;
        DataBuffer out;
        ASSERT_TRUE(out.append("xy", 2));
        ConversionLosses losses;
        if (largeOnly) setAllocFailHook([](uint32_t n) { return n >= 65536; });
        else setAllocFailHook([](uint32_t) { return true; });
        const bool ok = ec.convertCounted(r.from, r.to, r.in->data(), static_cast<uint32_t>(r.in->size()), out, losses, log);
        setAllocFailHook(nullptr);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(losses.outOfMemory);
        EXPECT_EQ(bytesOf(out), ascii("xy"));
    }
}
