/*
 * Runs the HTML and word-form members on both objects that offer them: CQxString rewrites the text
 * it holds, CStrFun takes a text and returns the result. A table pairs the two versions of each
 * member as member pointers, and one helper runs both, requires equal results and returns the
 * common one. On top of that come fixed examples, a random encode and decode round trip, and a
 * sweep that fails one allocation after another. The script counts, which only CQxString is asked
 * for here, have a test of their own.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "com/CQxString.h"
#include "com/CStrFun.h"
#include "com/ComStatus.h"
#include "com/Under1252.h"
#include "support/FailNthAllocation.h"

using namespace quidlex;

namespace {

BStr b(const std::u16string& s) { return BStr::fromUtf16(s); }
// Copies the units, so the result stays valid after the BStr is gone.
std::u16string s(const BStr& v) { return std::u16string(v.view()); }

using StringMember = QxStatus (CQxString::*)();
using FunctionMember = QxStatus (CStrFun::*)(const BStr&, BStr*);

struct Member {
    const char* name;
    StringMember onString;
    FunctionMember onFunctions;
};

// The allocation test walks this whole table, so a row added here is covered there at once, while
// fixed results need rows of their own.
const Member kMembers[] = {
    {"HtmlEntityEncode", &CQxString::HtmlEntityEncode, &CStrFun::HtmlEntityEncode},
    {"HtmlEntityDecode", &CQxString::HtmlEntityDecode, &CStrFun::HtmlEntityDecode},
    {"StripHtml", &CQxString::StripHtml, &CStrFun::StripHtml},
    {"Pluralize", &CQxString::Pluralize, &CStrFun::Pluralize},
    {"Unpluralize", &CQxString::Unpluralize, &CStrFun::Unpluralize},
};

const Member& member(const std::string& name) {
    for (const Member& m : kMembers)
        if (name == m.name) return m;
    // A mistyped name in a case stops the run here and cannot pass as a test of nothing.
    std::abort();
}

// The member's result on both objects, which must agree.
std::u16string call(const Member& m, const std::u16string& in) {
    CQxString str;
    EXPECT_EQ(str.put_Str(b(in)), status::ok);
    // The inner parentheses are needed, because a call binds tighter than .* does.
    EXPECT_EQ((str.*m.onString)(), status::ok);
    BStr fromString;
    EXPECT_EQ(str.get_Str(&fromString), status::ok);
    CStrFun fun;
    BStr fromFunctions;
    EXPECT_EQ((fun.*m.onFunctions)(b(in), &fromFunctions), status::ok);
    // A mismatch is recorded without ending the test, and the caller then compares the CQxString
    // result with its own expectation.
    EXPECT_EQ(s(fromString), s(fromFunctions)) << m.name;
    return s(fromString);
}

class HtmlWordMembers : public Under1252 {};

}  // namespace

TEST_F(HtmlWordMembers, ResultsOnBothObjects) {
    // Decoding makes one pass, so &amp;lt; ends as &lt; and not as <. Entity names are
    // case-sensitive: &Eacute; is decoded, &EACUTE; stays. &#150; gives U+2013, the character at
    // byte 150 of windows-1252. In StripHtml a > inside a quoted attribute does not close the tag,
    // and an unclosed tag such as <cd drops the rest of the text.
    const struct {
        const char* member;
        std::u16string in, out;
    } cases[] = {
        {"HtmlEntityEncode", u"a<b & \"c\"'", u"a&lt;b &amp; &quot;c&quot;'"},
        {"HtmlEntityEncode", u"\u65E5\u672C & \U0001F600", u"\u65E5\u672C &amp; \U0001F600"},
        {"HtmlEntityDecode", u"&lt;p&gt; &nbsp;&euro;&#8364;&#x20AD;", u"<p>  \u20AC\u20AC\u20AD"},
        {"HtmlEntityDecode", u"&eacute;&Eacute;&EACUTE;&#150;&#255;", u"\u00E9\u00C9&EACUTE;\u2013\u00FF"},
        {"HtmlEntityDecode", u"a&#0;b&#123456;&foo;&amp;lt;", u"ab&#123456;&foo;&lt;"},
        {"HtmlEntityDecode", u"&#x1F600;\u65E5", u"\U0001F600\u65E5"},
        {"HtmlEntityDecode", u"", u""},
        {"HtmlEntityDecode", u"&#xFEFF;a", u"\uFEFFa"},
        {"HtmlEntityEncode", u"\uFEFFa<", u"\uFEFFa&lt;"},
        {"StripHtml", u"<b>bold</b> text, a > b, ab<cd", u"bold text, a > b, ab"},
        {"StripHtml", u"<p title=\"\u00E9>\">\u65E5</p>", u"\u65E5"},
        {"StripHtml", u"<b>", u""},
        {"Pluralize", u"city", u"cities"},
        {"Pluralize", u"caf\u00E9", u"caf\u00E9s"},
        {"Pluralize", u"", u""},
        {"Unpluralize", u"wolves", u"wolf"},
        // Word forms pass through the ANSI code page (1252 here): what it lacks is lost.
        {"Pluralize", u"\u65E5 cat", u" cats"},
        {"Unpluralize", u"\u0142 cats", u" cat"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(member(c.member), c.in), c.out) << c.member;
}

// The alphabet is rich in pieces of entities, so a text may itself contain something like &lt; or
// &#x41;. Encoding has to escape that ampersand, or decoding would turn the piece into a character
// that was never there.
TEST_F(HtmlWordMembers, DecodeUndoesEncodeForEveryText) {
    // Random UTF-16 texts, lone surrogates and leading U+FEFF / U+FFFE included; U+0000 is left
    // out because the UTF-8 form, which both members work on, ends there.
    std::u16string alphabet = u"&;#x0123456789ltgampquoAEF<>\"' \u00E9\u65E5\uFEFF\uFFFE";
    for (char16_t surrogate : {0xD83D, 0xDE00, 0xDC00}) alphabet.push_back(surrogate);
    // The fixed seed gives the same 500 texts on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        std::u16string text;
        const int n = 1 + static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
        EXPECT_EQ(call(member("HtmlEntityDecode"), call(member("HtmlEntityEncode"), text)), text);
    }
}

TEST(HtmlWordMembersScripts, NumPropertiesCountTheCurrentText) {
    using Property = QxStatus (CQxString::*)(int32_t*);
    // The order matters: the counts in the cases below are listed in it.
    const Property properties[] = {
        &CQxString::get_NumAscii,    &CQxString::get_NumLatin,  &CQxString::get_NumCentralEuro,
        &CQxString::get_NumGreek,    &CQxString::get_NumHebrew, &CQxString::get_NumArabic,
        &CQxString::get_NumJapanese, &CQxString::get_NumKorean, &CQxString::get_NumChinese,
        &CQxString::get_NumThai,     &CQxString::get_NumCyrillic,
    };
    // The third text has one character for each property. The last holds an emoji, a fullwidth
    // letter and an ideographic space, which no property counts.
    const struct {
        std::u16string text;
        std::string counts;  // in the order of the properties above
    } cases[] = {
        {u"hello", "5 0 0 0 0 0 0 0 0 0 0"},
        {u"", "0 0 0 0 0 0 0 0 0 0 0"},
        {u"a\u00E9\u0142\u03B1\u05D0\u0627\u3042\uD55C\u4E2D\u0E01\u0416", "1 1 1 1 1 1 1 1 1 1 1"},
        {u"\U0001F600\uFF21\u3000", "0 0 0 0 0 0 0 0 0 0 0"},
    };
    for (const auto& c : cases) {
        CQxString str;
        ASSERT_EQ(str.put_Str(b(c.text)), status::ok);
        std::string counts;
        for (Property p : properties) {
            // No count can be -1, so a getter that answers ok without writing shows up in the
            // comparison.
            int32_t n = -1;
            ASSERT_EQ((str.*p)(&n), status::ok);
            if (!counts.empty()) counts += ' ';
            counts += std::to_string(n);
        }
        EXPECT_EQ(counts, c.counts);
    }
    // Every reading analyses the text as it is now.
    CQxString str;
    int32_t n = 0;
    ASSERT_EQ(str.put_Str(b(u"ab")), status::ok);
    ASSERT_EQ(str.get_NumAscii(&n), status::ok);
    EXPECT_EQ(n, 2);
    // A count kept from the first reading would still be 2 after this.
    ASSERT_EQ(str.Append(b(u"cd")), status::ok);
    ASSERT_EQ(str.get_NumAscii(&n), status::ok);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(str.get_NumAscii(nullptr), status::pointer);
}

using testing_support::FailNthAllocation;

TEST_F(HtmlWordMembers, AFailedAllocationLeavesTheTextAndTheResultAsTheyWere) {
    // Tags, entities, characters inside and outside 1252 and a long last word ending in "ies" give
    // the members markup and a word form to work on.
    std::u16string input = u"<b>&lt;caf\u00E9&#x1F600; \u65E5</b> knife ";
    input.append(100, u'x').append(u"ies");
    for (const Member& m : kMembers) {
        const std::u16string expected = call(m, input);
        // Each round starts from a fresh object and fails the k-th allocation. A member that makes
        // three allocations passes k = 1 to 3 and leaves the loop at k = 4.
        for (int k = 1;; ++k) {
            CQxString str;
            ASSERT_EQ(str.put_Str(b(input)), status::ok);
            QxStatus st;
            {
                // The failure is armed for the member call alone; the inner braces end it before
                // the text is read back and compared, which allocates too.
                FailNthAllocation fail(k);
                st = (str.*m.onString)();
            }
            BStr now;
            ASSERT_EQ(str.get_Str(&now), status::ok);
            if (st == status::ok && FailNthAllocation::calls() < k) {
                EXPECT_EQ(s(now), expected) << m.name;
                break;  // the k-th allocation was never asked for: every failure point is done
            }
            // Reached only if the k-th allocation was requested, so answering ok here would mean
            // that a failure was swallowed.
            EXPECT_EQ(st, status::outOfMemory) << m.name << " allocation " << k;
            EXPECT_EQ(s(now), st == status::ok ? expected : input) << m.name << " allocation " << k;

            CStrFun fun;
            // Made before the failure is armed, so that building the argument is not among the
            // allocations counted.
            const BStr arg = b(input);
            BStr out = b(u"untouched");
            {
                FailNthAllocation fail(k);
                st = (fun.*m.onFunctions)(arg, &out);
            }
            // Success is accepted here, since the function may need fewer than k allocations, but
            // then the result must be complete. After a failure the caller's earlier value must
            // still be in place.
            if (st == status::ok) EXPECT_EQ(s(out), expected) << m.name << " allocation " << k;
            else EXPECT_EQ(s(out), u"untouched") << m.name << " allocation " << k;
        }
    }
}
