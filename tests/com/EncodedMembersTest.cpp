// AppendEncoded and GetEncoded of the String object and the String-functions object.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/Bridge.h"
#include "com/CQxString.h"
#include "com/CStrFun.h"
#include "com/ComStatus.h"
#include "text/Alloc.h"
#include "Under1252.h"

using namespace quidlex;

namespace {

// Takes the text by its length through std::u16string, so the lone surrogates and U+FFFE in the
// cases below can be passed as they are.
BStr b(const std::u16string& s) { return BStr::fromUtf16(s); }
std::u16string s(const BStr& v) { return std::u16string(v.view()); }

// Encodes with a fresh object each time, so no cached form of an earlier case can play a part. An
// unknown encoding or charset must still answer ok; what it does shows only in the returned text.
std::u16string qxGet(const std::u16string& text, const std::u16string& enc, const std::u16string& cs) {
    CQxString q;
    EXPECT_EQ(q.put_Str(b(text)), status::ok);
    BStr out;
    EXPECT_EQ(q.GetEncoded(b(enc), b(cs), &out), status::ok);
    BStr after;
    q.get_Str(&after);
    EXPECT_EQ(s(after), text);  // the object's text is not changed
    return s(out);
}

// The ok status is required even where nothing can be decoded, such as with an unknown charset;
// the returned text then shows that nothing was added.
std::u16string qxAppend(const std::u16string& text, const std::u16string& str, const std::u16string& enc,
                        const std::u16string& cs) {
    CQxString q;
    EXPECT_EQ(q.put_Str(b(text)), status::ok);
    EXPECT_EQ(q.AppendEncoded(b(str), b(enc), b(cs)), status::ok);
    BStr out;
    q.get_Str(&out);
    return s(out);
}

// This object is given the text as an argument instead of holding it, so there is no stored text
// to compare afterwards.
std::u16string sfGet(const std::u16string& text, const std::u16string& enc, const std::u16string& cs) {
    CStrFun f;
    BStr out;
    EXPECT_EQ(f.GetEncoded(b(text), b(enc), b(cs), &out), status::ok);
    return s(out);
}

std::u16string sfAppend(const std::u16string& text, const std::u16string& str, const std::u16string& enc,
                        const std::u16string& cs) {
    CStrFun f;
    BStr out;
    EXPECT_EQ(f.AppendEncoded(b(text), b(str), b(enc), b(cs), &out), status::ok);
    return s(out);
}

// One input with two expected results, because the two objects know different encoding names: qx
// is for CQxString and strFun for CStrFun.
struct GetCase {
    std::u16string text, encoding, charset, qx, strFun;
};

TEST(EncodedMembers, GetEncoded) {
    // The charset decides the bytes and the encoding then spells them: U+00E9 is the one byte E9
    // in windows-1252 but C3 A9 in UTF-8, so hex gives E9 or C3A9. In the uu row '#' is the line's
    // length, 32 + 3 for the three bytes of Cat.
    const GetCase cases[] = {
        {u"abc", u"base64", u"utf-8", u"YWJj", u"YWJj"},
        {u"abc", u"base-64", u"utf-8", u"YWJj", u"YWJj"},
        {u"abc", u"rot13", u"utf-8", u"YWJj", u""},          // unknown: base64 / nothing
        {u"abc", u"base32", u"utf-8", u"MFRGG===", u""},     // the four names have no base32
        {u"abc", u"BASE64", u"utf-8", u"YWJj", u"YWJj"},
        {u"\u00e9", u"Q", u"iso-8859-1", u"=?iso-8859-1?Q?=E9?=", u""},
        {u"\u00e9", u"B", u"UTF-8", u"=?UTF-8?B?w6k=?=", u""},
        {u"\u00e9", u"hex", u"windows-1252", u"E9", u"E9"},
        {u"\u00e9", u"hexidecimal", u"utf-8", u"C3A9", u"C3A9"},
        {u"a=b", u"quoted-printable", u"utf-8", u"a=3Db", u"a=3Db"},
        {u"a=b", u"qp", u"utf-8", u"a=3Db", u"a=3Db"},
        {u"a b", u"url", u"utf-8", u"a%20b", u"a%20b"},
        {u"abc", u"base64", u"no-such-charset", u"", u""},   // unknown charset: no bytes
        {u"Cat", u"uu", u"utf-8", u"begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n", u""},
    };
    for (const GetCase& c : cases) {
        EXPECT_EQ(qxGet(c.text, c.encoding, c.charset), c.qx);
        EXPECT_EQ(sfGet(c.text, c.encoding, c.charset), c.strFun);
    }
}

// Here text is what stands before the call and str is the encoded input; qx and strFun hold the
// whole text afterwards, not just the added part.
struct AppendCase {
    std::u16string text, str, encoding, charset, qx, strFun;
};

TEST(EncodedMembers, AppendEncoded) {
    // YQBi decodes to 61 00 62, and only the 61 before the zero byte is added. 77u/YQ== decodes to
    // EF BB BF 61, where the first three bytes are the UTF-8 mark. In the qp row "=\r\n" is a soft
    // line break that joins the lines; the space at the end is gone from both results, while the
    // leading one stays with CQxString.
    const AppendCase cases[] = {
        {u"x", u"YWJj", u"base64", u"utf-8", u"xabc", u"xabc"},
        {u"x", u" YWJj ", u"base-64", u"utf8", u"xabc", u"xabc"},
        {u"", u"=?utf-8?B?w6k=?=", u"B", u"windows-1252", u"\u00e9", u""},  // the charset is ignored for B
        {u"", u"Re: =?iso-8859-1?Q?caf=E9?=", u"q", u"iso-8859-1", u"Re: caf\u00e9", u""},
        {u"", u"E9", u"hex", u"windows-1252", u"\u00e9", u"\u00e9"},
        {u"", u"E9", u"hex", u"no-such-charset", u"", u""},                // unknown charset
        {u"", u"YQBi", u"base64", u"utf-8", u"a", u"a"},                   // up to the NUL byte
        {u"", u"77u/YQ==", u"base64", u"utf-8", u"a", u"a"},               // the mark is dropped
        {u"", u" caf=E9=\r\n! ", u"qp", u"windows-1252", u" caf\u00e9!", u"caf\u00e9!"},  // trimmed by StrFun only
        {u"", u"a+b%41", u"url", u"utf-8", u"a bA", u"a bA"},
        {u"", u"begin 644 x\n#0V%T\nend\n", u"uu", u"utf-8", u"Cat", u""},
        {u"", u"MFRGG===", u"base32", u"utf-8", u"abc", u""},
    };
    for (const AppendCase& c : cases) {
        EXPECT_EQ(qxAppend(c.text, c.str, c.encoding, c.charset), c.qx);
        EXPECT_EQ(sfAppend(c.text, c.str, c.encoding, c.charset), c.strFun);
    }
}

int32_t sizeUtf8(CQxString& q) {
    int32_t n = -1;
    EXPECT_EQ(q.get_SizeUtf8(&n), status::ok);
    return n;
}

// Has a suite name of its own because GoogleTest does not let TEST and TEST_F share one, and
// EncodedMembers is used with TEST.
class EncodedMembersForms : public Under1252 {};

// Decoded bytes that are not UTF-8 are kept in the UTF-8 form (SizeUtf8 and GetEncoded count
// them) whichever of the text's forms is current when AppendEncoded runs; Str drops them. Before,
// a text whose wide form was current took the decoded bytes through UTF-16 and lost them.
TEST_F(EncodedMembersForms, BytesThatAreNotUtf8AreKeptWhicheverFormIsCurrent) {
    // A way to bring the object into a certain state before appending. The expected results do not
    // depend on the mode, so a difference between modes points to the form that was current.
    struct Mode {
        const char* name;
        std::function<void(CQxString&)> before;     // once, after put Str
        std::function<void(CQxString&)> eachCall;   // before every AppendEncoded
    };
    const auto none = [](CQxString&) {};
    // Asks for a size in each form so that all of them are present. It has to run before every
    // append, since an append changes the text and what was worked out earlier no longer describes
    // it.
    const auto cacheAll = [](CQxString& q) {
        int32_t n = 0;
        q.get_SizeUtf8(&n);
        q.get_SizeAnsi(&n);
        q.Length(&n);
    };
    // The calls used to switch forms must leave the text alone: the cases hold no markup for
    // StripHtml to remove.
    const Mode modes[] = {
        {"wide current", none, none},
        {"UTF-8 current", [](CQxString& q) { q.StripHtml(); }, none},
        {"ANSI current", [](CQxString& q) { q.Unpluralize(); }, none},  // no trailing s: the text stays
        {"every form cached", none, cacheAll},
    };
    struct Call {
        std::u16string str, encoding;
    };
    struct Case {
        const char* name;
        std::u16string text;
        bool ansi;  // the text has an ANSI form
        std::vector<Call> calls;
        std::u16string hex;  // GetEncoded hex of the UTF-8 form afterwards
        std::u16string after;
    };
    // "aaa" in base64 carries 18 bits, which give the two bytes 69 A6: 69 is the letter i, and A6
    // alone is not UTF-8, so it shows in the hex but not in Str. C3 is likewise incomplete until
    // the next call adds A9, so it must not be dropped in between. The surrogate halves stay two
    // three-byte sequences, ED A0 80 and ED B0 80, though Str shows them as a pair.
    const Case cases[] = {
        {"stray A6 (from a fuzz finding)", u"\u20AC  \uFFFE\xD800", false, {{u"aaa", u"base64"}},
         u"E282AC2020EFBFBEEDA08069A6", u"\u20AC  \uFFFE\xD800i"},
        {"stray byte, then ASCII", u"ab\u00e9", true, {{u"aaa", u"base64"}, {u"YQ==", u"base64"}},
         u"6162C3A969A661", u"ab\u00e9ia"},
        {"a cut lead completed by the next call", u"ab", true, {{u"C3", u"hex"}, {u"A9", u"hex"}},
         u"6162C3A9", u"ab\u00e9"},
        {"the other half of a surrogate", u"x\xD800", false, {{u"EDB080", u"hex"}},
         u"78EDA080EDB080", u"x\xD800\xDC00"},
        {"four-byte form", u"ab", true, {{u"F09F9880", u"hex"}}, u"6162F09F9880", u"ab\U0001F600"},
    };
    for (const Case& c : cases) {
        for (const Mode& m : modes) {
            // A lone surrogate has no ANSI character, so such a text cannot be brought into this
            // mode without being changed.
            if (!c.ansi && std::string(m.name) == "ANSI current") continue;
            SCOPED_TRACE(std::string(c.name) + ", " + m.name);
            CQxString q;
            ASSERT_EQ(q.put_Str(b(c.text)), status::ok);
            // Runs once only: in a case with two calls, the second starts from whatever form the
            // first append left, unless eachCall steps in.
            m.before(q);
            for (const Call& call : c.calls) {
                m.eachCall(q);
                ASSERT_EQ(q.AppendEncoded(b(call.str), b(call.encoding), b(u"utf-8")), status::ok);
            }
            // Two hex digits stand for one byte, so 6162C3A969A661 means a size of 7. The size and
            // the hex are read before Str, so they see the state the append left.
            EXPECT_EQ(sizeUtf8(q), static_cast<int32_t>(c.hex.size() / 2));
            BStr hex;
            ASSERT_EQ(q.GetEncoded(b(u"hex"), b(u"utf-8"), &hex), status::ok);
            EXPECT_EQ(s(hex), c.hex);
            BStr after;
            q.get_Str(&after);
            EXPECT_EQ(s(after), c.after);
        }
    }
}

bool failAll(uint32_t) { return true; }

TEST(EncodedMembers, OutOfMemoryLeavesTheTextAsItWas) {
    CQxString q;
    // The length matters: a short text would stay inside the object and not put the restoring of a
    // heap block to the test.
    const std::u16string text = u"a text long enough to live in a heap block of its own, past the inline room";
    q.put_Str(b(text));
    setAllocFailHook(failAll);
    const QxStatus appended = q.AppendEncoded(b(u"YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXo="), b(u"base64"), b(u"utf-8"));
    BStr got;
    const QxStatus encoded = q.GetEncoded(b(u"base64"), b(u"utf-8"), &got);
    // The hook comes off before the checks, because a failed check and the reading back of the
    // text need memory themselves. That is why both statuses are kept in variables first.
    setAllocFailHook(nullptr);
    EXPECT_EQ(appended, status::outOfMemory);
    EXPECT_EQ(encoded, status::outOfMemory);
    BStr after;
    q.get_Str(&after);
    EXPECT_EQ(s(after), text);

    CStrFun f;
    // The output starts with a value of its own, so the check can tell a string left alone from
    // one that was emptied on failure.
    BStr out = b(u"kept");
    setAllocFailHook(failAll);
    const QxStatus sf = f.GetEncoded(b(text), b(u"base64"), b(u"utf-8"), &out);
    setAllocFailHook(nullptr);
    EXPECT_EQ(sf, status::outOfMemory);
    EXPECT_EQ(s(out), u"kept");
}

}  // namespace
