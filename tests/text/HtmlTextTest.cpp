/*
 * Runs the HTML operations of StringBuffer (encoding and decoding entities, stripping tags,
 * converting references to a charset) against tables of input and expected bytes. The helpers load
 * a buffer, require the call to succeed and return the resulting bytes, so most tests compare
 * plain strings. Beyond the tables, a random round trip checks that decoding undoes encoding, and
 * a stored table of Python results checks the decoder against a second implementation. The last
 * test fails the allocations one at a time and compares the buffer with its earlier contents.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "log/LogBase.h"
#include "support/FailNthAllocation.h"
#include "text/BaseUtil.h"
#include "text/DataBuffer.h"
#include "text/HtmlText.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

// appendBytes drops trailing NULs, so an input has to end in another byte to arrive whole; inner
// NULs stay.
StringBuffer bufferOf(const std::string& bytes) {
    StringBuffer sb;
    EXPECT_TRUE(sb.appendBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return sb;
}

// The size is passed along, so bytes behind an inner NUL are compared too.
std::string contents(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

std::string hexOf(const std::string& s) {
    std::string out;
    char two[3];
    // Reading the bytes as unsigned keeps C3 from being sign-extended to FFFFFFC3, which would not
    // fit the two digits.
    for (unsigned char c : s) {
        std::snprintf(two, sizeof two, "%02X", c);
        out += two;
    }
    return out;
}

// Takes 16 bits, so it serves characters up to U+FFFF; that covers what Windows-1252 maps to.
std::string utf8Of(uint32_t c) {
    DataBuffer db;
    EXPECT_TRUE(db.appendUtf8Char(static_cast<uint16_t>(c)));
    return std::string(reinterpret_cast<const char*>(db.getData()), db.getSize());
}

std::string decoded(const std::string& in) {
    StringBuffer sb = bufferOf(in);
    EXPECT_TRUE(sb.entityDecode());
    return contents(sb);
}

std::string encoded(const std::string& in) {
    StringBuffer sb = bufferOf(in);
    EXPECT_TRUE(sb.entityEncodeSimple());
    return contents(sb);
}

std::string stripped(const std::string& in) {
    StringBuffer sb = bufferOf(in);
    EXPECT_TRUE(sb.stripHtml());
    return contents(sb);
}

std::string toCharset(const std::string& in, int codePage) {
    StringBuffer sb = bufferOf(in);
    DataBuffer out;
    // These bytes would show up in the result if the call appended instead of replacing.
    EXPECT_TRUE(out.append("old", 3));  // emptied first
    LogNull log;
    EXPECT_TRUE(sb.decodeEntitiesToCharset(out, codePage, log));
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

struct Case {
    std::string in, out;
};

}  // namespace

TEST(HtmlText, EntityEncodeSimple) {
    // Every ampersand is encoded, even one that already starts an entity, so "&amp;" becomes
    // "&amp;amp;". That is what lets a single decode restore the text. The apostrophe is left
    // alone.
    const Case cases[] = {
        {"a<b & \"c\"'", "a&lt;b &amp; &quot;c&quot;'"},
        {"", ""},
        {"plain text", "plain text"},
        {"&amp;", "&amp;amp;"},
        {"<>", "&lt;&gt;"},
        {"caf\xC3\xA9 & \xE2\x82\xAC", "caf\xC3\xA9 &amp; \xE2\x82\xAC"},
        // The text ends at its first NUL; what follows stays as it is.
        {std::string("<\0<", 3), std::string("&lt;\0<", 6)},
    };
    for (const Case& c : cases) EXPECT_EQ(encoded(c.in), c.out) << c.in;
}

TEST(HtmlText, EntityDecode) {
    const std::string euro = "\xE2\x82\xAC";
    // Names are case-sensitive and need their semicolon. Numbers 128 to 159 are read as
    // Windows-1252, so 150 gives the en dash U+2013. Up to five digits are decoded, leading zeros
    // included: 99999 is U+1869F, while 123456 and 0000065 stay as text. Two references that form
    // a surrogate pair are joined: D83D and DE00 give 10000 + 3D * 400 + 200 = 1F600, all in hex.
    // A lone or reversed surrogate is written in its own three-byte form.
    const Case cases[] = {
        // Basic and named entities.
        {"&lt;p&gt;", "<p>"},
        {"&quot;&apos;&amp;", "\"'&"},
        {"&nbsp;", " "},
        {"&euro;", euro},
        {"&eacute;|&Eacute;|&EACUTE;", "\xC3\xA9|\xC3\x89|&EACUTE;"},
        {"&trade;&bull;&ndash;&hellip;", "\xE2\x84\xA2\xE2\x80\xA2\xE2\x80\x93\xE2\x80\xA6"},
        {"&ensp;&zwnj;&rlm;", "   "},
        {"&foo;", "&foo;"},
        {"&amp", "&amp"},
        {"&lt", "&lt"},
        {"&;", "&;"},
        {"&", "&"},
        {"&&lt;", "&<"},
        {"no references", "no references"},
        // Each reference is decoded once: the text it gives is not read again.
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"&amp;quot;", "&quot;"},
        {"&amp;eacute;", "&eacute;"},
        {"&amp;#65;", "&#65;"},
        // Numeric references: the whole digit run, ";" only when present.
        {"&#65;|&#x41;|&#X41;", "A|A|A"},
        {"&#0065;", "A"},
        {"&#65abc", "Aabc"},
        {"x&#65", "xA"},
        {"&#x41g", "Ag"},
        {"&#150;", "\xE2\x80\x93"},
        {"&#128;|&#x80;", euro + "|" + euro},
        {"&#160;", "\xC2\xA0"},
        {"&#255;", "\xC3\xBF"},
        {"a&#0;b&#x0;c", "abc"},
        {"&#8364;|&#x20AC;", euro + "|" + euro},
        {"&#x20AD;", "\xE2\x82\xAD"},
        {"&#8194;|&#8204;|&#x2002;", " | |\xE2\x80\x82"},
        {"&#x1F600;|&#99999;", "\xF0\x9F\x98\x80|\xF0\x98\x9A\x9F"},
        {"&#xD83D;&#xDE00;", "\xF0\x9F\x98\x80"},
        {"&#xD800;x", "\xED\xA0\x80x"},
        {"&#xDE00;&#xD83D;", "\xED\xB8\x80\xED\xA0\xBD"},
        {"&#123456;|&#128512;|&#0000065;", "&#123456;|&#128512;|&#0000065;"},
        {"&#x123456;", "&#x123456;"},
        {"&#;|&#x;|&#|&#x|&# 65;", "&#;|&#x;|&#|&#x|&# 65;"},
        // The text ends at its first NUL; what follows stays as it is.
        {std::string("&lt;\0&lt;", 9), std::string("<\0&lt;", 6)},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;
}

TEST(HtmlText, EveryTableEntryDecodesToItsWindows1252Character) {
    for (uint32_t i = 0; i < HtmlText::kNamedTableSize; ++i) {
        const std::string text = HtmlText::namedEntityText(i);
        // The table stores Windows-1252 codes, so the expected character has to go through the
        // code page mapping before it is written as UTF-8.
        const uint32_t c = cp1252ToUnicode(HtmlText::namedEntityCode(i));
        const std::string one = utf8Of(c);
        EXPECT_EQ(decoded(text), one) << text;
        // Two references back to back, with a letter on either side, show that scanning resumes
        // right behind the first semicolon and that the neighbours survive.
        std::string twice = "x", both = "x";
        twice.append(text).append(text).append("y");
        both.append(one).append(one).append("y");
        EXPECT_EQ(decoded(twice), both) << text;
    }
}

// The property rests on both halves: encoding leaves no bare ampersand, and decoding reads each
// reference once without looking again at what it produced.
TEST(HtmlText, DecodeUndoesEncodeForEveryText) {
    // Random texts over the bytes that matter to the decoder, and over all bytes.
    const std::string alphabet = "&;#xX0123456789abcdefltgampquosAEFnbp<>\"' \xC3\xA9";
    // The fixed seed gives the same texts on every run, so a failing text can be reproduced.
    std::mt19937 rng(20261225);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) {
            // Odd rounds draw from bytes 1 to 255, even rounds from the alphabet. NUL is left out
            // because the text would end there and the rest would not be encoded.
            text += round % 2 ? static_cast<char>(1 + rng() % 255) : alphabet[rng() % alphabet.size()];
        }
        ASSERT_EQ(decoded(encoded(text)), text) << hexOf(text);
    }
}

TEST(HtmlText, DecodeEntitiesToCharset) {
    // Only numeric references are converted here; "&lt;" and "&amp;" pass through as text. The
    // input is UTF-8 and all of it is converted, so with 1252 the bytes C3 A9 become E9, the same
    // as "&#233;". Code page 65001 is UTF-8 and 1200 is UTF-16 with the low byte first. Unlike
    // entityDecode, which keeps what follows the first NUL, the output stops there.
    struct CharsetCase {
        std::string in;
        int codePage;
        std::string out;
    } cases[] = {
        {"&lt;&#65;&#x42;", 65001, "&lt;AB"},
        {"&#8364;&amp;#65;", 65001, "\xE2\x82\xAC&amp;#65;"},
        {"&#150;", 65001, "\xE2\x80\x93"},
        {"a&#0;b", 65001, "ab"},
        {"&#xD83D;&#xDE00;|&#x1F600;", 65001, "\xF0\x9F\x98\x80|\xF0\x9F\x98\x80"},
        {"&#123456;&#65", 65001, "&#123456;A"},
        {"caf&#233; &#8364; \xC3\xA9", 1252, "caf\xE9 \x80 \xE9"},
        {"&#65;&#66;", 1200, std::string("A\0B\0", 4)},
        {"", 65001, ""},
        {std::string("&#65;\0&#66;", 11), 65001, "A"},
    };
    // Compared as hex, so that a mismatch prints readable bytes even where the output holds NULs.
    for (const CharsetCase& c : cases) EXPECT_EQ(hexOf(toCharset(c.in, c.codePage)), hexOf(c.out)) << c.in;
}

TEST(HtmlText, StripHtml) {
    // A ">" inside quotes does not close the tag, and a tag left open swallows the rest of the
    // text. Only the tags go: script contents stay, and entities are not decoded. In "<<b>>x" the
    // second "<" belongs to the open tag, the first ">" closes it and the second is text, which
    // gives ">x". In "<a\'>x'>y" the backslash takes the quote literally, so no quoted part opens
    // and the tag ends at the first ">".
    const Case cases[] = {
        {"<b>bold</b> text", "bold text"},
        {"<a href=\"x>y\">link</a>", "link"},
        {"<a title='>'>x</a>", "x"},
        {"a > b", "a > b"},
        {"ab<cd", "ab"},
        {"", ""},
        {"&lt;b&gt; stays", "&lt;b&gt; stays"},
        {"<!-- note -->x<script>if (a) b();</script>", "xif (a) b();"},
        {"<a title=\"it's\">x</a>", "x"},
        {"<<b>>x", ">x"},
        // A backslash inside a tag takes the next byte literally, and only that byte.
        {"<a title=\"say \\\"hi>\\\"\">x</a>y", "xy"},
        {"<a b=\\>c>d", "d"},
        {"<a \\\\>after", "after"},
        {"<a\\'>x'>y", "x'>y"},
        {"a\\b <i>c</i>", "a\\b c"},
        {"<a\\", ""},
        {std::string("<b>x\0<b>", 8), std::string("x\0<b>", 5)},
    };
    for (const Case& c : cases) EXPECT_EQ(stripped(c.in), c.out) << c.in;
}

// Python's html.unescape on the references the decoder knows, generated once by
// tools/html/unescape_table.py. Where the two differ the difference is intended.
TEST(HtmlText, AgreesWithPythonUnescapeOutsideTheKnownDifferences) {
    // Looked up by the exact input text; the explanations are for the reader and are not compared.
    const std::map<std::string, std::string> intended = {
        // Plain spaces where Python gives the Unicode space or format character.
        {"&nbsp;", "a plain space, not U+00A0"},
        {"&ensp;", "a plain space"}, {"&#8194;", "a plain space"},
        {"&emsp;", "a plain space"}, {"&#8195;", "a plain space"},
        {"&thinsp;", "a plain space"}, {"&#8201;", "a plain space"},
        {"&zwnj;", "a plain space"}, {"&#8204;", "a plain space"},
        {"&zwj;", "a plain space"}, {"&#8205;", "a plain space"},
        {"&lrm;", "a plain space"}, {"&#8206;", "a plain space"},
        {"&rlm;", "a plain space"}, {"&#8207;", "a plain space"},
        // Controls that Python drops.
        {"&#1;", "U+0001 kept; Python drops the control"},
        {"&#127;", "U+007F kept; Python drops the control"},
        // Python replaces what cannot be a character by U+FFFD; the decoder drops &#0;,
        // passes surrogates on and leaves six digits alone.
        {"&#0;", "dropped; Python U+FFFD"},
        {"&#x0;", "dropped; Python U+FFFD"},
        {"&#xD800;", "the surrogate's three-byte form; Python U+FFFD"},
        {"&#xDFFF;", "the surrogate's three-byte form; Python U+FFFD"},
        {"&#123456;", "six digits: unchanged; Python U+1E240"},
        {"&#128512;", "six digits: unchanged; Python U+1F600"},
        {"&#xD83D;&#xDE00;", "the pair's character; Python U+FFFD twice"},
        {"&#x10FFFF;", "six digits: unchanged; Python U+10FFFF"},
        {"&#xFFFE;", "U+FFFE kept; Python drops the noncharacter"},
        {"&#xFFFF;", "U+FFFF kept; Python drops the noncharacter"},
        // Python knows the legacy names without ";".
        {"&eacute", "needs its \";\""},
        {"&amp", "needs its \";\""},
        {"&lt", "needs its \";\""},
    };
    // Each line holds a reference, a tab and Python's result as upper-case hex of its UTF-8 bytes,
    // the form hexOf produces. The path starts at the source tree, so the test does not depend on
    // the working directory.
    std::ifstream file(std::string(QX_SOURCE_DIR) + "/tests/text/data/html_unescape.tsv");
    ASSERT_TRUE(file.good());
    std::string line;
    int rows = 0;
    std::vector<std::string> unexpected;
    while (std::getline(file, line)) {
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string in = line.substr(0, tab), python = line.substr(tab + 1);
        ++rows;
        const std::string ours = hexOf(decoded(in));
        const bool differs = ours != python;
        // Works in both directions: a difference that is not listed is reported, and so is a
        // listed input on which the two agree. A change to the decoder that removes a difference
        // therefore needs its entry removed as well.
        if (differs != (intended.count(in) != 0)) unexpected.push_back(in + " ours " + ours + " python " + python);
    }
    // Guards against a truncated table, which would otherwise pass with nothing unexpected in it.
    EXPECT_GT(rows, 200);
    EXPECT_TRUE(unexpected.empty()) << [&] {
        std::string all;
        for (const auto& u : unexpected) all += u + "\n";
        return all;
    }();
}

TEST(HtmlText, PythonTableRegeneratesTheSame) {
    // The shell's exit status tells whether python3 can be started; without it the test is
    // skipped, not failed.
    if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    const std::string cmd = "python3 " + std::string(QX_SOURCE_DIR) + "/tools/html/unescape_table.py --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

using testing_support::FailNthAllocation;

TEST(HtmlTextFailure, AFailedAllocationLeavesTheBufferAsItWas) {
    using Op = bool (*)(StringBuffer&);
    // The 120 filler bytes push every input past the 81 bytes a StringBuffer holds inline, so the
    // buffers under test live on the heap.
    struct OpCase {
        const char* name;
        Op op;
        std::string in;
    } cases[] = {
        {"encode", [](StringBuffer& sb) { return sb.entityEncodeSimple(); }, std::string(120, '<')},
        {"decode", [](StringBuffer& sb) { return sb.entityDecode(); }, "&lt;&#x1F600;" + std::string(120, 'x')},
        {"strip", [](StringBuffer& sb) { return sb.stripHtml(); }, "<b>" + std::string(120, 'x')},
        {"toCharset", [](StringBuffer& sb) {
             // The converted text goes to a local buffer, so for this operation the comparison
             // below is about the source text alone.
             DataBuffer out;
             LogNull log;
             return sb.decodeEntitiesToCharset(out, 1252, log);
         }, "caf&#233;" + std::string(120, 'x')},
    };
    for (const OpCase& c : cases) {
        std::string clean;
        {
            // A first run builds the process-wide tables the operation uses, so that the
            // counted run below sees only the operation's own allocations.
            StringBuffer warm = bufferOf(c.in);
            ASSERT_TRUE(c.op(warm));
            clean = contents(warm);
        }
        int total = 0;
        {
            StringBuffer sb = bufferOf(c.in);
            // With -1 no allocation is failed and the guard just counts. The count is read while
            // the guard is still alive.
            FailNthAllocation count(-1);
            ASSERT_TRUE(c.op(sb));
            total = FailNthAllocation::calls();
        }
        ASSERT_GT(total, 0) << c.name;
        // Fails the first allocation, then the second, and so on up to the number a clean run
        // makes, so each one gets its turn.
        for (int k = 1; k <= total; ++k) {
            // Built before the guard starts, so the numbering matches the counted run, where the
            // buffer was also filled beforehand.
            StringBuffer sb = bufferOf(c.in);
            bool ok;
            {
                FailNthAllocation fail(k);
                ok = c.op(sb);
            }
            // An allocation the operation can do without (a table view, say) may fail and
            // leave the result whole; any other failure leaves the buffer as it was.
            EXPECT_EQ(contents(sb), ok ? clean : c.in) << c.name << " allocation " << k << (ok ? " (succeeded)" : "");
        }
    }
}
