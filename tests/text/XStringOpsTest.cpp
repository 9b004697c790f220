// XString text operations: each case runs on the same text set as ANSI, as UTF-8 and as
// UTF-16, and checks the result, the text afterwards and which forms are current.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/XString.h"
#include "text/XStringTestForms.h"

using quidlex::DataBuffer;
using quidlex::XString;

namespace {

// The values index kStartNames and the form tables in expectedForms, so the order here must match
// the order of the entries there.
enum Start { kAnsi, kUtf8, kUtf16 };
const char* const kStartNames[] = {"ansi", "utf8", "utf16"};

// How an operation treats the forms.
enum Kind {
    kWhitespace,  // runs on ANSI when that alone is current, else on UTF-8
    kReplace,     // runs on UTF-8; a change leaves UTF-8 alone current
    kTest8,       // reads UTF-8
    kWide,        // reads or cuts UTF-16
    kAnsiRead,    // reads the ANSI form
    kAnsiEdit,    // edits ANSI when current, else UTF-16
};

// Predicts what forms() returns after an operation: A, U and W stand for a current ANSI, UTF-8 and
// UTF-16 form. Reading adds the form that is needed to the one that was set, while a change
// usually leaves the edited form alone. For kReplace on a text set as ANSI, that is "AU" when
// nothing was replaced and "U" when something was.
std::string expectedForms(Kind kind, Start start, bool changed, bool emptied) {
    static const char* const produced8[] = {"AU", "U", "UW"};
    static const char* const producedW[] = {"AW", "UW", "W"};
    static const char* const producedA[] = {"A", "AU", "AW"};
    static const char* const alone[] = {"A", "U", "W"};
    switch (kind) {
        case kWhitespace:
            // The operation runs directly on the ANSI bytes, so no UTF-8 form appears, whether or
            // not the text changes.
            if (start == kAnsi) return "A";
            return changed ? "U" : produced8[start];
        case kReplace: return changed ? "U" : produced8[start];
        case kTest8: return produced8[start];
        // Cutting everything away ends in "AU" from each start. Emptied has to be tested before
        // changed, because "abc" cut down to "" counts as both.
        case kWide: return emptied ? "AU" : (changed ? "W" : producedW[start]);
        case kAnsiRead: return producedA[start];
        // Whether the text changed plays no part here: a text set as UTF-8 ends as "W" even when
        // the character to remove is absent.
        case kAnsiEdit: return start == kAnsi ? "A" : "W";
    }
    return alone[start];
}

// Converts two bytes from code page 1252 to 1200, which is little-endian UTF-16, and expects two
// units, hence 4 bytes. The size is looked at only after the conversion has succeeded.
bool ansiTableWorks() {
    quidlex::EncodingConvert conv;
    quidlex::LogNull log;
    DataBuffer out;
    return conv.EncConvert(1252, 1200, reinterpret_cast<const uint8_t*>("A\xE9"), 2, out, log) && out.getSize() == 4;
}

// The text as UTF-8, read from a copy so that the forms of x stay as they are.
std::string textOf(const XString& x) {
    XString copy;
    EXPECT_TRUE(copy.copyFrom(x));
    return copy.getUtf8();
}

// Gives x the text in the one form that start names. The conversions are made in src, because
// converting inside x would leave a second form current and upset the forms that expectedForms
// predicts. On false, runCases goes on to the next start.
bool setIn(XString& x, Start start, const char* utf8) {
    XString src;
    EXPECT_TRUE(src.setFromUtf8(utf8));
    switch (start) {
        case kAnsi:
            if (!src.ensureAnsi()) return false;  // not representable in the ANSI code page
            EXPECT_TRUE(x.setFromAnsi(src.getAnsi()));
            return true;
        case kUtf8: return x.setFromUtf8(utf8);
        case kUtf16: return x.setFromUtf16(src.getUtf16());
    }
    return false;
}

// At least one form must be current, or there would be no text to read, and a current wide form
// must end in a zero unit of two bytes. The size is asserted first because the index getSize() - 2
// needs at least two bytes. A failed ASSERT returns from this helper only, so runCases still
// compares the text.
void expectInvariants(XString& x) {
    ASSERT_TRUE(x.isAnsiValid() || x.isUtf8Valid() || x.isWideValid());
    if (x.isWideValid()) {
        const DataBuffer& w = x.wideBuffer();
        ASSERT_GE(w.getSize(), 2u);
        EXPECT_EQ(w.getData()[w.getSize() - 1], 0);
        EXPECT_EQ(w.getData()[w.getSize() - 2], 0);
    }
}

// The result is a long so that counts, positions, truth values and character codes can share one
// column. formsAfter stands last and has a default so that rows can leave it out.
struct Case {
    const char* name;
    Kind kind;
    const char* text;  // UTF-8
    std::function<long(XString&)> op;
    long result;                       // LONG_MIN: not checked
    const char* expect;                // the text afterwards
    const char* formsAfter = nullptr;  // "=": as set; otherwise computed from the kind
};

constexpr long kAny = LONG_MIN;

// The expression must call the string x, after the lambda's parameter. Nothing is captured, so it
// can use literals but not local variables of the test.
#define OP(expr) [](XString& x) -> long { return static_cast<long>(expr); }
// For operations whose return value is of no interest: the lambda yields a fixed 0, which the rows
// then name as their result.
#define VOID_OP(expr) [](XString& x) -> long { expr; return 0; }

// Runs each row from up to three starts, with a fresh string each time so that no form carries
// over. The forms are compared right after the operation, ahead of the checks that read the text.
void runCases(const std::vector<Case>& cases) {
    // Must come before the first conversion, because the code page decides which texts setIn can
    // express as ANSI and which bytes they get.
    quidlex::platform::setAnsiCodePage(1252);
    bool ansi = ansiTableWorks();
    for (const Case& c : cases) {
        for (Start start : {kAnsi, kUtf8, kUtf16}) {
            SCOPED_TRACE(std::string(c.name) + " from " + kStartNames[start]);
            if (start == kAnsi && !ansi) continue;  // waits for the 1252 table
            XString x;
            // U+65E5, for example, has no byte in 1252, so its rows run from UTF-8 and UTF-16 but
            // not from ANSI.
            if (!setIn(x, start, c.text)) continue;
            std::string before = forms(x);
            long r = c.op(x);
            if (c.result != kAny) {
                EXPECT_EQ(r, c.result);
            }
            // A row's own formsAfter wins over the computed forms. Otherwise the row's two texts
            // decide: "banana" to "bnn" is changed, and "abc" to "" is changed and emptied.
            std::string expected =
                c.formsAfter ? (std::strcmp(c.formsAfter, "=") == 0 ? before : std::string(c.formsAfter))
                             : expectedForms(c.kind, start, std::strcmp(c.text, c.expect) != 0, *c.expect == 0);
            EXPECT_EQ(forms(x), expected);
            expectInvariants(x);
            EXPECT_EQ(textOf(x), c.expect);
        }
    }
}

}  // namespace

// trim() takes only spaces and tabs from the ends, trim2() takes line breaks too, and trimInside()
// turns each run of whitespace into one space, at the ends as well. toCrlf() drops a lone CR, so
// "a\rb\n" becomes "ab\r\n", whereas toLf() keeps it and changes only the pair. Where the text
// changes, the return value is left open; where the rows check it, nothing was to be done and it
// must be 0.
TEST(XStringOps, WhitespaceAndLineEndings) {
    runCases({
        {"trim", kWhitespace, " \tab c\t ", OP(x.trim()), kAny, "ab c"},
        {"trim keeps CR", kWhitespace, "\r a ", OP(x.trim()), kAny, "\r a"},
        {"trim nothing", kWhitespace, "a b", OP(x.trim()), 0, "a b"},
        {"trim all", kWhitespace, " \t \t", OP(x.trim()), kAny, ""},
        {"trim2", kWhitespace, "\r\n x \r\n", OP(x.trim2()), kAny, "x"},
        {"trim2 keeps inner", kWhitespace, "\n\xC3\xA9 \r\n \xC3\xA9\t", OP(x.trim2()), kAny, "\xC3\xA9 \r\n \xC3\xA9"},
        {"trimInside", kWhitespace, " a \t\r\n b ", OP(x.trimInside()), kAny, " a b "},
        {"trimInside without removing", kWhitespace, "a\rb\tc", OP(x.trimInside()), kAny, "a b c"},
        {"toCrlf", kWhitespace, "a\rb\n", OP(x.toCrlf()), kAny, "ab\r\n"},
        {"toCrlf lines", kWhitespace, "1\n2\n\n", OP(x.toCrlf()), kAny, "1\r\n2\r\n\r\n"},
        {"toLf", kWhitespace, "a\r\nb\r", OP(x.toLf()), kAny, "a\nb\r"},
        {"toLf nothing", kWhitespace, "a\nb", OP(x.toLf()), 0, "a\nb"},
    });
}

// The search goes on behind each match in the old text, so "aaaa" with "aa" to "a" gives "aa" and
// a count of 2, not a single "a". A null replacement deletes like an empty one. An empty or null
// search text returns 0 before any conversion, hence "=", while a search that merely finds nothing
// has already produced the UTF-8 form.
TEST(XStringOps, Replace) {
    runCases({
        {"all", kReplace, "aaaa", OP(x.replaceAllUtf8("aa", "a")), 2, "aa"},
        {"all never searches the replacement", kReplace, "aaa", OP(x.replaceAllUtf8("a", "aa")), 3, "aaaaaa"},
        {"all deletes", kReplace, "banana", OP(x.replaceAllUtf8("a", "")), 3, "bnn"},
        {"all null replacement deletes", kReplace, "banana", OP(x.replaceAllUtf8("an", nullptr)), 2, "ba"},
        {"all case-sensitive", kReplace, "Abc", OP(x.replaceAllUtf8("a", "x")), 0, "Abc"},
        {"all empty find", kReplace, "abc", OP(x.replaceAllUtf8("", "x")), 0, "abc", "="},
        {"all null find", kReplace, "abc", OP(x.replaceAllUtf8(nullptr, "x")), 0, "abc", "="},
        {"all non-ASCII", kReplace, "h\xC3\xA9h\xC3\xA9", OP(x.replaceAllUtf8("\xC3\xA9", "e")), 2, "hehe"},
        {"first", kReplace, "abab", OP(x.replaceFirstUtf8("b", "XY")), 1, "aXYab"},
        {"first empty find", kReplace, "abc", OP(x.replaceFirstUtf8("", "x")), 0, "abc", "="},
        {"first absent", kReplace, "abc", OP(x.replaceFirstUtf8("d", "x")), 0, "abc"},
        {"last", kReplace, "abab", OP(x.replaceLastUtf8("b", "XY")), 1, "abaXY"},
        {"last deletes", kReplace, "abab", OP(x.replaceLastUtf8("ab", nullptr)), 1, "ab"},
    });
}

// An empty argument is contained in, begins and ends the text, a null one is not contained, and
// both answers come without a conversion. indexOfUtf8() differs: an empty argument gives 0 but
// still produces the wide form, and only null returns early with -1. A leading byte order mark in
// the argument is ignored. Positions count UTF-16 units: in the row with the emoji, h is unit 0,
// the emoji takes units 1 and 2, and the match is at 3.
TEST(XStringOps, SearchesAndTests) {
    runCases({
        {"contains", kTest8, "abc", OP(x.containsUtf8("bc")), 1, "abc"},
        {"contains empty", kTest8, "abc", OP(x.containsUtf8("")), 1, "abc", "="},
        {"contains null", kTest8, "abc", OP(x.containsUtf8(nullptr)), 0, "abc", "="},
        {"contains after a mark", kTest8, "abc", OP(x.containsUtf8("\xEF\xBB\xBF" "bc")), 1, "abc"},
        {"contains case", kTest8, "abc", OP(x.containsUtf8("C")), 0, "abc"},
        {"begins", kTest8, "abc", OP(x.beginsWithUtf8("ab", false)), 1, "abc"},
        {"begins case", kTest8, "abc", OP(x.beginsWithUtf8("A", false)), 0, "abc"},
        {"begins no case", kTest8, "abc", OP(x.beginsWithUtf8("AB", true)), 1, "abc"},
        {"begins empty", kTest8, "abc", OP(x.beginsWithUtf8("", false)), 1, "abc", "="},
        {"begins longer", kTest8, "ab", OP(x.beginsWithUtf8("abc", false)), 0, "ab"},
        {"ends", kTest8, "abc", OP(x.endsWithUtf8("bc")), 1, "abc"},
        {"ends empty", kTest8, "abc", OP(x.endsWithUtf8("")), 1, "abc", "="},
        {"ends not", kTest8, "abc", OP(x.endsWithUtf8("b")), 0, "abc"},
        {"ends case", kTest8, "abc", OP(x.endsWithUtf8("BC")), 0, "abc"},
        {"index", kWide, "abcabc", OP(x.indexOfUtf8("c")), 2, "abcabc"},
        {"index absent", kWide, "abcabc", OP(x.indexOfUtf8("x")), -1, "abcabc"},
        {"index empty", kWide, "abc", OP(x.indexOfUtf8("")), 0, "abc"},
        {"index null", kWide, "abc", OP(x.indexOfUtf8(nullptr)), -1, "abc", "="},
        {"index after a mark", kWide, "abc", OP(x.indexOfUtf8("\xEF\xBB\xBF" "bc")), 1, "abc"},
        {"index in units", kWide, "h\xF0\x9F\x98\x80\xC3\xA9", OP(x.indexOfUtf8("\xC3\xA9")), 3,
         "h\xF0\x9F\x98\x80\xC3\xA9"},
        {"index longer than text", kWide, "ab", OP(x.indexOfUtf8("abc")), -1, "ab"},
    });
}

// The pattern must cover the whole text, so "ab" does not match "abc", and a star may stand for
// nothing. Literal parts cannot share characters: "ab*ab" matches "abab" but not "ab". Without
// case sensitivity only ASCII letters fold, so T matches t while the two cases of e-acute stay
// different.
TEST(XStringOps, WildcardMatch) {
    struct M {
        const char* text;
        const char* pattern;
        bool caseSensitive;
        long match;
    };
    const M table[] = {
        {"abc", "a*c", false, 1},   {"abc", "*", false, 1},     {"abc", "a**", false, 1},
        {"abc", "*C", false, 1},    {"abc", "*C", true, 0},     {"abc", "a*d", false, 0},
        {"", "", false, 1},         {"", "**", false, 1},       {"", "a*", false, 0},
        {"abc", "", false, 0},      {"abc", "abc", true, 1},    {"abc", "ab", true, 0},
        {"abcabc", "*b*b*", true, 1}, {"ab", "ab*ab", true, 0}, {"abab", "ab*ab", true, 1},
        {"aXbXc", "a*X*c", true, 1}, {"abc", "\xEF\xBB\xBF" "a*", true, 1},
        {"\xC3\xA9t\xC3\xA9", "*T\xC3\xA9", false, 1}, {"\xC3\xA9t\xC3\xA9", "\xC3\x89*", false, 0},
    };
    std::vector<Case> cases;
    for (const M& m : table) {
        // OP captures nothing, so the lambda is written out here and takes its own copy of the
        // row. An empty text must keep its forms as set, whatever the pattern.
        cases.push_back({m.pattern, kTest8, m.text, [m](XString& x) -> long { return x.matchesUtf8(m.pattern, m.caseSensitive); },
                         m.match, m.text, *m.text ? nullptr : "="});
    }
    runCases(cases);
}

// The operations fold differently. equalsUtf8NoCase() also pairs accented Latin, Greek and
// Cyrillic letters, while containsUtf8NoCase() folds ASCII only and, despite its name, is expected
// to leave the ANSI form current. An empty argument is not found by either of the NoCase contains
// calls, unlike with containsUtf8(). A text that has no ANSI form equals nothing there, not even
// "", and keeps its forms.
TEST(XStringOps, EqualsAndContainsIgnoringCase) {
    runCases({
        {"equals ascii", kTest8, "abc", OP(x.equalsUtf8NoCase("ABC")), 1, "abc"},
        {"equals shorter", kTest8, "abc", OP(x.equalsUtf8NoCase("ab")), 0, "abc"},
        {"equals longer", kTest8, "ab", OP(x.equalsUtf8NoCase("abc")), 0, "ab"},
        {"equals mark", kTest8, "abc", OP(x.equalsUtf8NoCase("\xEF\xBB\xBF" "aBc")), 1, "abc"},
        {"equals null", kTest8, "abc", OP(x.equalsUtf8NoCase(nullptr)), 0, "abc", "="},
        {"equals latin", kTest8, "\xC3\x89t\xC3\xA9", OP(x.equalsUtf8NoCase("\xC3\xA9T\xC3\x89")), 1, "\xC3\x89t\xC3\xA9"},
        {"equals other letter", kTest8, "\xC3\xA9", OP(x.equalsUtf8NoCase("\xC3\xA8")), 0, "\xC3\xA9"},
        {"equals ascii against non-ascii", kTest8, "a", OP(x.equalsUtf8NoCase("\xC3\xA1")), 0, "a"},
        {"equals greek", kTest8, "\xCE\xA9mega", OP(x.equalsUtf8NoCase("\xCF\x89MEGA")), 1, "\xCE\xA9mega"},
        {"equals cyrillic", kTest8, "\xD0\x9F\xD1\x80\xD0\xB8", OP(x.equalsUtf8NoCase("\xD0\xBF\xD0\xA0\xD0\x98")), 1,
         "\xD0\x9F\xD1\x80\xD0\xB8"},
        // Characters outside the Basic Multilingual Plane compare by their code point.
        {"equals emoji", kTest8, "\xF0\x9F\x98\x80", OP(x.equalsUtf8NoCase("\xF0\x9F\x98\x80")), 1, "\xF0\x9F\x98\x80"},
        {"equals other emoji", kTest8, "\xF0\x9F\x98\x80", OP(x.equalsUtf8NoCase("\xF0\x9F\x98\x81")), 0,
         "\xF0\x9F\x98\x80"},
        {"ansi equals", kAnsiRead, "ABC", OP(x.equalsAnsiNoCase("abc")), 1, "ABC"},
        {"ansi equals not", kAnsiRead, "abc", OP(x.equalsAnsiNoCase("abd")), 0, "abc"},
        {"ansi equals non-ascii", kAnsiRead, "caf\xC3\xA9", OP(x.equalsAnsiNoCase("CAF\xE9")), 1, "caf\xC3\xA9"},
        {"ansi equals unconvertible", kAnsiRead, "\xE6\x97\xA5", OP(x.equalsAnsiNoCase("")), 0, "\xE6\x97\xA5",
         "="},
        {"ansi contains", kAnsiRead, "Hello", OP(x.containsAnsiNoCase("LL")), 1, "Hello"},
        {"ansi contains empty", kAnsiRead, "Hello", OP(x.containsAnsiNoCase("")), 0, "Hello", "="},
        {"ansi contains absent", kAnsiRead, "Hello", OP(x.containsAnsiNoCase("x")), 0, "Hello"},
        {"utf8 contains folded", kAnsiRead, "CAF\xC3\x89", OP(x.containsUtf8NoCase("af\xC3\x89")), 1, "CAF\xC3\x89"},
        {"utf8 contains only ascii folded", kAnsiRead, "Caf\xC3\xA9", OP(x.containsUtf8NoCase("F\xC3\x89")), 0,
         "Caf\xC3\xA9"},
        {"utf8 contains empty", kAnsiRead, "abc", OP(x.containsUtf8NoCase("")), 0, "abc", "="},
    });
}

// Cutting more units than there are empties the text, and a negative count returns before any
// conversion, but a count of 0 still produces the wide form. An index outside the text reads as 0,
// and bytes above 0x7F come back positive, as 0xE9 does for e-acute.
TEST(XStringOps, ShortenAndAnsiCharacters) {
    // Removing and replacing use only the low byte of their arguments: 0x161 becomes 0x61, the
    // letter a, and -145 becomes 111, the letter o. 0x100 therefore counts as zero, and a zero on
    // either side leaves text and forms untouched. Byte 0x80 is the euro sign in 1252, so the edit
    // on UTF-16 has to map the byte to its character first.
    runCases({
        {"shorten 1", kWide, "abc", VOID_OP(x.shortenChars(1)), 0, "ab"},
        {"shorten all", kWide, "abc", VOID_OP(x.shortenChars(3)), 0, ""},
        {"shorten past", kWide, "abc", VOID_OP(x.shortenChars(5)), 0, ""},
        {"shorten huge", kWide, "abc", VOID_OP(x.shortenChars(INT_MAX)), 0, ""},
        {"shorten 0", kWide, "abc", VOID_OP(x.shortenChars(0)), 0, "abc"},
        {"shorten negative", kWide, "abc", VOID_OP(x.shortenChars(-1)), 0, "abc", "="},
        {"shorten most negative", kWide, "abc", VOID_OP(x.shortenChars(INT_MIN)), 0, "abc", "="},
        {"shorten non-ascii", kWide, "a\xC3\xA9\xE6\x97\xA5", VOID_OP(x.shortenChars(1)), 0, "a\xC3\xA9"},
        {"char at", kAnsiRead, "abc", OP(x.ansiCharAt(2)), 'c', "abc"},
        {"char at end", kAnsiRead, "abc", OP(x.ansiCharAt(3)), 0, "abc"},
        {"char at past", kAnsiRead, "abc", OP(x.ansiCharAt(5)), 0, "abc"},
        {"char at huge", kAnsiRead, "abc", OP(x.ansiCharAt(INT_MAX)), 0, "abc"},
        {"char at negative", kAnsiRead, "abc", OP(x.ansiCharAt(-1)), 0, "abc"},
        {"char at most negative", kAnsiRead, "abc", OP(x.ansiCharAt(INT_MIN)), 0, "abc"},
        {"char at e-acute", kAnsiRead, "\xC3\xA9", OP(x.ansiCharAt(0)), 0xE9, "\xC3\xA9"},
        {"char at empty", kAnsiRead, "", OP(x.ansiCharAt(0)), 0, "", "AU"},
        {"remove", kAnsiEdit, "banana", VOID_OP(x.removeAnsiChar(97)), 0, "bnn"},
        {"remove low byte", kAnsiEdit, "banana", VOID_OP(x.removeAnsiChar(0x161)), 0, "bnn"},
        {"remove absent", kAnsiEdit, "banana", VOID_OP(x.removeAnsiChar('x')), 0, "banana"},
        {"remove zero", kAnsiEdit, "banana", VOID_OP(x.removeAnsiChar(0x100)), 0, "banana", "="},
        {"remove e-acute", kAnsiEdit, "caf\xC3\xA9s", VOID_OP(x.removeAnsiChar(0xE9)), 0, "cafs"},
        {"replace", kAnsiEdit, "banana", VOID_OP(x.replaceAnsiChar(97, 111)), 0, "bonono"},
        {"replace low bytes", kAnsiEdit, "banana", VOID_OP(x.replaceAnsiChar(0x161, -145)), 0, "bonono"},
        {"replace by zero", kAnsiEdit, "banana", VOID_OP(x.replaceAnsiChar(97, 0)), 0, "banana", "="},
        {"replace euro", kAnsiEdit, "a\xE2\x82\xAC", VOID_OP(x.replaceAnsiChar(0x80, 'E')), 0, "aE"},
        {"replace into e-acute", kAnsiEdit, "cafe", VOID_OP(x.replaceAnsiChar('e', 0xE9)), 0, "caf\xC3\xA9"},
    });
}

// Shortening cuts units, so it can split a surrogate pair; the high half that is left
// survives the UTF-8 form as its three-byte form.
TEST(XStringOps, ShortenCutsUnits) {
    XString x;
    EXPECT_TRUE(x.setFromUtf8("a\xF0\x9F\x98\x80"));
    // One unit for the letter and two for the emoji, the surrogates 0xD83D and 0xDE00.
    EXPECT_EQ(x.getNumChars(), 3);
    x.shortenChars(1);
    // 0xD83D is left over, and its 16 bits split into 4, 6 and 6 give the bytes ED A0 BD.
    EXPECT_STREQ(x.getUtf8(), "a\xED\xA0\xBD");
    EXPECT_EQ(x.getNumChars(), 2);
}

// The whitespace operations work on the 8-bit forms, which hold a text with a U+0000 only up
// to it: they see "x" here and change nothing, so the wide form keeps the whole text; one that
// changes the part they see leaves that part alone current.
TEST(XStringOps, WhitespaceOperationOnATextWithANul) {
    const uint32_t units[] = {'x', 0, 'y', ' '};
    XString x;
    // The length is passed explicitly, so the zero in the middle is stored like any other
    // character.
    ASSERT_TRUE(x.appendUtf32N(units, 4));
    // The trailing space lies behind the zero, out of reach of the trim.
    EXPECT_EQ(x.trim(), 0u);
    EXPECT_EQ(forms(x), "V");
    EXPECT_EQ(x.getNumChars(), 4);
    const uint32_t spaced[] = {' ', 'x', 0, 'y'};
    XString y;
    ASSERT_TRUE(y.appendUtf32N(spaced, 4));
    // This time the space stands before the zero and is removed. Since UTF-8 alone is current
    // afterwards, the y behind the zero is gone.
    EXPECT_NE(y.trim(), 0u);
    EXPECT_EQ(forms(y), "U");
    EXPECT_STREQ(y.getUtf8(), "x");
}

// Arguments that point into the string's own buffers.
TEST(XStringOps, ArgumentsInsideTheString) {
    XString x;
    EXPECT_TRUE(x.setFromUtf8("xabc"));
    // The search text is "abc" and the replacement "c", both tails of the buffer being edited, so
    // neither may be read after that buffer has been overwritten or released.
    EXPECT_EQ(x.replaceAllUtf8(x.getUtf8() + 1, x.getUtf8() + 3), 1u);
    EXPECT_STREQ(x.getUtf8(), "xc");

    XString y;
    EXPECT_TRUE(y.setFromUtf8("xy"));
    // Appending can move the buffer the argument points into, so the old bytes must stay readable
    // until they are copied.
    ASSERT_TRUE(y.appendUtf8(y.getUtf8()));
    EXPECT_STREQ(y.getUtf8(), "xyxy");
    // Source and destination are the same text shifted by one unit: "xyxy" without its first unit
    // is "yxy".
    ASSERT_TRUE(y.setFromUtf16(y.getUtf16() + 1));
    EXPECT_STREQ(y.getUtf8(), "yxy");
    uint32_t n = 0;
    // n becomes 3, and u stays a pointer into y while y itself grows.
    const uint16_t* u = y.getUtf16WithCount(n);
    ASSERT_TRUE(y.appendUtf16N(u, n));
    EXPECT_STREQ(y.getUtf8(), "yxyyxy");
    // Takes units 2 and 3 of "yxyyxy", which are both y. The explicit count matters because no
    // terminator follows them.
    ASSERT_TRUE(y.setFromUtf16Exact(y.getUtf16() + 2, 2));
    EXPECT_STREQ(y.getUtf8(), "yy");
}
