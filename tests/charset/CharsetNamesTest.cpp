#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "charset/CharsetNames.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

// Sets a distinctive ANSI code page for the length of a test, so that results that come from
// the ANSI rule cannot be confused with table entries for 1252.
class AnsiScope {
public:
    explicit AnsiScope(int cp) : m_before(platform::ansiCodePage()) { platform::setAnsiCodePage(cp); }
    ~AnsiScope() { platform::setAnsiCodePage(m_before); }

private:
    int m_before;
};

constexpr int kAnsi = 1251;

// The names of tools/charset_names.txt (or of another list in its format), read independently
// of the generated table.
std::vector<std::pair<std::string, int>> readNameList(const char* file = "charset_names.txt") {
    std::vector<std::pair<std::string, int>> names;
    std::ifstream in(std::string(QX_SOURCE_DIR) + "/tools/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        const int cp = std::atoi(line.substr(0, colon).c_str());
        size_t pos = colon + 1;
        while (pos < line.size()) {
            size_t comma = line.find(',', pos);
            if (comma == std::string::npos) comma = line.size();
            std::string name = line.substr(pos, comma - pos);
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            names.emplace_back(name, cp);
            pos = comma + 1;
        }
    }
    return names;
}

int resolve(const std::string& name) {
    StringBuffer sb(name.c_str());
    return CharsetNames::charsetToCodePage(sb);
}

}  // namespace

TEST(CharsetNames, EveryListedNameResolvesInAnySpelling) {
    AnsiScope ansi(kAnsi);
    const auto names = readNameList();
    std::set<int> codePages;
    for (const auto& [name, cp] : names) codePages.insert(cp);
    ASSERT_EQ(names.size(), 417u);
    ASSERT_EQ(codePages.size(), 149u);

    for (const auto& [name, cp] : names) {
        EXPECT_EQ(resolve(name), cp) << name;
        // Upper case, underscores for hyphens and surrounding white space resolve the same.
        std::string odd = "\t " + name + "\r\n";
        for (char& c : odd) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (c == '-') c = '_';
        }
        EXPECT_EQ(resolve(odd), cp) << odd;
        EXPECT_EQ(CharsetNames::lookupNormalised(name.data(), static_cast<uint32_t>(name.size())), cp);
    }
}

// The added names resolve to code pages that convert, and none of them is a name of the original
// list (whose names keep their code pages: see the test above).
TEST(CharsetNames, EveryAddedNameResolvesToACodePageThatConverts) {
    AnsiScope ansi(kAnsi);
    std::set<std::string> original;
    for (const auto& [name, cp] : readNameList()) original.insert(name);
    const auto added = readNameList("charset_names_added.txt");
    ASSERT_GT(added.size(), 50u);
    for (const auto& [name, cp] : added) {
        EXPECT_EQ(original.count(name), 0u) << name;
        EXPECT_GE(name.size(), 3u) << name;
        EXPECT_EQ(resolve(name), cp) << name;
        EXPECT_TRUE(EncodingConvert::hasConverter(cp)) << name;
    }
    // Names users write, with the code page they must name.
    const std::pair<const char*, int> expected[] = {
        {"UTF-32LE", 65005}, {"cp1250", 1250},   {"cp1258", 1258},      {"iso8859-2", 28592},
        {"windows-31j", 932}, {"ms932", 932},    {"cp936", 936},        {"ms936", 936},
        {"windows-949", 949}, {"csunicode", 1200}, {"unicodeFEFF", 1200}, {"866", 866},
        {"logical", 28598},   {"gb18030", 54936},
    };
    for (const auto& [name, cp] : expected) EXPECT_EQ(resolve(name), cp) << name;
}

TEST(CharsetNames, NormalisesInPlaceAndAppliesTheAnsiRules) {
    AnsiScope ansi(kAnsi);
    struct Case {
        const char* input;
        int codePage;
        const char* normalised;
    };
    const Case cases[] = {
        {"UTF_8", 65001, "utf-8"},
        {" Utf-8 ", 65001, "utf-8"},
        {"utf8", 65001, "utf8"},
        {"shift_jis", 932, "shift-jis"},
        {"\r\n\tISO_8859_8 Visual \t", 28598, "iso-8859-8 visual"},
        {"iso-8859-8-i", 38598, "iso-8859-8-i"},
        {"visual", 28598, "visual"},
        {"utf-16", 1200, "utf-16"},
        {"unicode", 1200, "unicode"},
        {"unicodeFFFE", 1201, "unicodefffe"},
        {"utf-32", 65005, "utf-32"},
        {"utf-32be", 65006, "utf-32be"},
        {"UTF-32LE", 65005, "utf-32le"},  // an added name
        {"utf-9", 0, "utf-9"},
        {"gb18030", 54936, "gb18030"},
        {"GBK", 936, "gbk"},
        {"big5-hkscs", 950, "big5-hkscs"},
        {"latin1", 28591, "latin1"},
        {"x-ansi", 1252, "x-ansi"},
        {"ebcdic-latin9--euro", 20924, "ebcdic-latin9--euro"},
        // The ANSI rule: "ansi" in any case and everything shorter than three bytes.
        {"ANSI", kAnsi, "ansi"},
        {" aNsI\n", kAnsi, "ansi"},
        {"", kAnsi, ""},
        {"   ", kAnsi, ""},
        {"x", kAnsi, "x"},
        {"us", kAnsi, "us"},
        {"l1", kAnsi, "l1"},
        {"_", kAnsi, "-"},
        // Unknown names.
        {"latin10", 0, "latin10"},
        {"utf-8x", 0, "utf-8x"},
        {"ansi2", 0, "ansi2"},
        {"iso-8859-8  visual", 0, "iso-8859-8  visual"},
        {"x-ebcdic-japaneseanduscanadaX", 0, "x-ebcdic-japaneseanduscanadax"},
        // Bytes 0xC0-0xDF are lowered too; no table name holds them.
        {"UTF-8\xC9", 0, "utf-8\xE9"},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.input);
        EXPECT_EQ(CharsetNames::charsetToCodePage(sb), c.codePage) << c.input;
        EXPECT_STREQ(sb.getString(), c.normalised) << c.input;
        StringBuffer again(c.input);
        EXPECT_EQ(CharsetNames::isKnownCharset(again), c.codePage != 0) << c.input;
    }
}

TEST(CharsetNames, AnsiRuleFollowsTheProcessCodePage) {
    for (int cp : {1252, 932, 1250}) {
        AnsiScope ansi(cp);
        EXPECT_EQ(resolve("ansi"), cp);
        EXPECT_EQ(resolve("l1"), cp);
        EXPECT_EQ(resolve("x-ansi"), 1252);
    }
}

TEST(CharsetNames, LookupOfMissingText) {
    EXPECT_EQ(CharsetNames::lookupNormalised(nullptr, 5), 0);
    EXPECT_EQ(CharsetNames::lookupNormalised("utf-8", 0), 0);
    EXPECT_EQ(CharsetNames::lookupNormalised("utf-8", 4), 0);
    EXPECT_EQ(CharsetNames::lookupNormalised("UTF-8", 5), 0);  // the lookup itself is exact
}

TEST(CharsetNames, GeneratedTableMatchesTheList) {
    if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    const std::string cmd = "python3 " + std::string(QX_SOURCE_DIR) + "/tools/regenerate.py --check charset-names";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// The by-name conversions resolve the name first: an unknown name appends nothing, not even a
// byte-order mark; a known one converts and, for the BOM form, starts with the target's mark.
TEST(CharsetNames, ByNameConversions) {
    LogNull log;
    EncodingConvert conv;
    const uint8_t text[] = {'a', 'b'};

    DataBuffer out;
    ASSERT_TRUE(out.append("x", 1));
    StringBuffer unknown("UTF-9");
    EXPECT_FALSE(conv.convertFromCharset("no-such-charset", 65001, text, 2, out, log));
    EXPECT_FALSE(conv.convertFromCharset(unknown, 65001, text, 2, out, log));
    EXPECT_FALSE(conv.convertToCharset(65001, "no-such-charset", text, 2, out, log));
    EXPECT_FALSE(conv.convertToCharset(65001, unknown, text, 2, out, log));
    EXPECT_FALSE(conv.convertToCharsetWithBom(65001, unknown, text, 2, out, log));
    EXPECT_EQ(out.getSize(), 1u);

    // The const char* form leaves the caller's text alone; the StringBuffer form normalises.
    const char* name = " UTF_16BE ";
    DataBuffer be;
    EXPECT_TRUE(conv.convertToCharset(65001, name, text, 2, be, log));
    EXPECT_STREQ(name, " UTF_16BE ");
    const uint8_t beBytes[] = {0, 'a', 0, 'b'};
    ASSERT_EQ(be.getSize(), 4u);
    EXPECT_EQ(std::memcmp(be.getData(), beBytes, 4), 0);

    StringBuffer sbName(" Utf-16 ");
    DataBuffer withBom;
    EXPECT_TRUE(conv.convertToCharsetWithBom(65001, sbName, text, 2, withBom, log));
    EXPECT_STREQ(sbName.getString(), "utf-16");
    const uint8_t leBytes[] = {0xFF, 0xFE, 'a', 0, 'b', 0};
    ASSERT_EQ(withBom.getSize(), 6u);
    EXPECT_EQ(std::memcmp(withBom.getData(), leBytes, 6), 0);

    StringBuffer from("latin1");
    const uint8_t e9 = 0xE9;
    DataBuffer utf8;
    EXPECT_TRUE(conv.convertFromCharset(from, 65001, &e9, 1, utf8, log));
    ASSERT_EQ(utf8.getSize(), 2u);
    EXPECT_EQ(utf8.getData()[0], 0xC3);
    EXPECT_EQ(utf8.getData()[1], 0xA9);
}

TEST(CharsetNames, ByNameConversionFailsWhenTheNameCannotBeCopied) {
    // A name too long for the inline area needs a block; without it the conversion must fail
    // rather than go on with the empty name, which would mean the ANSI code page.
    const std::string name = std::string(100, ' ') + "latin1";
    LogNull log;
    EncodingConvert conv;
    const uint8_t e9 = 0xE9;
    DataBuffer out;
    setAllocFailHook([](uint32_t) { return true; });
    bool from = conv.convertFromCharset(name.c_str(), 65001, &e9, 1, out, log);
    bool to = conv.convertToCharset(65001, name.c_str(), &e9, 1, out, log);
    setAllocFailHook(nullptr);
    EXPECT_FALSE(from);
    EXPECT_FALSE(to);
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(conv.convertFromCharset(name.c_str(), 65001, &e9, 1, out, log));
    EXPECT_EQ(out.getSize(), 2u);
}

TEST(CharsetNames, ConvertWithBomOfEmptyInput) {
    LogNull log;
    EncodingConvert conv;
    struct Case {
        int toCp;
        std::vector<uint8_t> mark;
    };
    const Case cases[] = {
        {65001, {0xEF, 0xBB, 0xBF}},
        {1200, {0xFF, 0xFE}},
        {1201, {0xFE, 0xFF}},
        {65005, {}},
        {28591, {}},
    };
    for (const Case& c : cases) {
        DataBuffer out;
        EXPECT_TRUE(conv.convertWithBom(65001, c.toCp, nullptr, 0, out, log)) << c.toCp;
        ASSERT_EQ(out.getSize(), c.mark.size()) << c.toCp;
        if (!c.mark.empty()) {
            EXPECT_EQ(std::memcmp(out.getData(), c.mark.data(), c.mark.size()), 0);
        }
    }
    // Target 0 means the source code page.
    DataBuffer same;
    EXPECT_TRUE(conv.convertWithBom(65001, 0, nullptr, 0, same, log));
    EXPECT_EQ(same.getSize(), 3u);
}
