// XString forms: which form each setter, appender and getter leaves current, the conversions
// between the forms, byte-order marks, UTF-32 and the length it reports.
#include "text/XString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/Alloc.h"
#include "text/XStringTestForms.h"

using quidlex::DataBuffer;
using quidlex::StringBuffer;
using quidlex::XString;

namespace {

std::vector<uint16_t> u16(std::u16string_view s) { return std::vector<uint16_t>(s.begin(), s.end()); }

// Zero-terminated copy of a UTF-16 text.
std::vector<uint16_t> u16z(std::u16string_view s) {
    std::vector<uint16_t> v = u16(s);
    v.push_back(0);
    return v;
}

std::vector<uint32_t> u32z(std::u32string_view s) {
    std::vector<uint32_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// The units of the UTF-16 form without the terminator.
std::vector<uint16_t> units(XString& x) {
    uint32_t n = 0;
    const uint16_t* p = x.getUtf16WithCount(n);
    return std::vector<uint16_t>(p, p + n);
}

// The invariants that hold after every operation.
void expectInvariants(const XString& x) {
    EXPECT_TRUE(x.isAnsiValid() || x.isUtf8Valid() || x.isWideValid()) << "no form current";
    if (x.isWideValid()) {
        const DataBuffer& w = x.wideBuffer();
        uint32_t unit = x.isWideUtf16() ? 2 : 4;
        ASSERT_GE(w.getSize(), unit);
        EXPECT_EQ(w.getSize() % unit, 0u);
        for (uint32_t i = 0; i < unit; ++i) EXPECT_EQ(w.getData()[w.getSize() - unit + i], 0) << "wide form unterminated";
    }
}

// ANSI conversions need the code-page table of 1252.
bool ansiTableWorks(int cp = 1252, const char* sample = "A\xE9") {
    quidlex::EncodingConvert conv;
    quidlex::LogNull log;
    DataBuffer out;
    bool ok = conv.EncConvert(cp, 1200, reinterpret_cast<const uint8_t*>(sample),
                              static_cast<uint32_t>(std::strlen(sample)), out, log);
    return ok && out.getSize() >= 2;
}

// Whether the charset name registry resolves the name (it may still be a placeholder).
bool charsetKnown(const char* name) {
    std::string trimmed(name);
    while (!trimmed.empty() && std::strchr(" \t\r\n", trimmed.back())) trimmed.pop_back();
    while (!trimmed.empty() && std::strchr(" \t\r\n", trimmed.front())) trimmed.erase(0, 1);
    quidlex::EncodingConvert conv;
    quidlex::LogNull log;
    DataBuffer out;
    return conv.convertFromCharset(trimmed.c_str(), 65001, reinterpret_cast<const uint8_t*>("a\0"), 2, out, log);
}

#define REQUIRE_ANSI_TABLE(cp, sample)                                                           \
    do {                                                                                         \
        if (!ansiTableWorks(cp, sample)) GTEST_SKIP() << "waits for the code-page " #cp " table"; \
    } while (0)

// Keeps the process ANSI code page as it was.
class AnsiCodePageScope {
public:
    explicit AnsiCodePageScope(int cp) : m_saved(quidlex::platform::ansiCodePage()) {
        quidlex::platform::setAnsiCodePage(cp);
    }
    ~AnsiCodePageScope() { quidlex::platform::setAnsiCodePage(m_saved); }

private:
    int m_saved;
};

}  // namespace

TEST(XString, NewAndClearedStringsAreEmptyWithAnsiAndUtf8Current) {
    XString x;
    EXPECT_EQ(forms(x), "AU");
    EXPECT_EQ(x.getNumChars(), 0);
    EXPECT_EQ(x.getSizeUtf8(), 0u);
    EXPECT_EQ(x.getSizeAnsi(), 0u);
    EXPECT_EQ(x.getUtf16()[0], 0);
    EXPECT_EQ(x.wideBuffer().getSize(), 2u);  // a lone terminator
    expectInvariants(x);

    for (bool andFree : {false, true}) {
        XString y;
        ASSERT_TRUE(y.setFromUtf32(u32z(U"xyz").data()));
        EXPECT_EQ(forms(y), "V");
        andFree ? y.clearAndFree() : y.clear();
        EXPECT_EQ(forms(y), "AU");
        EXPECT_TRUE(y.isWideUtf16());
        EXPECT_EQ(y.getNumChars(), 0);
        EXPECT_STREQ(y.getUtf8(), "");
    }
}

TEST(XString, SettersLeaveTheirFormAloneCurrentAndDropLeadingMarks) {
    struct Case {
        const char* name;
        std::function<bool(XString&)> set;
        const char* forms;
        const char* utf8;  // read through getUtf8 afterwards
        int numChars;      // before any other form is produced
    };
    const std::string longText(100, 'q');  // past the inline area of a StringBuffer
    const Case cases[] = {
        {"utf8", [](XString& x) { return x.setFromUtf8("abc"); }, "U", "abc", 3},
        {"utf8 mark", [](XString& x) { return x.setFromUtf8("\xEF\xBB\xBF" "A"); }, "U", "A", 1},
        {"utf8 empty", [](XString& x) { return x.setFromUtf8(""); }, "AU", "", 0},
        {"utf8 null", [](XString& x) { return x.setFromUtf8(nullptr); }, "AU", "", 0},
        {"ansi empty", [](XString& x) { return x.setFromAnsi(""); }, "AU", "", 0},
        {"ansi null", [](XString& x) { return x.setFromAnsi(nullptr); }, "AU", "", 0},
        {"utf16", [](XString& x) { return x.setFromUtf16(u16z(u"h\u00E9!").data()); }, "W", "h\xC3\xA9!", 3},
        {"utf16 mark FEFF", [](XString& x) { return x.setFromUtf16(u16z(u"\uFEFFab").data()); }, "W", "ab", 2},
        {"utf16 mark FFFE", [](XString& x) { return x.setFromUtf16(u16z(u"\uFFFEab").data()); }, "W", "ab", 2},
        {"utf16 empty", [](XString& x) { return x.setFromUtf16(u16z(u"").data()); }, "AU", "", 0},
        {"utf16 only a mark", [](XString& x) { return x.setFromUtf16(u16z(u"\uFEFF").data()); }, "AU", "", 0},
        {"utf16 pair", [](XString& x) { return x.setFromUtf16(u16z(u"\U0001F600").data()); }, "W",
         "\xF0\x9F\x98\x80", 2},
        {"utf32 counts its own units", [](XString& x) { return x.setFromUtf32(u32z(U"a\U0001F600").data()); },
         "V", "a\xF0\x9F\x98\x80", 2},
        {"utf32 mark", [](XString& x) { return x.setFromUtf32(u32z(U"\uFEFFz").data()); }, "V", "z", 1},
        {"utf32 swapped mark", [](XString& x) {
             std::vector<uint32_t> v = {0xFFFE0000u, 'z', 0};
             return x.setFromUtf32(v.data());
         }, "V", "z", 1},
        {"exact keeps mark and zero units", [](XString& x) {
             std::vector<uint16_t> v = u16(u"\uFEFFa");
             v.push_back(0);
             v.push_back('b');
             return x.setFromUtf16Exact(v.data(), 4);
         }, "W", "\xEF\xBB\xBF" "a", 4},  // UTF-8: the text up to its U+0000, the U+FEFF a character
        {"exact empty", [](XString& x) { return x.setFromUtf16Exact(nullptr, 0); }, "AU", "", 0},
        {"take sb with mark", [](XString& x) {
             StringBuffer sb("\xEF\xBB\xBF" "xy");
             bool ok = x.takeUtf8Sb(sb);
             return ok && sb.getSize() == 0;
         }, "U", "xy", 2},
        {"take sb on the heap", [&](XString& x) {
             StringBuffer sb(longText.c_str());
             return x.takeUtf8Sb(sb) && sb.getSize() == 0;
         }, "U", longText.c_str(), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        EXPECT_TRUE(x.setFromUtf16(u16z(u"old text").data()));  // something to replace
        ASSERT_TRUE(c.set(x));
        EXPECT_EQ(forms(x), c.forms);
        expectInvariants(x);
        EXPECT_EQ(x.getNumChars(), c.numChars);
        EXPECT_STREQ(x.getUtf8(), c.utf8);
        expectInvariants(x);
    }
}

TEST(XString, SetFromAnsiKeepsTheBytesInTheAnsiForm) {
    XString x;
    ASSERT_TRUE(x.setFromUtf8("before"));
    ASSERT_TRUE(x.setFromAnsi("caf\xE9"));
    EXPECT_EQ(forms(x), "A");
    EXPECT_STREQ(x.ansiBuffer().getString(), "caf\xE9");
    EXPECT_EQ(x.getNumChars(), 4);  // the ANSI byte count
    expectInvariants(x);
}

TEST(XString, AppendersKeepOrSwitchTheCurrentForm) {
    enum Start { kAnsi, kUtf8, kUtf16, kUtf32 };
    struct Case {
        const char* name;
        Start start;  // the text "ab" set in this form
        std::function<bool(XString&)> append;
        const char* forms;
        std::u16string text;  // UTF-16 form afterwards
    };
    const uint16_t markAB[] = {0xFEFF, 'a', 'b'};
    const uint16_t markOnly[] = {0xFEFF};
    const uint16_t zeroFirst[] = {0, 'x'};
    const uint16_t zeroInside[] = {'x', 0, 'y'};
    const uint32_t mark32[] = {0xFEFF, 'c'};
    const Case cases[] = {
        {"ansi to ansi", kAnsi, [](XString& x) { return x.appendAnsi("cd"); }, "A", u"abcd"},
        {"ansiN drops trailing zeros", kAnsi, [](XString& x) { return x.appendAnsiN("c\0\0", 3); }, "A", u"abc"},
        {"ansiN first byte zero", kUtf8, [](XString& x) { return x.appendAnsiN("\0c", 2); }, "U", u"ab"},
        {"ansi empty changes nothing", kUtf16, [](XString& x) { return x.appendAnsi(""); }, "W", u"ab"},
        {"utf8 to utf8", kUtf8, [](XString& x) { return x.appendUtf8("\xEF\xBB\xBF" "cd"); }, "U", u"abcd"},
        {"utf8 onto utf16", kUtf16, [](XString& x) { return x.appendUtf8("\xC3\xA9"); }, "U", u"ab\u00E9"},
        {"utf8 empty still switches", kUtf16, [](XString& x) { return x.appendUtf8(""); }, "U", u"ab"},
        {"utf8 null changes nothing", kUtf16, [](XString& x) { return x.appendUtf8(nullptr); }, "W", u"ab"},
        {"utf8N a mark alone", kUtf8, [](XString& x) { return x.appendUtf8N("\xEF\xBB\xBF", 3); }, "U", u"ab"},
        {"utf8N short of a mark", kUtf8, [](XString& x) { return x.appendUtf8N("c\xEF", 1); }, "U", u"abc"},
        {"utf16 onto utf8", kUtf8, [](XString& x) { return x.appendUtf16(u16z(u"cd").data()); }, "W", u"abcd"},
        {"utf16 onto utf32", kUtf32, [](XString& x) { return x.appendUtf16(u16z(u"\U0001F600").data()); }, "W",
         u"ab\U0001F600"},
        {"utf16N mark then text", kUtf8, [&](XString& x) { return x.appendUtf16N(markAB, 3); }, "W", u"abab"},
        {"utf16N a mark alone", kUtf8, [&](XString& x) { return x.appendUtf16N(markOnly, 1); }, "U", u"ab"},
        {"utf16N zero first", kUtf8, [&](XString& x) { return x.appendUtf16N(zeroFirst, 2); }, "U", u"ab"},
        {"utf16N keeps zero units", kUtf16, [&](XString& x) { return x.appendUtf16N(zeroInside, 3); }, "W",
         std::u16string(u"abx\0y", 5)},
        {"utf32 onto utf16", kUtf16, [](XString& x) { return x.appendUtf32(u32z(U"\U0001F600").data()); }, "V",
         u"ab\U0001F600"},
        {"utf32N mark", kUtf8, [&](XString& x) { return x.appendUtf32N(mark32, 2); }, "V", u"abc"},
        {"utf16 little-endian bytes", kUtf8, [](XString& x) {
             const uint8_t bytes[] = {0xFF, 'c', 0, 'd', 0, 0, 0};  // odd address on purpose
             return x.appendUtf16Le(bytes + 1);
         }, "W", u"abcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        switch (c.start) {
            case kAnsi: EXPECT_TRUE(x.setFromAnsi("ab")); break;
            case kUtf8: EXPECT_TRUE(x.setFromUtf8("ab")); break;
            case kUtf16: EXPECT_TRUE(x.setFromUtf16(u16z(u"ab").data())); break;
            case kUtf32: EXPECT_TRUE(x.setFromUtf32(u32z(U"ab").data())); break;
        }
        ASSERT_TRUE(c.append(x));
        EXPECT_EQ(forms(x), c.forms);
        expectInvariants(x);
        if (c.start == kAnsi) {
            // Read the ANSI bytes directly: these ASCII texts need no code-page table.
            std::string expect(c.text.begin(), c.text.end());
            EXPECT_EQ(x.ansiBuffer().getString(), expect);
        } else {
            EXPECT_EQ(units(x), u16(c.text));
        }
        expectInvariants(x);
    }
}

TEST(XString, AppendXHoldsTheResultInTheFormOfTheAppendedText) {
    struct Case {
        const char* name;
        std::function<void(XString&)> setOther;
        const char* forms;
    };
    const Case cases[] = {
        {"utf8", [](XString& o) { EXPECT_TRUE(o.setFromUtf8("abc")); }, "U"},
        {"utf16", [](XString& o) { EXPECT_TRUE(o.setFromUtf16(u16z(u"abc").data())); }, "W"},
        {"utf32", [](XString& o) { EXPECT_TRUE(o.setFromUtf32(u32z(U"abc").data())); }, "V"},
        {"utf16 cached beside utf8", [](XString& o) {  // the wide form goes first: only it can hold every text
             EXPECT_TRUE(o.setFromUtf16(u16z(u"abc").data()));
             o.getUtf8();
         }, "W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString other, x;
        c.setOther(other);
        ASSERT_TRUE(x.appendX(other));
        EXPECT_EQ(forms(x), c.forms);
        EXPECT_EQ(x.getNumChars(), 3);
        EXPECT_STREQ(x.getUtf8(), "abc");
        expectInvariants(x);
    }

    XString self;
    EXPECT_TRUE(self.setFromUtf16(u16z(u"xy\U0001F600").data()));
    ASSERT_TRUE(self.appendX(self));
    EXPECT_EQ(units(self), u16(u"xy\U0001F600xy\U0001F600"));

    // The ANSI form of the other string is taken as bytes.
    XString ansiOther, y;
    EXPECT_TRUE(ansiOther.setFromAnsi("pq"));
    EXPECT_TRUE(y.setFromAnsi("o"));
    ASSERT_TRUE(y.appendX(ansiOther));
    EXPECT_EQ(forms(y), "A");
    EXPECT_STREQ(y.ansiBuffer().getString(), "opq");
}

// UTF-8 bytes go over to the UTF-8 form as they are, bytes that are not UTF-8 included, whichever
// forms this string has cached. (With its wide form current they went through UTF-16 and the
// stray bytes were lost; a half surrogate met the other half and became a four-byte form.)
TEST(XString, AppendXOfUtf8BytesGivesTheSameBytesWhicheverFormsAreCached) {
    struct Mode {
        const char* name;
        std::function<bool(XString&, std::u16string_view)> set;
    };
    const Mode modes[] = {
        {"wide", [](XString& x, std::u16string_view t) { return x.setFromUtf16Exact(u16(t).data(), t.size()); }},
        {"utf8", [](XString& x, std::u16string_view t) {
             XString w;
             return w.setFromUtf16Exact(u16(t).data(), t.size()) && x.setFromUtf8(w.getUtf8());
         }},
        {"ansi", [](XString& x, std::u16string_view t) {
             XString w;
             return w.setFromUtf16Exact(u16(t).data(), t.size()) && w.ensureAnsi() && x.setFromAnsi(w.getAnsi());
         }},
        {"every form", [](XString& x, std::u16string_view t) {
             if (!x.setFromUtf16Exact(u16(t).data(), t.size())) return false;
             x.getUtf8();
             x.getAnsi();
             return true;
         }},
    };
    struct Case {
        std::u16string text;
        const char* piece;  // UTF-8 bytes of the other string
        const char* utf8;   // this string's UTF-8 form afterwards
    };
    const Case cases[] = {
        {u"ab", "i\xA6", "abi\xA6"},
        {u"ab", "\xC3", "ab\xC3"},
        {u"ab", "\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80"},
        {u"x\xD800", "\xED\xB0\x80", "x\xED\xA0\x80\xED\xB0\x80"},
        {u"ab", "cd", "abcd"},
    };
    for (const Case& c : cases) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(c.piece) + " onto a text set by " + m.name);
            XString x, other;
            if (!m.set(x, c.text)) continue;  // no ANSI form of this text
            ASSERT_TRUE(other.setFromUtf8(c.piece));
            ASSERT_TRUE(x.appendX(other));
            EXPECT_EQ(std::string(x.getUtf8Sb().getString(), x.getUtf8Sb().getSize()), c.utf8);
            expectInvariants(x);
        }
    }

    // Stray bytes held in the UTF-8 form survive an ASCII or ANSI append while the wide form,
    // which lacks them, is cached beside it.
    for (bool ansi : {false, true}) {
        XString x, other;
        ASSERT_TRUE(x.setFromUtf8("a\xA6"));
        x.getUtf16();
        ASSERT_TRUE(ansi ? other.setFromAnsi("b") : other.setFromUtf8("b"));
        ASSERT_TRUE(x.appendX(other));
        EXPECT_STREQ(x.getUtf8(), "a\xA6" "b");
    }

    // A text holding U+0000 lives in its wide form alone: an 8-bit piece is decoded into it
    // rather than losing the text after the U+0000.
    XString z, piece;
    ASSERT_TRUE(z.setFromUtf16Exact(u16(std::u16string_view(u"a\0b", 3)).data(), 3));
    ASSERT_TRUE(piece.setFromUtf8("c\xA6"));
    ASSERT_TRUE(z.appendX(piece));
    EXPECT_EQ(units(z), u16(std::u16string_view(u"a\0bc", 4)));
}

TEST(XString, CopyFromCopiesFormsAndFlags) {
    XString a;
    EXPECT_TRUE(a.setFromUtf16(u16z(u"\u65E5\u672C").data()));
    a.getUtf8();
    XString b;
    EXPECT_TRUE(b.setFromAnsi("zzz"));
    ASSERT_TRUE(b.copyFrom(a));
    EXPECT_EQ(forms(b), "UW");
    EXPECT_EQ(units(b), u16(u"\u65E5\u672C"));
    EXPECT_STREQ(b.utf8Buffer().getString(), "\xE6\x97\xA5\xE6\x9C\xAC");

    ASSERT_TRUE(a.copyFrom(a));
    EXPECT_EQ(forms(a), "UW");
    EXPECT_EQ(units(a), u16(u"\u65E5\u672C"));
}

TEST(XString, GettersCacheTheFormsTheyProduce) {
    XString x;
    EXPECT_TRUE(x.setFromUtf8("h\xC3\xA9llo"));
    EXPECT_EQ(units(x), u16(u"h\u00E9llo"));
    EXPECT_EQ(forms(x), "UW");
    const uint16_t* first = x.getUtf16();
    EXPECT_EQ(x.getUtf16(), first);  // no second conversion

    const uint32_t* w32 = x.getUtf32();
    EXPECT_EQ(forms(x), "UV");
    std::u32string got;
    for (const uint32_t* p = w32; *p; ++p) got += static_cast<char32_t>(*p);
    EXPECT_EQ(got, U"h\u00E9llo");
    EXPECT_EQ(x.wideBuffer().getSize(), 6u * 4);

    StringBuffer& sb = x.getUtf8SbForWriting();
    EXPECT_EQ(forms(x), "U");
    EXPECT_TRUE(sb.append("!"));
    EXPECT_EQ(units(x), u16(u"h\u00E9llo!"));
    expectInvariants(x);
}

// Arbitrary UTF-16 through the UTF-8 form and back: lone surrogates survive, pairs become one
// four-byte sequence, a leading mark and U+0000 do not reach UTF-8.
TEST(XString, Utf16ThroughUtf8AndUtf32) {
    struct Case {
        const char* name;
        std::u16string in;
        std::u16string back;  // after UTF-8
        const char* utf8;
    };
    const Case cases[] = {
        {"pair", u"a\U0001F600b", u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
        {"lone high", std::u16string(u"x") + char16_t(0xD83D) + u"y", std::u16string(u"x") + char16_t(0xD83D) + u"y",
         "x\xED\xA0\xBDy"},
        {"lone low at end", std::u16string(u"x") + char16_t(0xDE00), std::u16string(u"x") + char16_t(0xDE00),
         "x\xED\xB8\x80"},
        {"low then high", std::u16string() + char16_t(0xDE00) + char16_t(0xD83D),
         std::u16string() + char16_t(0xDE00) + char16_t(0xD83D), "\xED\xB8\x80\xED\xA0\xBD"},
        // A leading U+FEFF is part of the text in the UTF-8 form too; setFromUtf8 of those
        // bytes takes their head for a mark, as it does for any bytes a caller supplies.
        {"mark first", u"\uFEFFab", u"ab", "\xEF\xBB\xBF" "ab"},
        {"mark inside", u"a\uFEFFb", u"a\uFEFFb", "a\xEF\xBB\xBF" "b"},
        {"zero unit", std::u16string(u"a\0b", 3), u"a", "a"},  // up to the first U+0000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XString x;
        ASSERT_TRUE(x.setFromUtf16Exact(u16(c.in).data(), static_cast<uint32_t>(c.in.size())));
        EXPECT_EQ(units(x), u16(c.in));  // the wide form is kept as given
        EXPECT_STREQ(x.getUtf8(), c.utf8);
        XString y;
        EXPECT_TRUE(y.setFromUtf8(x.getUtf8()));
        EXPECT_EQ(units(y), u16(c.back));
        expectInvariants(y);
    }

    // A pair as UTF-32 is its code point, and back.
    XString p;
    EXPECT_TRUE(p.setFromUtf16(u16z(u"\U0001F600").data()));
    const uint32_t* w = p.getUtf32();
    EXPECT_EQ(w[0], 0x1F600u);
    EXPECT_EQ(w[1], 0u);
    EXPECT_EQ(p.getNumChars(), 1);
    EXPECT_EQ(units(p), u16(u"\U0001F600"));
    EXPECT_EQ(p.getNumChars(), 2);

    // An illegal UTF-8 byte is skipped on the way to either wide encoding; the rest stays.
    XString bad;
    EXPECT_TRUE(bad.setFromUtf8("a\xFF" "b\xC3\xA9"));
    const uint32_t* b32 = bad.getUtf32();
    EXPECT_EQ(std::vector<uint32_t>(b32, b32 + 4), (std::vector<uint32_t>{'a', 'b', 0xE9, 0}));
    EXPECT_EQ(units(bad), u16(u"ab\u00E9"));

    // Random texts without zero units and without a leading mark survive UTF-8 exactly, and
    // UTF-32 too when they hold no lone surrogate.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::u16string s;
        int len = static_cast<int>(rng() % 40);
        bool lone = false;
        for (int i = 0; i < len; ++i) {
            uint32_t pick = rng() % 6;
            if (pick == 0) {
                s += char16_t(0xD800 + rng() % 0x800);  // any surrogate, paired or not by chance
                lone = true;
            } else if (pick == 1) {
                s += char16_t(0xD800 + rng() % 0x400);
                s += char16_t(0xDC00 + rng() % 0x400);
            } else {
                s += char16_t(1 + rng() % 0xD7FF);
            }
        }
        if (!s.empty() && (s[0] == 0xFEFF || s[0] == 0xFFFE)) s[0] = 'a';
        XString x;
        EXPECT_TRUE(x.setFromUtf16Exact(u16(s).data(), static_cast<uint32_t>(s.size())));
        XString y;
        EXPECT_TRUE(y.setFromUtf8(x.getUtf8()));
        ASSERT_EQ(units(y), u16(s)) << "round " << round;
        if (!lone) {
            XString z;
            EXPECT_TRUE(z.setFromUtf32(x.getUtf32()));
            ASSERT_EQ(units(z), u16(s)) << "round " << round;
        }
    }
}

// U+FFFE at the head of a text is a character once the text is stored (marks are dropped on
// the way in); reading the wide form must not take it for a byte-swap mark and scramble the rest.
TEST(XString, LeadingFffeCharacterIsNotReadAsASwappedMark) {
    // UTF-32 alone, then UTF-16 alone (a re-encode of the wide form), then the rest from it.
    XString a;
    EXPECT_TRUE(a.setFromUtf32(u32z(U"\uFFFEAb").data()));
    EXPECT_EQ(units(a), u16(u"\uFFFEAb"));
    ASSERT_FALSE(a.isUtf8Valid());
    EXPECT_STREQ(a.getUtf8(), "\xEF\xBF\xBE" "Ab");
    XString b;
    EXPECT_TRUE(b.setFromUtf16(u16z(u"\uFEFF\uFFFEAb").data()));  // the first mark goes, the second stays
    EXPECT_EQ(units(b), u16(u"\uFFFEAb"));
    const uint32_t* w = b.getUtf32();
    EXPECT_EQ(std::vector<uint32_t>(w, w + 4), (std::vector<uint32_t>{0xFFFE, 'A', 'b', 0}));
    EXPECT_STREQ(b.getUtf8(), "\xEF\xBF\xBE" "Ab");
    XString c;
    EXPECT_TRUE(c.setFromUtf8("\xEF\xBF\xBE" "Ab"));
    w = c.getUtf32();
    EXPECT_EQ(std::vector<uint32_t>(w, w + 4), (std::vector<uint32_t>{0xFFFE, 'A', 'b', 0}));
    expectInvariants(c);
}

TEST(XString, NumCharsCountsAnsiBytesOnlyWhileTheAnsiFormIsCurrent) {
    XString x;
    EXPECT_TRUE(x.setFromAnsi("abc"));
    EXPECT_EQ(x.getNumChars(), 3);
    EXPECT_TRUE(x.setFromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"));  // two characters, six bytes
    EXPECT_EQ(x.getNumChars(), 2);
    EXPECT_EQ(forms(x), "UW");  // counting produced the UTF-16 form
    EXPECT_EQ(x.getSizeUtf8(), 6u);
}

TEST(XString, AnsiFormUnderCodePage1252) {
    AnsiCodePageScope scope(1252);
    REQUIRE_ANSI_TABLE(1252, "A\xE9");

    XString x;
    EXPECT_TRUE(x.setFromUtf16(u16z(u"caf\u00E9").data()));
    EXPECT_STREQ(x.getAnsi(), "caf\xE9");
    EXPECT_TRUE(x.ensureAnsi());
    EXPECT_EQ(forms(x), "AW");
    EXPECT_EQ(x.getSizeAnsi(), 4u);

    // A character that 1252 lacks: the ANSI form is rebuilt on each request and never current.
    XString y;
    EXPECT_TRUE(y.setFromUtf8("a\xE6\x97\xA5" "b"));
    y.getAnsi();
    EXPECT_FALSE(y.ensureAnsi());
    EXPECT_EQ(forms(y), "U");
    EXPECT_EQ(y.getNumChars(), 3);  // still UTF-16 units

    // ANSI text appended to a string whose ANSI form is not current goes through UTF-8.
    XString z;
    EXPECT_TRUE(z.setFromUtf16(u16z(u"x").data()));
    ASSERT_TRUE(z.appendAnsi("\xE9"));
    EXPECT_EQ(forms(z), "U");
    EXPECT_STREQ(z.getUtf8(), "x\xC3\xA9");

    XString a;
    EXPECT_TRUE(a.setFromAnsi("\x80 \xE9"));
    EXPECT_STREQ(a.getUtf8(), "\xE2\x82\xAC \xC3\xA9");
    EXPECT_EQ(forms(a), "AU");
    EXPECT_EQ(units(a), u16(u"\u20AC \u00E9"));
}

TEST(XString, NumCharsChangesWhenADoubleByteAnsiFormBecomesCurrent) {
    AnsiCodePageScope scope(932);
    REQUIRE_ANSI_TABLE(932, "\x93\xfa");
    XString x;
    EXPECT_TRUE(x.setFromUtf16(u16z(u"\u65E5\u672C").data()));
    EXPECT_EQ(x.getNumChars(), 2);
    EXPECT_EQ(x.getSizeAnsi(), 4u);
    EXPECT_EQ(x.getNumChars(), 4);
}

TEST(XString, AppendFromCharsetByName) {
    struct Case {
        const char* charset;
        const char* text;
        const char* utf8;
        bool needsAnsiTable;
    };
    const Case cases[] = {
        {"UTF-8", "\xC3\xA9", "\xC3\xA9", false},
        {"  utf-8\r\n", "\xEF\xBB\xBF" "x", "x", false},
        {nullptr, "y", "y", false},
        {" \t", "z", "z", false},
        {"no-such-charset", "abc", "", false},
        {"AnSi", "\xE9", "\xC3\xA9", true},
        {"windows-1252", "\x80", "\xE2\x82\xAC", true},
        {"utf-16", "ab", "\xE6\x89\xA1", false},  // the bytes 61 62 are the one unit U+6261
    };
    AnsiCodePageScope scope(1252);
    bool table = ansiTableWorks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset ? c.charset : "(null)");
        if (c.needsAnsiTable && !table) continue;  // waits for the 1252 table
        bool byRegistry = c.charset && (std::strcmp(c.charset, "windows-1252") == 0 || std::strcmp(c.charset, "utf-16") == 0);
        if (byRegistry && !charsetKnown(c.charset)) continue;  // waits for the charset names
        XString x;
        EXPECT_TRUE(x.setFromUtf16(u16z(u"").data()));
        (void)x.appendFromCharset(c.text, c.charset);  // the rows check the text it leaves
        EXPECT_STREQ(x.getUtf8(), c.utf8);
        expectInvariants(x);
    }
}

namespace {

int g_allocsLeft = 0;
bool failWhenBudgetSpent(uint32_t) { return g_allocsLeft-- <= 0; }

// The UTF-16 text of each current form, each read through a fresh string.
std::vector<std::vector<uint16_t>> currentTexts(const XString& x) {
    std::vector<std::vector<uint16_t>> texts;
    if (x.isWideValid() && x.isWideUtf16()) {
        const DataBuffer& w = x.wideBuffer();
        std::vector<uint16_t> v((w.getSize() - 2) / 2);
        if (!v.empty()) std::memcpy(v.data(), w.getData(), v.size() * 2);
        texts.push_back(v);
    }
    if (x.isUtf8Valid()) {
        XString t;
        EXPECT_TRUE(t.setFromUtf8(x.utf8Buffer().getString()));
        texts.push_back(units(t));
    }
    if (x.isAnsiValid()) {
        XString t;
        EXPECT_TRUE(t.setFromAnsi(x.ansiBuffer().getString()));
        texts.push_back(units(t));
    }
    return texts;
}

}  // namespace

// Every allocation that an operation makes fails in turn: the operation may report failure,
// but the string keeps a current form, its wide form terminated and its current forms equal.
TEST(XString, RunningOutOfMemoryLeavesConsistentForms) {
    AnsiCodePageScope scope(1252);
    const std::string longUtf8 = std::string(120, 'b') + "\xC3\xA9 \r\n" + std::string(120, 'b');
    XString longWide;
    EXPECT_TRUE(longWide.setFromUtf8(longUtf8.c_str()));
    const std::vector<uint16_t> longUnits = units(longWide);
    std::vector<uint16_t> longUnitsZ = longUnits;
    longUnitsZ.push_back(0);

    struct Step {
        const char* name;
        std::function<void(XString&)> op;
    };
    const Step steps[] = {
        // Run under failing allocations: the rows check the state left, not the result.
        {"setFromUtf8", [&](XString& x) { (void)x.setFromUtf8(longUtf8.c_str()); }},
        {"setFromUtf16", [&](XString& x) { (void)x.setFromUtf16(longUnitsZ.data()); }},
        {"setFromUtf16Exact", [&](XString& x) { (void)x.setFromUtf16Exact(longUnits.data(), static_cast<uint32_t>(longUnits.size())); }},
        {"getUtf8", [](XString& x) { x.getUtf8(); }},
        {"getAnsi", [](XString& x) { x.getAnsi(); }},
        {"getUtf32 then getUtf16", [](XString& x) {
             x.getUtf32();
             x.getUtf16();
         }},
        {"appendUtf8", [&](XString& x) { (void)x.appendUtf8(longUtf8.c_str()); }},
        {"appendAnsi", [&](XString& x) { (void)x.appendAnsi(std::string(200, 'a').c_str()); }},
        {"appendUtf16N", [&](XString& x) { (void)x.appendUtf16N(longUnits.data(), static_cast<uint32_t>(longUnits.size())); }},
        {"appendX self", [](XString& x) { (void)x.appendX(x); }},
        {"copyFrom", [&](XString& x) { (void)x.copyFrom(longWide); }},
        {"replaceAllUtf8", [](XString& x) { x.replaceAllUtf8("b", "cc"); }},
        {"toCrlf", [](XString& x) { x.toCrlf(); }},
        {"trimInside", [](XString& x) { x.trimInside(); }},
        {"shortenChars", [](XString& x) { x.shortenChars(3); }},
        {"replaceAnsiChar", [](XString& x) { x.replaceAnsiChar('b', 'd'); }},
        {"indexOfUtf8", [](XString& x) { x.indexOfUtf8("\xC3\xA9"); }},
    };
    for (const Step& step : steps) {
        for (int budget = 0; budget < 8; ++budget) {
            SCOPED_TRACE(std::string(step.name) + " with " + std::to_string(budget) + " allocations");
            XString x;
            EXPECT_TRUE(x.setFromUtf16(longUnitsZ.data()));
            g_allocsLeft = budget;
            quidlex::setAllocFailHook(failWhenBudgetSpent);
            step.op(x);
            quidlex::setAllocFailHook(nullptr);
            expectInvariants(x);
            std::vector<std::vector<uint16_t>> texts = currentTexts(x);
            for (size_t i = 1; i < texts.size(); ++i) EXPECT_EQ(texts[i], texts[0]) << "current forms differ";
        }
    }
}

namespace {
int g_allocCount = 0;
int g_failAt = 0;
bool failOnlyTheNth(uint32_t) { return ++g_allocCount == g_failAt; }
}  // namespace

// Producing a form converts, and a conversion that runs out of memory returns the part it
// got to. When one allocation fails (and the later ones succeed again), the cut-off text must
// not become a form: whatever the getter returned, the string still holds its whole text.
TEST(XString, AFormCutShortByMemoryIsNotKept) {
    AnsiCodePageScope scope(1252);
    const std::string text = std::string(120, 'b') + "\xC3\xA9 \r\n" + std::string(120, 'b');
    struct Producer {
        const char* name;
        bool fromUtf8;  // else the string starts from its UTF-16 form
        std::function<void(XString&)> op;
    };
    const Producer producers[] = {
        {"getUtf8", false, [](XString& x) { x.getUtf8(); }},
        {"getAnsi", false, [](XString& x) { x.getAnsi(); }},
        {"getUtf32", false, [](XString& x) { x.getUtf32(); }},
        {"getUtf16", true, [](XString& x) { x.getUtf16(); }},
        {"getUtf32 from UTF-8", true, [](XString& x) { x.getUtf32(); }},
        {"getAnsi from UTF-8", true, [](XString& x) { x.getAnsi(); }},
    };
    for (const Producer& p : producers) {
        for (int k = 1; k <= 6; ++k) {
            SCOPED_TRACE(std::string(p.name) + ", allocation " + std::to_string(k) + " fails");
            XString source;
            EXPECT_TRUE(source.setFromUtf8(text.c_str()));
            XString x;
            if (p.fromUtf8) {
                EXPECT_TRUE(x.setFromUtf8(text.c_str()));
            } else {
                EXPECT_TRUE(x.setFromUtf16(source.getUtf16()));
            }
            g_allocCount = 0;
            g_failAt = k;
            quidlex::setAllocFailHook(failOnlyTheNth);
            p.op(x);
            quidlex::setAllocFailHook(nullptr);
            expectInvariants(x);
            for (const std::vector<uint16_t>& t : currentTexts(x)) EXPECT_EQ(t, units(source));
        }
    }
}
