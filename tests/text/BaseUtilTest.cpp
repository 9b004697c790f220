/*
 * Checks the low-level text helpers on fixed inputs: lower-casing of UTF-16 units, decoding of one
 * UTF-8 character, byte order reads, character search and thin platform calls. The larger tests
 * run a table of cases through one function and print the failing input. The lower-casing test
 * then sweeps the units above Latin-1, so the hand-picked cases and the stated pair count have to
 * agree.
 */
#include "text/BaseUtil.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/Platform.h"

namespace quidlex {
namespace {

TEST(BaseUtilTest, LowerCaseTableHoldsTheCapitalsOfItsBlocks) {
    EXPECT_EQ(lowerCaseTablePairCount(), 809u);

    struct Case {
        uint16_t from;
        uint16_t to;
    };
    const Case cases[] = {
        {0x0000, 0x0000}, {0x0041, 0x0061}, {0x005A, 0x007A}, {0x0040, 0x0040}, {0x005B, 0x005B},
        {0x0061, 0x0061}, {0x00C0, 0x00E0}, {0x00C9, 0x00E9}, {0x00DE, 0x00FE}, {0x00DF, 0x00FF},
        {0x00D7, 0x00D7}, {0x00E0, 0x00E0}, {0x0100, 0x0101}, {0x0130, 0x0069}, {0x0178, 0x00FF},
        {0x01C4, 0x01C6}, {0x01C5, 0x01C5},  // titlecase letters keep their form
        {0x01C8, 0x01C8}, {0x01CB, 0x01CB}, {0x01F2, 0x01F2}, {0x0241, 0x0242}, {0x024E, 0x024F},
        {0x0386, 0x03AC}, {0x0391, 0x03B1}, {0x03F4, 0x03B8}, {0x0410, 0x0430}, {0x0400, 0x0450},
        {0x0500, 0x0501}, {0x0531, 0x0561}, {0x10A0, 0x2D00}, {0x1E00, 0x1E01}, {0x1F08, 0x1F00},
        {0x1F88, 0x1F88},  // titlecase (Lt) in Greek Extended
        {0x2126, 0x03C9}, {0x212A, 0x006B}, {0x212B, 0x00E5}, {0x2132, 0x214E}, {0x2183, 0x2184},
        {0x2C00, 0x2C30}, {0x2C60, 0x2C61}, {0x2C80, 0x2C81}, {0xFF21, 0xFF41}, {0xFF3A, 0xFF5A},
        // Capitals added after Unicode 5.0 are not in the table.
        {0x0370, 0x0370}, {0x1E9E, 0x1E9E}, {0x2C6D, 0x2C6D}, {0xA640, 0xA640},
        // Units outside the table stay.
        {0x3042, 0x3042}, {0xD800, 0xD800}, {0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toLowerUtf16Unit(c.from), c.to) << std::hex << c.from;
    }
    // Adding 0x20 to these units would land on C0 to DF, so a case offset applied one block too
    // early shows up here.
    for (uint16_t u = 0xA0; u <= 0xBF; ++u) EXPECT_EQ(toLowerUtf16Unit(u), u) << std::hex << u;

    // Above Latin-1 only the table answers; every mapped unit is a distinct pair and maps to a
    // unit that is not itself mapped again.
    uint32_t mapped = 0;
    // The counter is 32 bits wide because a uint16_t would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (uint32_t u = 0x100; u <= 0xFFFF; ++u) {
        uint16_t lower = toLowerUtf16Unit(static_cast<uint16_t>(u));
        if (lower == u) continue;
        ++mapped;
        // Lowering twice must equal lowering once. The result may lie in Latin-1, as 0178 gives
        // 00FF, so this also crosses into the range below the sweep.
        EXPECT_EQ(toLowerUtf16Unit(lower), lower) << std::hex << u;
    }
    // 809 - 26 - 30 leaves 753 units that must change in the sweep.
    EXPECT_EQ(mapped, 809u - 26u - 30u);  // less the Basic Latin and Latin-1 rows
}

TEST(BaseUtilTest, Utf8DecodeOne) {
    struct Case {
        const char* bytes;
        int32_t available;
        int32_t result;
        uint16_t out;
    };
    // A positive result is the number of bytes used, -1 means malformed and -2 means cut short. E2
    // 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC. Surrogates such as D800 pass, while four-byte
    // forms are refused, since their character does not fit one 16-bit unit.
    const Case cases[] = {
        {"A", 1, 1, 0x41},
        {"\x7F", -1, 1, 0x7F},
        {"\x80", 1, -1, 0},
        {"\xC1\xBF", 2, -1, 0},
        {"\xC0\x80", 2, -1, 0},
        {"\xC2\x80", 2, 2, 0x80},
        {"\xDF\xBF", 2, 2, 0x7FF},
        {"\xC2\x41", 2, -1, 0},
        {"\xC2\x80", 1, -2, 0},
        {"\xE0\x80\x80", 3, -1, 0},
        {"\xE0\x9F\xBF", 3, -1, 0},
        {"\xE0\xA0\x80", 3, 3, 0x800},
        {"\xE2\x82", 2, -2, 0},
        {"\xE2\x82\xAC", 3, 3, 0x20AC},
        {"\xE2\x82\xAC", -1, 3, 0x20AC},
        {"\xE2\x82\x41", 3, -1, 0},
        {"\xED\xA0\x80", 3, 3, 0xD800},
        {"\xEF\xBF\xBF", 3, 3, 0xFFFF},
        {"\xF0\x9F\x98\x80", 4, -1, 0},
        {"\xFF", 1, -1, 0},
        {"\xE2\x82", -1, -2, 0},  // counted up to the terminator
        {"\xC2", -1, -2, 0},
        {"", 0, -2, 0},
        {"", -1, 1, 0},  // the terminator is a byte below 0x80
    };
    for (const Case& c : cases) {
        // The preset value shows that a failed decode really writes 0 instead of leaving out
        // alone.
        uint16_t out = 0x1234;
        EXPECT_EQ(utf8DecodeOne(reinterpret_cast<const uint8_t*>(c.bytes), c.available, out),
                  c.result)
            << c.bytes;
        EXPECT_EQ(out, c.out) << c.bytes;
    }
    uint16_t out = 0x1234;
    EXPECT_EQ(utf8DecodeOne(nullptr, 3, out), -1);
    EXPECT_EQ(out, 0);
}

TEST(BaseUtilTest, ByteOrderAndSearch) {
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0xF4};
    EXPECT_EQ(readUint32(true, bytes), 0xF4030201u);
    EXPECT_EQ(readUint32(false, bytes), 0x010203F4u);
    EXPECT_EQ(readUint32(true, nullptr), 0u);

    EXPECT_NE(isLittleEndianHost(), isBigEndianHost());
    uint16_t probe = 1;
    uint8_t first;
    std::memcpy(&first, &probe, 1);
    EXPECT_EQ(isLittleEndianHost(), first == 1);

    // The literal is split because a hex escape takes in every hex digit that follows, and c and b
    // are both hex digits.
    const char* text = "ab\xE9" "cb";
    EXPECT_EQ(findChar(text, 'b'), text + 1);
    EXPECT_EQ(findChar(text, '\xE9'), text + 2);
    EXPECT_EQ(findChar(text, 'z'), nullptr);
    // The terminator is not a match here, unlike with strchr.
    EXPECT_EQ(findChar(text, '\0'), nullptr);
    EXPECT_EQ(findChar(static_cast<const char*>(nullptr), 'a'), nullptr);
    const char* ab = "ab";
    // The first character asked for wins even when the second stands earlier in the text; the
    // second counts only when the first is absent.
    EXPECT_EQ(findEitherChar(ab, 'b', 'a'), ab + 1);
    EXPECT_EQ(findEitherChar(ab, 'z', 'a'), ab);
    EXPECT_EQ(findEitherChar(ab, 'y', 'z'), nullptr);
    EXPECT_EQ(findEitherChar(static_cast<const char*>(nullptr), 'a', 'b'), nullptr);
}

TEST(BaseUtilTest, PlatformWrappers) {
    EXPECT_EQ(ansiCodePage(), platform::ansiCodePage());
    EXPECT_EQ(allocBytes(0), nullptr);
    sleepMs(1);
}

}  // namespace
}  // namespace quidlex
