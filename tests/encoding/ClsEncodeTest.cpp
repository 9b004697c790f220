/*
 * Checks how ClsEncode turns a free-form encoding name into a numeric mode, and what encoding and
 * decoding do in that mode. Two helpers wrap its static one-call functions, so the tables can hold
 * plain strings; where the settings themselves matter, the tests use an object, set its mode and
 * read its fields. An unknown name isn't an error: it selects base64.
 */
#include <gtest/gtest.h>

#include <string>

#include "encoding/ClsEncode.h"
#include "text/DataBuffer.h"
#include "text/XString.h"

using namespace quidlex;

namespace {

// An empty result is returned as "" without touching the buffer's data pointer, so nothing is
// assumed about that pointer when there are no bytes.
std::string decodeWith(const std::string& text, const char* name) {
    XString t, n;
    EXPECT_TRUE(t.setFromUtf8(text.c_str()));
    EXPECT_TRUE(n.setFromUtf8(name));
    DataBuffer out;
    EXPECT_TRUE(ClsEncode::decodeWithEncoding(t, n, out));
    return out.getSize() ? std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()) : "";
}

// The charset is the label for the "Q" and "B" forms, where it becomes part of the encoded word.
// The bytes must already be in that charset.
std::string encodeWith(const std::string& bytes, const char* name, const char* charset = "utf-8") {
    DataBuffer in;
    EXPECT_TRUE(in.append(bytes.data(), static_cast<uint32_t>(bytes.size())));
    XString n, c, out;
    EXPECT_TRUE(n.setFromUtf8(name));
    EXPECT_TRUE(c.setFromUtf8(charset));
    EXPECT_TRUE(ClsEncode::encodeWithEncoding(in, n, c, out));
    return out.getUtf8();
}

TEST(ClsEncode, Defaults) {
    ClsEncode e;
    EXPECT_EQ(e.m_encodingMode, 1);
    EXPECT_STREQ(e.m_uuMode.getString(), "644");
    EXPECT_STREQ(e.m_uuFilename.getUtf8(), "file.dat");
    EXPECT_STREQ(e.m_charset.getUtf8(), "utf-8");
}

// Matching ignores case and is loose: "basement" counts as base64 and "antelope" as ansi.
// Punctuation can still decide: "url_rfc1738" has a mode of its own, while "url-rfc1738" falls to
// the generic url mode 4.
TEST(ClsEncode, MatchesNames) {
    struct Case {
        const char* name;
        int32_t mode;
        bool recognised;
    };
    const Case cases[] = {
        {"base64", 1, true}, {"base-64", 1, true}, {"BASE 64", 1, true}, {"Base-32", 7, true},
        {"base32", 7, true}, {"basement", 1, true},
        {"Q", 15, true}, {"q", 15, true}, {" q ", 15, true}, {"B", 16, true}, {"b", 16, true},
        {"quoted-printable", 2, true}, {"qp", 2, true}, {"QuotedPrintable", 2, true},
        {"hex", 3, true}, {"hexidecimal", 3, true}, {"Hexadecimal", 3, true},
        {"url", 4, true}, {"url_rfc1738", 11, true}, {"URL_RFC2396", 12, true}, {"url_rfc3986", 13, true},
        {"url_oauth", 14, true}, {"url-rfc1738", 4, true}, {"urlrfc3986", 4, true}, {"uri", 4, true},
        {"ansi", 6, true}, {"antelope", 6, true}, {"ascii", 6, true}, {"us-ascii", 6, true}, {"usascii", 6, true},
        {"modBase64", 10, true}, {"uu", 8, true}, {"uuencode", 8, true}, {"x-uue", 8, true}, {"X-UUE", 8, true},
        {"rot13", 1, false}, {"", 1, false}, {"  \t", 1, false}, {"b64", 1, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that never wrote the flag would
        // fail. The flag is the only way to tell a real base64 name from an unknown one, as both
        // give mode 1.
        bool recognised = !c.recognised;
        EXPECT_EQ(ClsEncode::modeForName(c.name, &recognised), c.mode) << c.name;
        EXPECT_EQ(recognised, c.recognised) << c.name;
        XString n;
        ASSERT_TRUE(n.setFromUtf8(c.name));
        ClsEncode e;
        e.setEncodingMode(n);
        EXPECT_EQ(e.m_encodingMode, c.mode) << c.name;
    }
}

// In the uu row, "#" is the line length, 32 + 3. The bytes 43 61 74 split into the sextets 16, 54,
// 5 and 52, and adding 32 to each gives "0V%T". The 644 and file.dat are the defaults of a new
// object.
TEST(ClsEncode, EncodesByMode) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"base64", "abc", "YWJj"},
        {"rot13", "abc", "YWJj"},
        {"base32", "abc", "MFRGG==="},
        {"quoted-printable", "a=b", "a=3Db"},
        {"hex", "\xFE\x01", "FE01"},
        {"url", "a b,c/d", "a%20b,c%2Fd"},
        {"url-rfc1738", "($", "%28%24"},  // the generic url mode: RFC 3986 set
        {"url_rfc1738", "($", "($"},
        {"url_rfc2396", "(~$", "(~%24"},
        {"url_oauth", "a b", "a%20b"},
        {"ansi", "abc", "abc"},
        {"modbase64", "\xFB\xFF", "-_8="},
        {"uu", "Cat", "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n"},
        {"Q", "a b,c?", "=?utf-8?Q?a_b=2Cc=3F?="},
        {"B", "abc", "=?utf-8?B?YWJj?="},
        {"base64", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encodeWith(c.in, c.name), c.out) << c.name;
    // The byte isn't converted: E9 is escaped as it stands, under the charset name given.
    EXPECT_EQ(encodeWith("\xE9", "Q", "iso-8859-1"), "=?iso-8859-1?Q?=E9?=");
}

// Blanks around the text are dropped in some modes and belong to the data in others, as the rows
// marked "not trimmed" show. The "Q" and "B" forms give UTF-8 whatever charset the word names, so
// E9 in iso-8859-1 comes out as C3 A9.
TEST(ClsEncode, DecodesByMode) {
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"base64", " YW Jj\r\n", "abc"},
        {"base32", " mfrgg===\n", "abc"},
        {"qp", "abc=\r\ndef", "abcdef"},
        {"qp", " a\n", " a\r\n"},                // not trimmed
        {"hex", " 4A4b\n", "JK"},
        {"url", "a+b%41%4", "a bA"},
        {"url_rfc3986", " a%20", " a "},        // not trimmed
        {"ansi", "caf\xC3\xA9", "caf\xE9"},     // the text's ANSI (windows-1252) form
        {"modbase64", "-_8=", "\xFB\xFF"},
        {"uu", "begin 644 x\n#0V%T\nend\n", "Cat"},
        {"Q", "Re: =?iso-8859-1?Q?caf=E9?=", "Re: caf\xC3\xA9"},
        {"B", "=?utf-8?B?w6k=?=", "\xC3\xA9"},
        {"antelope", "abc", "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeWith(c.in, c.name), c.out) << c.name;

    // The uu decoder keeps the file name and mode of its "begin" line.
    ClsEncode e;
    XString n, t;
    ASSERT_TRUE(n.setFromUtf8("uu"));
    ASSERT_TRUE(t.setFromUtf8("begin 600 my file.txt\n#0V%T\nend\n"));
    // The static call offers no object to look at, so an instance is used here. Its mode has to be
    // set before decodeString, which takes no name of its own.
    e.setEncodingMode(n);
    DataBuffer out;
    EXPECT_TRUE(e.decodeString(t, out));
    EXPECT_STREQ(e.m_uuFilename.getUtf8(), "my file.txt");
    EXPECT_STREQ(e.m_uuMode.getString(), "600");
}

}  // namespace
