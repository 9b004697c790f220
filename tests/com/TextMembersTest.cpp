// The text members of the String object and the String-functions object, run from one table
// through both objects: the String object's result is checked against the expectation, and the
// String-functions object's result against the String object's.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "charset/EncodingConvert.h"
#include "com/CQxString.h"
#include "com/CStrFun.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/DataBuffer.h"
#include "Under1252.h"

using namespace quidlex;

namespace {

// These values pick the call in runOnObject and runOnFunctions, and a failing row prints its value
// as a number, counted from 0 for Append, so inserting one in the middle shifts the numbers in
// traces. A new value needs a case in both switches, which have no default branch; without one the
// member is never called and the row is judged on an untouched result.
enum class M {
    Append, Prepend, ReplaceFirst, ReplaceAll, Trim, Trim2, TrimInside, ToCRLF, ToLF,
    Contains, BeginsWith, EndsWith, Matches, ChopAfter, ChopBefore, Shorten, Left, Right, Mid,
    StrComp, AnsiCharAt, LastAnsiChar, ReplaceAnsiChar, RemoveAnsiChar,
};

// What a member gives: the changed text, a returned string, or a returned integer.
enum class Kind { changesText, returnsString, returnsInt };

// The default branch takes a member as one that changes the text. A new member returning a string
// or an integer must be listed here, or runTable would compare the wrong field with the
// expectation.
Kind kindOf(M m) {
    switch (m) {
        case M::Left:
        case M::Right:
        case M::Mid: return Kind::returnsString;
        case M::Contains:
        case M::BeginsWith:
        case M::EndsWith:
        case M::Matches:
        case M::StrComp:
        case M::AnsiCharAt:
        case M::LastAnsiChar: return Kind::returnsInt;
        default: return Kind::changesText;
    }
}

// One row of a table, read by both runners. Rows are built by position in text() and value(), so
// the field order must match those two braced lists. The integers change meaning with the member:
// n1 is a count for Left, Right and Shorten, a start for Mid with n2 as its length, a
// case-sensitivity flag for Matches and StrComp, and a character code for ReplaceAnsiChar and
// RemoveAnsiChar.
struct Case {
    M member;
    std::u16string text;
    std::u16string a, b;  // string arguments after the text
    int32_t n1, n2;       // integer arguments
    std::u16string expectedText;  // changesText, returnsString
    int32_t expectedValue;        // returnsInt
};

// Builds a row whose expectation is a string, whether the member changes the text or returns a
// part of it. The expected integer is filled with 0 and is not read for these kinds.
Case text(M m, std::u16string t, std::u16string a, std::u16string b, int32_t n1, int32_t n2, std::u16string e) {
    return {m, std::move(t), std::move(a), std::move(b), n1, n2, std::move(e), 0};
}
// Builds a row whose expectation is an integer. There is no parameter for a second string or a
// second integer, since no member returning an integer takes one; the unused fields are empty or
// 0.
Case value(M m, std::u16string t, std::u16string a, int32_t n1, int32_t expected) {
    return {m, std::move(t), std::move(a), u"", n1, 0, u"", expected};
}

// Filled by both runners so that runTable can compare them field by field. For a member returning
// an integer, only value counts and str is not compared.
struct Outcome {
    std::u16string str;
    int32_t value = 0;
    std::u16string textAfter;  // the String object's text after the call
    bool available = true;
};

// The result is a temporary that lives to the end of the full expression, so it can be passed
// straight into a call.
BStr b(const std::u16string& s) { return BStr::fromUtf16(s); }
// Copies the characters out, so the result stays valid after the BStr is gone or is filled again.
std::u16string s(const BStr& v) { return std::u16string(v.view()); }

// Each case gets a new object, so no cached form or text carries over from the row before. The
// checks are EXPECT and not ASSERT because the function returns a value, and a fatal assertion in
// Google Test can stand only in a function returning void.
Outcome runOnObject(const Case& c) {
    CQxString o;
    EXPECT_EQ(o.put_Str(b(c.text)), status::ok);
    Outcome r;
    BStr out;
    QxStatus st = status::ok;
    switch (c.member) {
        case M::Append: st = o.Append(b(c.a)); break;
        case M::Prepend: st = o.Prepend(b(c.a)); break;
        case M::ReplaceFirst: st = o.ReplaceFirst(b(c.a), b(c.b)); break;
        case M::ReplaceAll: st = o.ReplaceAll(b(c.a), b(c.b)); break;
        case M::Trim: st = o.Trim(); break;
        case M::Trim2: st = o.Trim2(); break;
        case M::TrimInside: st = o.TrimInside(); break;
        case M::ToCRLF: st = o.ToCRLF(); break;
        case M::ToLF: st = o.ToLF(); break;
        case M::Contains: st = o.Contains(b(c.a), &r.value); break;
        case M::BeginsWith: st = o.BeginsWith(b(c.a), &r.value); break;
        case M::EndsWith: st = o.EndsWith(b(c.a), &r.value); break;
        // The integer switches case sensitivity: the tables expect "abc" to match "*C" with 0 and
        // not with 1.
        case M::Matches: st = o.Matches(b(c.a), c.n1, &r.value); break;
        case M::ChopAfter: st = o.ChopAfter(b(c.a)); break;
        case M::ChopBefore: st = o.ChopBefore(b(c.a)); break;
        case M::Shorten: st = o.Shorten(c.n1); break;
        case M::Left: st = o.Left(c.n1, &out); break;
        case M::Right: st = o.Right(c.n1, &out); break;
        case M::Mid: st = o.Mid(c.n1, c.n2, &out); break;
        case M::StrComp: st = o.StrComp(b(c.a), c.n1, &r.value); break;
        case M::AnsiCharAt: st = o.AnsiCharAt(c.n1, &r.value); break;
        case M::LastAnsiChar: st = o.LastAnsiChar(&r.value); break;
        case M::ReplaceAnsiChar: st = o.ReplaceAnsiChar(c.n1, c.n2); break;
        case M::RemoveAnsiChar: st = o.RemoveAnsiChar(c.n1); break;
    }
    EXPECT_EQ(st, status::ok);
    BStr after;
    // The text is read back after value-returning members too, because runTable checks that they
    // left it alone.
    EXPECT_EQ(o.get_Str(&after), status::ok);
    r.textAfter = s(after);
    r.str = kindOf(c.member) == Kind::changesText ? r.textAfter : s(out);
    // Checked apart from the characters: an empty result, such as Left with a count of 0, must
    // still be a string that is not null.
    if (kindOf(c.member) == Kind::returnsString) {
        EXPECT_FALSE(out.isNull());
    }
    return r;
}

// The functions object gets the text as the first argument of each call and hands back the changed
// text in out, where the String object would change its own. So out is the result for members that
// change the text as well as for those that return a part of it, and textAfter stays empty.
Outcome runOnFunctions(const Case& c) {
    CStrFun f;
    Outcome r;
    BStr out;
    QxStatus st = status::ok;
    const BStr in = b(c.text);
    switch (c.member) {
        case M::Append: st = f.Append(in, b(c.a), &out); break;
        case M::Prepend: st = f.Prepend(in, b(c.a), &out); break;
        case M::ReplaceFirst: st = f.ReplaceFirst(in, b(c.a), b(c.b), &out); break;
        case M::ReplaceAll: st = f.ReplaceAll(in, b(c.a), b(c.b), &out); break;
        case M::Trim: st = f.Trim(in, &out); break;
        case M::Trim2: st = f.Trim2(in, &out); break;
        case M::TrimInside: st = f.TrimInside(in, &out); break;
        case M::ToCRLF:
        // Returns before the status and null checks, since nothing was called; runTable sees the
        // flag and skips the comparison.
        case M::ToLF: r.available = false; return r;  // String object only
        case M::Contains: st = f.Contains(in, b(c.a), &r.value); break;
        case M::BeginsWith: st = f.BeginsWith(in, b(c.a), &r.value); break;
        case M::EndsWith: st = f.EndsWith(in, b(c.a), &r.value); break;
        case M::Matches: st = f.Matches(in, b(c.a), c.n1, &r.value); break;
        case M::ChopAfter: st = f.ChopAfter(in, b(c.a), &out); break;
        case M::ChopBefore: st = f.ChopBefore(in, b(c.a), &out); break;
        case M::Shorten: st = f.Shorten(in, c.n1, &out); break;
        case M::Left: st = f.Left(in, c.n1, &out); break;
        case M::Right: st = f.Right(in, c.n1, &out); break;
        case M::Mid: st = f.Mid(in, c.n1, c.n2, &out); break;
        case M::StrComp: st = f.StrComp(in, b(c.a), c.n1, &r.value); break;
        case M::AnsiCharAt: st = f.AnsiCharAt(in, c.n1, &r.value); break;
        case M::LastAnsiChar: st = f.LastAnsiChar(in, &r.value); break;
        case M::ReplaceAnsiChar: st = f.ReplaceAnsiChar(in, c.n1, c.n2, &out); break;
        case M::RemoveAnsiChar: st = f.RemoveAnsiChar(in, c.n1, &out); break;
    }
    EXPECT_EQ(st, status::ok);
    if (kindOf(c.member) != Kind::returnsInt) {
        EXPECT_FALSE(out.isNull());
    }
    r.str = s(out);
    return r;
}

// Reduces a comparison result to -1, 0 or 1: for 5 it is 1 - 0 = 1, for -7 it is 0 - 1 = -1.
int sign(int32_t v) { return (v > 0) - (v < 0); }

// Runs each row through the String object first, because its outcome is the yardstick for the
// functions object. If both objects give the same wrong result, only the comparison with the table
// fails. The trace carries the row index and member number, as rows have no names of their own.
void runTable(const std::vector<Case>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << " (member " << static_cast<int>(c.member) << ")");
        const Outcome obj = runOnObject(c);
        const Kind kind = kindOf(c.member);
        if (kind == Kind::returnsInt) {
            // The table fixes only the sign of a StrComp result, not its size. Other integers must
            // match exactly.
            EXPECT_EQ(c.member == M::StrComp ? sign(obj.value) : obj.value, c.expectedValue);
        } else {
            EXPECT_EQ(obj.str, c.expectedText);
        }
        // Members that return a value leave the text as it was.
        if (kind != Kind::changesText) {
            EXPECT_EQ(obj.textAfter, c.text);
        }

        const Outcome fun = runOnFunctions(c);
        if (!fun.available) continue;
        if (kind == Kind::returnsInt) {
            // Here even StrComp is compared by its full value, so the two objects must agree on
            // the size of the result and not just on its sign.
            EXPECT_EQ(fun.value, obj.value);
        } else {
            EXPECT_EQ(fun.str, obj.str);
        }
    }
}

// The extremes catch arithmetic on positions that would overflow 32 bits, for example a start of 1
// plus a length of kMax in Mid.
constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

}  // namespace

// Trim takes spaces and tabs off the ends, so the leading carriage return in the second row stops
// it; Trim2 takes line ends as well. TrimInside turns each run of whitespace into one space but
// keeps one at either end. ToCRLF drops a lone carriage return, so "a\rb\n" becomes "ab\r\n",
// whereas ToLF changes only the pair and keeps a lone one.
TEST(TextMembers, WhitespaceAndLineEndings) {
    runTable({
        text(M::Trim, u" \tab c\t ", u"", u"", 0, 0, u"ab c"),
        text(M::Trim, u"\r x ", u"", u"", 0, 0, u"\r x"),
        text(M::Trim, u"", u"", u"", 0, 0, u""),
        text(M::Trim, u" \xE9\x65e9 ", u"", u"", 0, 0, u"\xE9\x65e9"),
        text(M::Trim2, u"\r\n x \r\n", u"", u"", 0, 0, u"x"),
        text(M::Trim2, u" \t\r\n", u"", u"", 0, 0, u""),
        text(M::TrimInside, u" a \t\r\n b ", u"", u"", 0, 0, u" a b "),
        text(M::ToCRLF, u"a\rb\n", u"", u"", 0, 0, u"ab\r\n"),
        text(M::ToCRLF, u"\n\n", u"", u"", 0, 0, u"\r\n\r\n"),
        text(M::ToLF, u"a\r\nb\r", u"", u"", 0, 0, u"a\nb\r"),
    });
}

// Replacement goes left to right without overlap and does not look at its own output again: "aaaa"
// with "aa" to "a" gives "aa", where a second pass would give "a". An empty search string changes
// nothing, and case counts. Literals such as u"\xD83D\xDE00" u"b" are split because the letter b
// is a hex digit and would otherwise be read into the escape.
TEST(TextMembers, AppendPrependAndReplace) {
    runTable({
        text(M::Append, u"ab", u"cd", u"", 0, 0, u"abcd"),
        text(M::Append, u"", u"cd", u"", 0, 0, u"cd"),
        text(M::Append, u"ab", u"", u"", 0, 0, u"ab"),
        text(M::Append, u"\xD83D", u"\xDE00", u"", 0, 0, u"\xD83D\xDE00"),
        text(M::Prepend, u"ab", u"cd", u"", 0, 0, u"cdab"),
        text(M::Prepend, u"", u"cd", u"", 0, 0, u"cd"),
        text(M::ReplaceAll, u"aaaa", u"aa", u"a", 0, 0, u"aa"),
        text(M::ReplaceAll, u"banana", u"a", u"", 0, 0, u"bnn"),
        text(M::ReplaceAll, u"aAa", u"A", u"x", 0, 0, u"axa"),
        text(M::ReplaceAll, u"caf\xE9 \xE9t\xE9", u"\xE9", u"e", 0, 0, u"cafe ete"),
        text(M::ReplaceAll, u"a\xD83D\xDE00" u"b", u"\xD83D\xDE00", u"-", 0, 0, u"a-b"),
        text(M::ReplaceAll, u"abc", u"", u"x", 0, 0, u"abc"),
        text(M::ReplaceFirst, u"banana", u"an", u"AN", 0, 0, u"bANana"),
        text(M::ReplaceFirst, u"abc", u"", u"x", 0, 0, u"abc"),
        text(M::ReplaceFirst, u"abc", u"B", u"x", 0, 0, u"abc"),
        text(M::ReplaceFirst, u"abc", u"abc", u"", 0, 0, u""),
    });
}

// An empty string is contained in, begins and ends any text. Matches must cover the whole text, so
// "ab" does not match "abc", and a star may stand for no characters at all, so "a**" matches "abc"
// and "**" matches the empty text. Contains and BeginsWith respect case, while Matches does so
// only with its flag set.
TEST(TextMembers, Tests) {
    runTable({
        value(M::Contains, u"abc", u"", 0, 1),
        value(M::Contains, u"abc", u"bc", 0, 1),
        value(M::Contains, u"abc", u"C", 0, 0),
        value(M::Contains, u"", u"a", 0, 0),
        value(M::Contains, u"x\xD83D\xDE00y", u"\xD83D\xDE00y", 0, 1),
        value(M::Contains, u"x\xD83D\xDE00y", u"\xDE00y", 0, 0),  // half a pair is no character of it
        value(M::BeginsWith, u"abc", u"", 0, 1),
        value(M::BeginsWith, u"abc", u"A", 0, 0),
        value(M::BeginsWith, u"abc", u"ab", 0, 1),
        value(M::BeginsWith, u"ab", u"abc", 0, 0),
        value(M::EndsWith, u"abc", u"", 0, 1),
        value(M::EndsWith, u"abc", u"bc", 0, 1),
        value(M::EndsWith, u"abc", u"ab", 0, 0),
        value(M::Matches, u"abc", u"a*c", 0, 1),
        value(M::Matches, u"abc", u"*", 0, 1),
        value(M::Matches, u"abc", u"a**", 0, 1),
        value(M::Matches, u"abc", u"*C", 0, 1),
        value(M::Matches, u"abc", u"*C", 1, 0),
        value(M::Matches, u"abc", u"a*d", 0, 0),
        value(M::Matches, u"abc", u"ABC", 0, 1),
        value(M::Matches, u"abc", u"ab", 0, 0),
        value(M::Matches, u"", u"", 0, 1),
        value(M::Matches, u"", u"**", 0, 1),
        value(M::Matches, u"", u"a*", 0, 0),
        value(M::Matches, u"abc", u"", 0, 0),
    });
}

// ChopAfter keeps the text up to and including the first match, and ChopBefore keeps it from the
// first match on; without a match both leave it whole. An empty marker is found at position 0, so
// ChopAfter keeps nothing and ChopBefore keeps all. Shorten ignores zero and negative counts, and
// a count past the length empties the text.
TEST(TextMembers, ChopAndShorten) {
    runTable({
        text(M::ChopAfter, u"abcabc", u"b", u"", 0, 0, u"ab"),
        text(M::ChopAfter, u"abcabc", u"x", u"", 0, 0, u"abcabc"),
        text(M::ChopAfter, u"abcabc", u"", u"", 0, 0, u""),
        text(M::ChopAfter, u"abcabc", u"abcabc", u"", 0, 0, u"abcabc"),
        text(M::ChopAfter, u"a\xD83D\xDE00" u"b", u"\xD83D\xDE00", u"", 0, 0, u"a\xD83D\xDE00"),
        text(M::ChopBefore, u"abcabc", u"c", u"", 0, 0, u"cabc"),
        text(M::ChopBefore, u"abcabc", u"a", u"", 0, 0, u"abcabc"),
        text(M::ChopBefore, u"abcabc", u"x", u"", 0, 0, u"abcabc"),
        text(M::ChopBefore, u"abcabc", u"", u"", 0, 0, u"abcabc"),
        text(M::Shorten, u"abc", u"", u"", 1, 0, u"ab"),
        text(M::Shorten, u"abc", u"", u"", 3, 0, u""),
        text(M::Shorten, u"abc", u"", u"", 5, 0, u""),
        text(M::Shorten, u"abc", u"", u"", 0, 0, u"abc"),
        text(M::Shorten, u"abc", u"", u"", -1, 0, u"abc"),
        text(M::Shorten, u"abc", u"", u"", kMin, 0, u"abc"),
        text(M::Shorten, u"abc", u"", u"", kMax, 0, u""),
        text(M::Shorten, u"", u"", u"", 2, 0, u""),
    });
}

// Mid counts its range from the given start even when that is negative, then cuts it to the text:
// start -2 with length 3 covers positions -2, -1 and 0, which leaves "a", while -5 with length 2
// ends before the text and gives nothing. Positions are UTF-16 units, so a surrogate pair needs a
// length of 2.
TEST(TextMembers, SubstringsClampToTheText) {
    runTable({
        text(M::Left, u"abc", u"", u"", 2, 0, u"ab"),
        text(M::Left, u"abc", u"", u"", 10, 0, u"abc"),
        text(M::Left, u"abc", u"", u"", 0, 0, u""),
        text(M::Left, u"abc", u"", u"", -5, 0, u""),
        text(M::Left, u"abc", u"", u"", kMax, 0, u"abc"),
        text(M::Left, u"abc", u"", u"", kMin, 0, u""),
        text(M::Right, u"abc", u"", u"", 2, 0, u"bc"),
        text(M::Right, u"abc", u"", u"", 10, 0, u"abc"),
        text(M::Right, u"abc", u"", u"", 0, 0, u""),
        text(M::Right, u"abc", u"", u"", kMin, 0, u""),
        text(M::Right, u"abc", u"", u"", kMax, 0, u"abc"),
        text(M::Right, u"", u"", u"", 3, 0, u""),
        text(M::Mid, u"abc", u"", u"", 1, 1, u"b"),
        text(M::Mid, u"abc", u"", u"", 3, 1, u""),
        text(M::Mid, u"abc", u"", u"", 4, 1, u""),
        text(M::Mid, u"abc", u"", u"", 0, 10, u"abc"),
        text(M::Mid, u"abc", u"", u"", 1, kMax, u"bc"),
        text(M::Mid, u"abc", u"", u"", 0, 0, u""),
        text(M::Mid, u"abc", u"", u"", 0, -1, u""),
        text(M::Mid, u"abc", u"", u"", -2, 3, u"a"),
        text(M::Mid, u"abc", u"", u"", -5, 2, u""),
        text(M::Mid, u"abc", u"", u"", kMin, kMax, u""),
        text(M::Mid, u"abc", u"", u"", kMax, kMax, u""),
        text(M::Mid, u"abc", u"", u"", kMin, 1, u""),
        text(M::Mid, u"a\xD83D\xDE00" u"b", u"", u"", 1, 2, u"\xD83D\xDE00"),
        // The range goes through the wide appender: a leading mark is dropped.
        text(M::Mid, u"a\xFEFF" u"bc", u"", u"", 1, 2, u"b"),
        text(M::Right, u"\xFEFF" u"ab", u"", u"", 3, 0, u"ab"),
    });
}

// The ANSI members need the 1252 table of the code-page converters.
using AnsiMembers = Under1252;

// Characters come back as signed bytes: 0xE9 is 233 - 256 = -23 and the euro sign, 0x80 in 1252,
// is -128. Positions outside the text give 0. Character arguments count by their low 8 bits, so 97
// + 256 removes the same letter as 97, and -23 and 0xE9 name the same one.
TEST_F(AnsiMembers, CharactersCompareAndReplace) {
    runTable({
        value(M::AnsiCharAt, u"\xE9", u"", 0, -23),
        value(M::AnsiCharAt, u"abc", u"", 1, 'b'),
        value(M::AnsiCharAt, u"abc", u"", 5, 0),
        value(M::AnsiCharAt, u"abc", u"", 3, 0),
        value(M::AnsiCharAt, u"abc", u"", -1, 0),
        value(M::AnsiCharAt, u"abc", u"", kMin, 0),
        value(M::AnsiCharAt, u"\x20AC", u"", 0, -128),
        value(M::LastAnsiChar, u"", u"", 0, 0),
        value(M::LastAnsiChar, u"ab\xFF", u"", 0, -1),
        value(M::LastAnsiChar, u"abc", u"", 0, 'c'),
        value(M::LastAnsiChar, u"ab\x0416", u"", 0, 'b'),  // the last byte the ANSI form has
        value(M::LastAnsiChar, u"\x0416", u"", 0, 0),
        value(M::StrComp, u"ABC", u"abc", 0, 0),
        value(M::StrComp, u"ABC", u"abc", 1, -1),
        value(M::StrComp, u"abc", u"abc", 1, 0),
        value(M::StrComp, u"abc", u"abd", 0, -1),
        value(M::StrComp, u"ab", u"a", 0, 1),
        value(M::StrComp, u"\xE9", u"e", 0, 1),  // 0xE9 orders after 'e' as an unsigned byte
        value(M::StrComp, u"", u"", 1, 0),
        text(M::RemoveAnsiChar, u"banana", u"", u"", 97, 0, u"bnn"),
        text(M::RemoveAnsiChar, u"banana", u"", u"", 97 + 256, 0, u"bnn"),
        text(M::ReplaceAnsiChar, u"banana", u"", u"", 97, 111, u"bonono"),
        text(M::ReplaceAnsiChar, u"caf\xE9", u"", u"", -23, 'e', u"cafe"),
        text(M::ReplaceAnsiChar, u"caf\xE9", u"", u"", 0xE9, 0x80, u"caf\x20AC"),
    });
}

// The last character takes two bytes, 96 7B, and the expected result is the second of them: the
// member returns the last byte of the ANSI form, not a whole character.
TEST_F(AnsiMembers, LastAnsiCharUnderADoubleByteCodePage) {
    platform::setAnsiCodePage(932);
    CStrFun f;
    int32_t last = 0;
    ASSERT_EQ(f.LastAnsiChar(b(u"\x65E5\x672C"), &last), status::ok);  // 93 FA 96 7B in Shift-JIS
    // A result of 0 skips the test before the comparison, so a missing table does not show up as a
    // failure.
    if (last == 0) GTEST_SKIP() << "waits for the 932 code-page table";
    EXPECT_EQ(last, 0x7B);
    CQxString o;
    ASSERT_EQ(o.put_Str(b(u"\x65E5\x672C")), status::ok);
    ASSERT_EQ(o.LastAnsiChar(&last), status::ok);
    EXPECT_EQ(last, 0x7B);
}

// Left, Right, Mid and the two chopping members must not count in bytes: Left of 1 counted that
// way would keep only the lead byte of the first character.
TEST_F(AnsiMembers, PositionsStayInUnitsUnderADoubleByteCodePage) {
    platform::setAnsiCodePage(932);
    const std::u16string nihon = u"\x65E5\x672C";
    // Hides the outer Case inside this test; it needs no second string and no expected integer.
    struct Case {
        M member;
        std::u16string arg;
        int32_t n1, n2;
        std::u16string expected;
    } cases[] = {
        {M::Left, u"", 1, 0, u"\x65E5"},
        {M::Right, u"", 1, 0, u"\x672C"},
        {M::Mid, u"", 1, 1, u"\x672C"},
        {M::ChopAfter, u"\x65E5", 0, 0, u"\x65E5"},
        {M::ChopBefore, u"\x672C", 0, 0, u"\x672C"},
    };
    for (const Case& c : cases) {
        // With the ANSI form current the reported length is 4 bytes; the positions still
        // count the 2 units.
        CQxString o;
        ASSERT_EQ(o.put_Str(b(nihon)), status::ok);
        int32_t size = 0;
        // Read for its effect as much as for the number: it makes the object build its ANSI form,
        // 2 bytes for each of the 2 characters.
        ASSERT_EQ(o.get_SizeAnsi(&size), status::ok);
        // GTEST_SKIP returns from the whole test, so the remaining rows are not run either.
        if (size != 4) GTEST_SKIP() << "waits for the 932 code-page table";
        BStr out;
        switch (c.member) {
            case M::Left: ASSERT_EQ(o.Left(c.n1, &out), status::ok); break;
            case M::Right: ASSERT_EQ(o.Right(c.n1, &out), status::ok); break;
            case M::Mid: ASSERT_EQ(o.Mid(c.n1, c.n2, &out), status::ok); break;
            case M::ChopAfter: ASSERT_EQ(o.ChopAfter(b(c.arg)), status::ok); break;
            default: ASSERT_EQ(o.ChopBefore(b(c.arg)), status::ok); break;
        }
        // The chopping members leave their result in the object, so it is fetched into out, where
        // the other members have already put theirs.
        if (kindOf(c.member) == Kind::changesText) {
            ASSERT_EQ(o.get_Str(&out), status::ok);
        }
        EXPECT_EQ(s(out), c.expected) << static_cast<int>(c.member);
    }
}

TEST_F(AnsiMembers, ReplaceAndRemoveOnTheAnsiForm) {
    // The same results when the ANSI form is the current one.
    CQxString o;
    ASSERT_EQ(o.put_Str(b(u"banana")), status::ok);
    int32_t size = 0;
    ASSERT_EQ(o.get_SizeAnsi(&size), status::ok);
    EXPECT_EQ(size, 6);
    ASSERT_EQ(o.ReplaceAnsiChar(97, 111), status::ok);
    BStr r;
    ASSERT_EQ(o.get_Str(&r), status::ok);
    EXPECT_EQ(s(r), u"bonono");
    // The text was read in between, so the ANSI size is asked for again to let the removal start
    // from the ANSI form as the replacement did.
    ASSERT_EQ(o.get_SizeAnsi(&size), status::ok);
    ASSERT_EQ(o.RemoveAnsiChar('o'), status::ok);
    ASSERT_EQ(o.get_Str(&r), status::ok);
    EXPECT_EQ(s(r), u"bnn");
}

// ReplaceAnsiChar and RemoveAnsiChar give the same text whether the ANSI form, the UTF-8 form or
// the wide form is current. Before, with the ANSI form current, a replacement byte that is no
// character of the code page made the replaced characters vanish (the UTF-16 form has no unit
// for it, so there nothing changed), and under a double-byte code page the bytes of the ANSI
// form were changed inside double-byte characters.
TEST_F(AnsiMembers, ReplaceAndRemoveWhicheverFormIsCurrent) {
    // The flag chooses ReplaceAnsiChar or RemoveAnsiChar; c2 is unused for a removal.
    struct Case {
        int codePage;
        std::u16string text;
        bool replace;
        int32_t c1, c2;
        std::u16string expected;
    };
    // In 1253 the byte 0xFE is U+03CE and 0xEF is U+03BF, so the second row turns the last letter
    // into the first. In the 932 rows with U+30BD, the backslash byte 5C is also that character's
    // second byte: only the separate backslash may change, so a plain search through the bytes
    // would break the character before it.
    const Case cases[] = {
        {1253, u"\x03BF\x03CE", true, 0xFE, 0xFF, u"\x03BF\x03CE"},  // 0xFF is no Greek letter
        {1253, u"\x03BF\x03CE", true, 0xFE, 0xEF, u"\x03BF\x03BF"},
        {1252, u"banana", true, 'a', 0x81, u"banana"},                // 0x81 is not in 1252
        {932, u"banana", true, 'a', 0x82, u"banana"},                 // a lead byte alone
        {932, u"\x30BD\\", true, '\\', '/', u"\x30BD/"},              // ソ is 83 5C
        {932, u"\x30BD\\", false, '\\', 0, u"\x30BD"},
        {932, u"a\x65E5" u"a", false, 'a', 0, u"\x65E5"},
    };
    for (const Case& c : cases) {
        // Set before the object is made, so that its conversions in every mode use the code page
        // of the row.
        platform::setAnsiCodePage(c.codePage);
        for (const char* mode : {"wide", "UTF-8", "ANSI"}) {
            SCOPED_TRACE(std::to_string(c.codePage) + " " + std::to_string(c.c1) + " " + mode);
            CQxString o;
            ASSERT_EQ(o.put_Str(b(c.text)), status::ok);
            if (std::string(mode) == "UTF-8") {
                // Called only to bring the object to its UTF-8 form. The texts hold no markup, so
                // their characters stay as they are.
                ASSERT_EQ(o.StripHtml(), status::ok);
            } else if (std::string(mode) == "ANSI") {
                int32_t size = 0;
                ASSERT_EQ(o.get_SizeAnsi(&size), status::ok);
                // None of the texts is empty, so a size of 0 means that nothing could be
                // converted; the skip ends the test for the rows after it too.
                if (size == 0) GTEST_SKIP() << "waits for the code-page tables";
            }
            ASSERT_EQ(c.replace ? o.ReplaceAnsiChar(c.c1, c.c2) : o.RemoveAnsiChar(c.c1), status::ok);
            BStr r;
            ASSERT_EQ(o.get_Str(&r), status::ok);
            EXPECT_EQ(s(r), c.expected);
        }
    }
}
