// The ISCII code pages' script switches (ATR, EF 42-EF 4B) through the conversion engine: the
// text starts in the code page's script, a switch selects another ISCII script's table, and
// encoding writes a switch before a character of another script.
#include <gtest/gtest.h>

#include <string>

#include "charset/CodePageConverter.h"
#include "charset/ConversionLosses.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "support/EngineConvert.h"
#include "text/DataBuffer.h"

namespace quidlex {
namespace {

using support::Bytes;
constexpr int kUtf8 = 65001;

bool convert(int from, int to, const Bytes& in, Bytes& out) { return support::engineConvert(from, to, in, out); }

const std::string kDevanagariA = "\xE0\xA4\x85";  // U+0905
const std::string kBengaliA = "\xE0\xA6\x85";     // U+0985
const std::string kTamilA = "\xE0\xAE\x85";       // U+0B85

TEST(IsciiConverter, SwitchesScriptsBothWays) {
    struct Case {
        int cp;
        Bytes iscii;
        std::string utf8;
    };
    const Case cases[] = {
        // A4 is the letter A in every script; EF 42 selects Devanagari, EF 43 Bengali, EF 44 Tamil.
        {57003, {0xA4, 0xEF, 0x42, 0xA4, 0xEF, 0x43, 0xA4}, kBengaliA + kDevanagariA + kBengaliA},
        {57002, {0xA4, 0xEF, 0x43, 0xA4, 0xEF, 0x44, 0xA4}, kDevanagariA + kBengaliA + kTamilA},
        // The script stays across ASCII; the nukta pair A1 E9 is OM, the EXT pair F0 B8 U+0952.
        {57002, {0xEF, 0x44, 0xA4, 0x20, 0xA4}, kTamilA + " " + kTamilA},
        {57002, {0xA1, 0xE9, 0xF0, 0xB8}, "\xE0\xA5\x90\xE0\xA5\x92"},
    };
    for (const Case& c : cases) {
        Bytes got;
        EXPECT_TRUE(convert(c.cp, kUtf8, c.iscii, got)) << c.cp << " " << support::hexOf(c.iscii);
        EXPECT_EQ(got, support::ascii(c.utf8)) << support::hexOf(c.iscii);
    }
    // Encoding writes a switch only where the script changes, and reads back.
    const Case encodes[] = {
        {57002, {0xA4, 0xEF, 0x43, 0xA4, 0xEF, 0x44, 0xA4}, kDevanagariA + kBengaliA + kTamilA},
        {57002, {0xEF, 0x44, 0xA4, 0x20, 0xA4}, kTamilA + " " + kTamilA},
        {57004, {0x41, 0xA4}, "A" + kTamilA},
    };
    for (const Case& c : encodes) {
        Bytes got, back;
        EXPECT_TRUE(convert(kUtf8, c.cp, support::ascii(c.utf8), got)) << c.cp;
        EXPECT_EQ(got, c.iscii) << c.cp << " " << support::hexOf(got);
        EXPECT_TRUE(convert(c.cp, kUtf8, got, back));
        EXPECT_EQ(back, support::ascii(c.utf8));
    }
}

TEST(IsciiConverter, LossesAreCountedWhereTheyAre) {
    LogNull log;
    // A0 is unmapped in Bengali: dropped at its offset after the switch; EF alone at the end too.
    const Bytes in = {0xA4, 0xEF, 0x43, 0xA0, 0xA4, 0xEF};
    DataBuffer out;
    LossTally lost;
    ASSERT_TRUE(CodePageConverter::toUnicode(57002, in.data(), static_cast<uint32_t>(in.size()), out, log, lost));
    EXPECT_EQ(lost.count, 2u);
    EXPECT_EQ(lost.first, 3);
    EXPECT_EQ(support::bytesOf(out), support::le16({0x0905, 0x0985}));
    // A unit that no ISCII table has (Sinhala, the euro sign) is dropped.
    const Bytes units = support::le16({0x0905, 0x0D85, 0x20AC, 0x0905});
    DataBuffer coded;
    LossTally lostUnits;
    ASSERT_TRUE(CodePageConverter::fromUnicode(57002, units.data(), static_cast<uint32_t>(units.size()), coded, log,
                                               lostUnits));
    EXPECT_EQ(lostUnits.count, 2u);
    EXPECT_EQ(lostUnits.first, 2);
    EXPECT_EQ(support::bytesOf(coded), Bytes({0xA4, 0xA4}));
}

}  // namespace
}  // namespace quidlex
