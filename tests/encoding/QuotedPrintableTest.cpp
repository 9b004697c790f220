// Quoted-printable, Q and B encoded words and the header-word decoder of ContentCoding.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/ContentCoding.h"
#include "encoding/QpBlockDecoder.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

std::string bytesOf(const DataBuffer& db) {
    return db.getSize() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(db.getData()), db.getSize());
}

std::string encodeQp(const std::string& in) {
    StringBuffer sb;
    EXPECT_TRUE(ContentCoding().encodeQuotedPrintable(in.data(), static_cast<uint32_t>(in.size()), sb));
    return std::string(sb.getString(), sb.getSize());
}

std::string decodeQp(const std::string& in) {
    DataBuffer db;
    ContentCoding::decodeQuotedPrintable(in.data(), static_cast<uint32_t>(in.size()), db);
    return bytesOf(db);
}

std::string decodeWords(const std::string& in) {
    StringBuffer sb;
    EXPECT_TRUE(sb.appendBytes(in.data(), static_cast<uint32_t>(in.size())));
    LogNull log;
    EXPECT_TRUE(ContentCoding::decodeHeaderWords(sb, log));
    return std::string(sb.getString(), sb.getSize());
}

struct Case {
    std::string in, out;
};

TEST(QuotedPrintable, Encodes) {
    const std::string x100(100, 'x');
    const Case cases[] = {
        {"a=b", "a=3Db"},
        {"caf\xE9", "caf=E9"},
        {x100, std::string(75, 'x') + "=\r\n" + std::string(25, 'x')},
        {"hi \r\nthere", "hi=20\r\nthere"},          // a blank before CR LF is escaped
        {"a\nb", "a=0Ab"},                           // a bare LF is escaped
        {"a\rb", "a=0Db"},                           // so is a bare CR
        {"end\t", "end=09"},                         // a blank that ends the input
        {"a b", "a b"},
        {".x\r\n.y", "=2Ex\r\n=2Ey"},
        {"From me\r\nFrom you", "=46rom me\r\n=46rom you"},
        {"Fromage", "Fromage"},                      // "From" without the space stays
        {"x.From y", "x.From y"},                    // only at the start of a line
        {std::string(75, 'x') + ".", std::string(75, 'x') + "=\r\n=2E"},  // after a soft break too
        {std::string("\0\x7F", 2), "=00=7F"},
        {"\xFF" "FFFFE9", "=FF=46FFFE9"},            // not to be read back as "=FFFFFFE9"
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encodeQp(c.in), c.out) << c.in;
}

TEST(QuotedPrintable, SoftBreaksKeepLinesShort) {
    // An escape that would pass column 75 moves to the next line; a line that reaches 75
    // characters right before CR LF needs no soft break.
    const std::string y73(73, 'y');
    EXPECT_EQ(encodeQp(y73 + "\xE9"), y73 + "=\r\n=E9");
    EXPECT_EQ(encodeQp(std::string(72, 'y') + "\xE9" + "z"), std::string(72, 'y') + "=E9=\r\nz");
    EXPECT_EQ(encodeQp(std::string(75, 'y') + "\r\nz"), std::string(75, 'y') + "\r\nz");
    EXPECT_EQ(encodeQp(y73 + " \r\n"), y73 + "=\r\n=20\r\n");

    // Random bytes: every line stays within 76 characters and decodes back exactly.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::string in(1 + rng() % 3000, '\0');
        for (char& c : in) {
            const uint32_t r = rng() % 10;
            c = r < 5 ? static_cast<char>('a' + rng() % 26) : r == 5 ? ' ' : r == 6 ? '\r' : r == 7 ? '\n' : static_cast<char>(rng());
        }
        const std::string enc = encodeQp(in);
        size_t lineStart = 0;
        for (size_t i = enc.find("\r\n"); i != std::string::npos; i = enc.find("\r\n", lineStart)) {
            EXPECT_LE(i - lineStart, 76u);
            lineStart = i + 2;
        }
        EXPECT_LE(enc.size() - lineStart, 76u);
        EXPECT_EQ(decodeQp(enc), in);
    }
}

TEST(QuotedPrintable, Decodes) {
    const Case cases[] = {
        {"abc=\r\ndef", "abcdef"},
        {"abc  \r\ndef", "abc\r\ndef"},              // trailing blanks go
        {"a=e9", "a\xE9"},
        {"a=ZZ", "a=ZZ"},                            // no hex digits: "=" is copied
        {"a=4", "a=4"},
        {"x\ny", "x\r\ny"},                          // line breaks come out as CR LF
        {"x\r\n", "x\r\n"},
        {"   \r\nz", "   \r\nz"},                    // a line of blanks only keeps them
        {"a=FFFFFFE9b", "a\xE9" "b"},                // a byte written sign-extended
        {"a=FFFFFFZZ", "a\xFF" "FFFFZZ"},               // not that form: "=FF" and the rest
        {"a=FF", "a\xFF"},
        {"end=", "end"},                             // a soft break at the very end
        {"a =", "a "},                               // keeps the blank before it
        // Long CR LF lines (read a block at a time): a line of blanks after one is kept.
        {"0123456789abcdefgh\r\n   \r\n0123456789abcdefgh \r\n\r\n=41\r\n",
         "0123456789abcdefgh\r\n   \r\n0123456789abcdefgh\r\n\r\nA\r\n"},
        {"a = \r\nb", "a b"},                        // blanks and CR after "=" still make it one
        {"=", ""},
        {std::string("ab\0cd", 5), "ab"},            // the input ends at a NUL byte
        {"caf\xE9 \xBD", "caf\xE9 \xBD"},            // 8-bit bytes are copied
        {"\xBD" "41", "\xBD" "41"},                  // and 0xBD is not taken for "="
        // The example of RFC 2045 (section 6.7, rule 5).
        {"Now's the time =\r\nfor all folk to come=\r\n to the aid of their country.",
         "Now's the time for all folk to come to the aid of their country."},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeQp(c.in), c.out) << c.in;

    DataBuffer db;
    EXPECT_FALSE(ContentCoding::decodeQuotedPrintable("", 0, db));
    EXPECT_FALSE(ContentCoding::decodeQuotedPrintable(nullptr, 3, db));
    // A long line without a break decodes in one piece.
    const std::string longLine(100000, 'q');
    EXPECT_EQ(decodeQp(longLine + "=41"), longLine + "A");
}

// The block kernels against the byte rules: every case at every offset in a block, with each
// kernel this processor runs and with none.
class QuotedPrintableLevels : public ::testing::Test {
protected:
    void TearDown() override { QpBlockDecoder::setLevel(QpBlockDecoder::best()); }
    static std::vector<QpBlockDecoder::Level> levels() {
        std::vector<QpBlockDecoder::Level> v;
        for (uint8_t l = 0; l <= static_cast<uint8_t>(QpBlockDecoder::best()); ++l) v.push_back(static_cast<QpBlockDecoder::Level>(l));
        return v;
    }
};

TEST_F(QuotedPrintableLevels, DecodeAlikeAtEveryOffset) {
    const Case cases[] = {
        {"=41=e9", "A\xE9"},
        {"ab=\r\ncd", "abcd"},
        {"=\r\n=\r\n", ""},
        {"ab\r\n", "ab\r\n"},
        {"ab \r\n", "ab\r\n"},                   // trailing blanks go, not the escape before them
        {"ab\t\r\n", "ab\r\n"},
        {"ab\r\r\n", "ab\r\n"},
        {"=20\r\n", " \r\n"},
        {"=41  \r\n", "A\r\n"},
        {"a=\r\n  \r\n", "a  \r\n"},              // blanks after a soft break stay
        {"  \r\n", "  \r\n"},                     // a line of blanks keeps them
        {"ab\ncd", "ab\r\ncd"},                     // lines ending in LF alone
        {"=41\n\n", "A\r\n\r\n"},
        {"ab=\ncd", "abcd"},
        {"ab \n", "ab\r\n"},
        {"ab\r\n\n  \n", "ab\r\n\r\n  \r\n"},
        {"a=\n  \n", "a  \r\n"},
        {"=FF=46", "\xFF" "F"},
        {"=FFx", "\xFFx"},
        {"=fff", "\xFF" "f"},
        {"=FFFFFFE9", "\xE9"},
        {"=FFFFFFZZ", "\xFF" "FFFFZZ"},
        {"==41", "=A"},
        {"=4", "=4"},
        {"=\r", "=\r"},
        {"= \r\nab", "ab"},
        {"a\rb", "a\rb"},
        {"=0A=0D", "\n\r"},
        {"\xE9=E9", "\xE9\xE9"},
    };
    const std::string tail = "yz" + std::string(80, 'y') + "\r\n";
    for (QpBlockDecoder::Level level : levels()) {
        QpBlockDecoder::setLevel(level);
        for (uint32_t pad = 0; pad < 70; ++pad) {
            const std::string head = std::string(pad, 'x') + "\r\n";
            for (const Case& c : cases) {
                EXPECT_EQ(decodeQp(head + c.in + tail), head + c.out + tail)
                    << "level " << static_cast<int>(level) << ", offset " << pad << ": " << c.in;
            }
        }
    }
}

TEST_F(QuotedPrintableLevels, DecodeAlikeOnMixedPieces) {
    // Texts made of the pieces above in random order, long enough for many blocks.
    const char* const pieces[] = {"=41", "=e9", "=\r\n", "\r\n", "abcdefg", "=FF", "F", "=", " ", "\t", "\r",
                                  "\n", " \r\n", "= \r\n", "=0A", "\xE9", "=FFFFFFE9", "=4", "=\n", "ab\n"};
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        std::string in;
        const uint32_t n = 1 + rng() % 400;
        for (uint32_t k = 0; k < n; ++k) in += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        QpBlockDecoder::setLevel(QpBlockDecoder::Level::none);
        const std::string expect = decodeQp(in);
        for (QpBlockDecoder::Level level : levels()) {
            QpBlockDecoder::setLevel(level);
            EXPECT_EQ(decodeQp(in), expect) << "level " << static_cast<int>(level) << ": " << in;
        }
    }
}

TEST(EncodedWords, QAndB) {
    ContentCoding plain, commas;
    commas.m_qEscapeComma = true;
    auto q = [](const ContentCoding& cc, const std::string& in, const char* charset) {
        StringBuffer sb;
        EXPECT_TRUE(cc.encodeQWord(in.data(), static_cast<uint32_t>(in.size()), charset, sb));
        return std::string(sb.getString(), sb.getSize());
    };
    auto b = [](const std::string& in, const char* charset) {
        StringBuffer sb;
        EXPECT_TRUE(ContentCoding::encodeBWord(in.data(), static_cast<uint32_t>(in.size()), charset, sb));
        return std::string(sb.getString(), sb.getSize());
    };
    EXPECT_EQ(q(commas, "a b,c?", "utf-8"), "=?utf-8?Q?a_b=2Cc=3F?=");
    EXPECT_EQ(q(plain, "a b,c?", "utf-8"), "=?utf-8?Q?a_b,c=3F?=");
    EXPECT_EQ(q(plain, "x=_\t\xE9~", ""), "=?utf-8?Q?x=3D=5F=09=E9~?=");
    EXPECT_EQ(q(plain, "", "utf-8"), "");
    EXPECT_EQ(b("abc", "utf-8"), "=?utf-8?B?YWJj?=");
    EXPECT_EQ(b("abc", ""), "=?" "?B?YWJj?=");
    EXPECT_EQ(b("", "utf-8"), "");

    // A Q word decodes back to its bytes.
    const std::string all = [] {
        std::string s;
        for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
        return s;
    }();
    const std::string word = q(commas, all, "iso-8859-1");
    uint32_t n = 0;
    const std::string inside = word.substr(15, word.size() - 17);
    uint8_t* back = ContentCoding::decodeQText(inside.data(), static_cast<uint32_t>(inside.size()), n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), n), all);
    EXPECT_EQ(back[n], 0);
    freeBytes(back);
}

TEST(EncodedWords, DecodesQText) {
    const Case cases[] = {
        {"a_b c", "a b c"},
        {"=41=e9", "A\xE9"},
        {"x=4", "x=4"},                              // "=" without two hex digits inside
        {"x=", "x="},
        {"a?b\x01\x7F\x85" "c\xA0", "abc\xA0"},      // "?", controls, 127 and 128-159 dropped
    };
    for (const Case& c : cases) {
        uint32_t n = 0;
        uint8_t* p = ContentCoding::decodeQText(c.in.data(), static_cast<uint32_t>(c.in.size()), n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), c.out) << c.in;
        freeBytes(p);
    }
    uint32_t n = 7;
    EXPECT_EQ(ContentCoding::decodeQText("", 0, n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(EncodedWords, DecodesHeaderText) {
    const Case cases[] = {
        {"=?utf-8?Q?a?= =?utf-8?Q?b?=", "ab"},
        {"Re: =?iso-8859-1?Q?caf=E9?=", "Re: caf\xC3\xA9"},
        {"=?utf-8?Q?a?= and b", "a and b"},              // the space before plain text stays
        {"x =?utf-8?Q?broken", "x =?utf-8?Q?broken"},    // an unfinished word is plain text
        {"=?utf-8?Q?a?= =?utf-8", "a =?utf-8"},
        {"=?utf-8?Qa?= rest", "=?utf-8?Qa?= rest"},       // no "?" after the letter
        {"=?utf-8?Q?", "=?utf-8?Q?"},
        {"a =? b", "a =? b"},
        {"=?utf-8?b?w6k=?=", "\xC3\xA9"},                 // the letter in either case
        {"=?UTF-8?X?a_b?=", "a b"},                       // any other letter means Q
        {"=?8BIT?Q?=C3=A9?=", "\xC3\xA9"},                // "8bit" is UTF-8
        {"=?no-such-charset?Q?=E9?=", "\xE9"},           // unknown charset: bytes as they are
        {"=?utf-8?Q?" "?=x", "x"},                        // an empty word
        {"  lead", "lead"},                               // leading blanks of the text go
        {"=?utf-8?Q?a?=  ", "a"},                         // and blanks after the last word
        {"=?utf-8?Q?a?= \r\n", "a\r\n"},
        {"plain text only", "plain text only"},
        {"", ""},
        // The examples of RFC 2047 (section 8).
        {"(=?ISO-8859-1?Q?a?=)", "(a)"},
        {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
        {"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
        {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>", "Keld J\xC3\xB8rn Simonsen <keld@dkuug.dk>"},
        {"=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>", "Andr\xC3\xA9 Pirard <PIRARD@vm1.ulg.ac.be>"},
        {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n    "
         "=?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
         "If you can read this you understand the example."},
        {"=?ISO-8859-8?b?7eXs+SDv4SDp7Oj08A==?=", "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9 \xD7\x9F\xD7\x91 "
                                                  "\xD7\x99\xD7\x9C\xD7\x98\xD7\xA4\xD7\xA0"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeWords(c.in), c.out) << c.in;
}

bool failAll(uint32_t) { return true; }

TEST(EncodedWords, OutOfMemoryLeavesTheTextAlone) {
    StringBuffer sb("Re: =?iso-8859-1?Q?caf=E9?= and more text to need a block of its own, longer than 82");
    const std::string before(sb.getString(), sb.getSize());
    LogNull log;
    setAllocFailHook(failAll);
    const bool ok = ContentCoding::decodeHeaderWords(sb, log);
    DataBuffer db;
    const bool qp = ContentCoding::decodeQuotedPrintable("a=41", 4, db);
    setAllocFailHook(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(sb.getString(), sb.getSize()), before);
    EXPECT_FALSE(qp);
    EXPECT_EQ(db.getSize(), 0u);
}

}  // namespace
