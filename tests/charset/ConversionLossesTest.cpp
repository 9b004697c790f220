// What the engine reports as lost, by kind and with the input offset of the first loss, on
// every route through the pivot; and that no stage drops what an earlier one produced.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "charset/ConversionLosses.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "support/CaseVariants.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"

using namespace quidlex;
using support::ascii;
using support::Bytes;
using support::bytesOf;
using support::hexOf;
using support::le16;

namespace {

// Writes each unit high byte first, so 0x4E00 gives 4E 00. The cast in the second push keeps just
// the low 8 bits.
Bytes be16(std::initializer_list<uint16_t> units) {
    Bytes b;
    for (uint16_t u : units) {
        b.push_back(static_cast<uint8_t>(u >> 8));
        b.push_back(static_cast<uint8_t>(u));
    }
    return b;
}

// Writes each value in four bytes, lowest first: shifts of 0, 8, 16 and 24 turn 0x110000 into 00
// 00 11 00. Values past U+10FFFF go through unchecked, which the UTF-32 fault rows need.
Bytes le32(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values)
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return b;
}

// The same values with the shifts run from 24 down to 0, so 0x110000 gives 00 11 00 00.
Bytes be32(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values)
        for (int k = 3; k >= 0; --k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return b;
}

// Expected losses of a row. The rows fill this by position, so the field order must stay. The
// units differ by kind: cutOff counts bytes (a 3-byte UTF-32 tail is 3), unencodable counts
// characters (a double-byte one is 1), and illFormed counts bytes for UTF-8 and UTF-32 (0x110000
// is 4) but one for a faulty UTF-7 run. first is a byte offset in the source, or -1 when nothing
// is lost.
struct Lost {
    uint32_t unmapped, illFormed, cutOff, unencodable;
    int64_t first;
};

// in and out are raw bytes in the source and target forms. ok is kept apart from lost because the
// two can disagree: an unknown source code page expects false with no counts at all.
struct Row {
    const char* name;
    int from, to;
    Bytes in, out;
    bool ok;
    Lost lost;
};

TEST(ConversionLossesTest, EveryRouteReportsEveryLossOnce) {
    const Lost none = {0, 0, 0, 0, -1};
    // Offsets refer to the source, not to the UTF-16 pivot: in UTF-32, 'A' then 0x4E00 reports 4,
    // although the pivot holds that unit at byte 2. The first loss is the smallest offset over
    // both halves. For 80 81 from 1252 to Latin-1, decoding loses 81 at offset 1, but the euro
    // sign from 80 is lost in encoding at offset 0, so 0 is expected. Literals such as "a\x81" "b"
    // are split because a hex escape would otherwise take the b as another digit.
    const std::vector<Row> rows = {
        // A code page through the pivot: the first half's loss is reported, and every target
        // converts what the first half produced.
        {"1252 to utf-7", 1252, 65000, ascii("a\x81" "b"), ascii("ab"), false, {1, 0, 0, 0, 1}},
        {"1252 to utf-8", 1252, 65001, ascii("a\x81" "b"), ascii("ab"), false, {1, 0, 0, 0, 1}},
        {"1252 to utf-16le", 1252, 1200, ascii("a\x81" "b"), le16({'a', 'b'}), false, {1, 0, 0, 0, 1}},
        {"1252 to utf-16be", 1252, 1201, ascii("a\x81" "b"), be16({'a', 'b'}), false, {1, 0, 0, 0, 1}},
        {"1252 to utf-32le", 1252, 65005, ascii("a\x81" "b"), le32({'a', 'b'}), false, {1, 0, 0, 0, 1}},
        {"1252 to latin-1", 1252, 28591, ascii("a\x81" "b"), ascii("ab"), false, {1, 0, 0, 0, 1}},
        {"1252 to 037: the euro sign", 1252, 37, ascii("a\x80"), {0x81}, false, {0, 0, 0, 1, 1}},
        {"second half's loss before the first half's", 1252, 28591, ascii("\x80\x81"), {}, false, {1, 0, 0, 1, 0}},
        {"932 to latin-1: a double-byte character", 932, 28591, ascii("ab\x88\xA0x"), ascii("abx"), false,
         {0, 0, 0, 1, 2}},
        {"1252 NUL survives utf-32", 1252, 65005, ascii(std::string("a\0b", 3)), le32({'a', 0, 'b'}), true, none},
        {"1252 NUL survives utf-7", 1252, 65000, ascii(std::string("a\0b", 3)), ascii("a+AAA-b"), true, none},
        {"unknown source code page", 12345, 65000, ascii("abc"), {}, false, none},
        // UTF-8 sources: only the rejected bytes go.
        {"utf-8 to utf-32le", 65001, 65005, ascii("ab\xFF" "cd"), le32({'a', 'b', 'c', 'd'}), false, {0, 1, 0, 0, 2}},
        {"utf-8 to utf-32be", 65001, 65006, ascii("ab\xFF" "cd"), be32({'a', 'b', 'c', 'd'}), false, {0, 1, 0, 0, 2}},
        {"utf-8 to utf-16le", 65001, 1200, ascii("ab\xFF" "cd"), le16({'a', 'b', 'c', 'd'}), false, {0, 1, 0, 0, 2}},
        {"utf-8 to utf-16be", 65001, 1201, ascii("ab\xFF" "cd"), be16({'a', 'b', 'c', 'd'}), false, {0, 1, 0, 0, 2}},
        {"utf-8 to utf-7", 65001, 65000, ascii("ab\xFF" "cd"), ascii("abcd"), false, {0, 1, 0, 0, 2}},
        {"utf-8 to 1252", 65001, 1252, ascii("ab\xFF" "cd"), ascii("abcd"), false, {0, 1, 0, 0, 2}},
        {"utf-8 to 1252: a character it lacks", 65001, 1252, ascii("a\xE4\xB8\x80" "b"), ascii("ab"), false,
         {0, 0, 0, 1, 1}},
        {"utf-8 offsets count the mark", 65001, 1200, ascii("\xEF\xBB\xBF" "A\xFF"), le16({'A'}), false,
         {0, 1, 0, 0, 4}},
        {"utf-8 cut short at the end", 65001, 1252, ascii("ab\xE4\xB8"), ascii("ab"), false, {0, 2, 0, 0, 2}},
        // UTF-16 sources: U+0000 goes only in UTF-8, a lone last byte is cut.
        {"utf-16le U+0000 in utf-8", 1200, 65001, le16({'a', 0, 'b'}), ascii("ab"), false, {0, 0, 0, 1, 2}},
        {"utf-16le U+0000 in utf-32", 1200, 65005, le16({0, 'a'}), le32({0, 'a'}), true, none},
        {"utf-16le U+0000 in utf-7", 1200, 65000, le16({'A', 0}), ascii("A+AAA-"), true, none},
        {"utf-16le odd length to utf-32", 1200, 65005, {0x41, 0x00, 0x42}, le32({'A'}), false, {0, 0, 1, 0, 2}},
        {"utf-16le odd length to utf-7", 1200, 65000, {0x41, 0x00, 0x42}, ascii("A"), false, {0, 0, 1, 0, 2}},
        {"utf-16le to 1252: a character it lacks", 1200, 1252, le16({'A', 0x4E00, 'B'}), ascii("AB"), false,
         {0, 0, 0, 1, 2}},
        {"utf-16le with a big-endian mark to itself", 1200, 65005, {0xFE, 0xFF, 0x00, 0x41}, le32({'A'}), true, none},
        {"utf-16be U+0000 in utf-8", 1201, 65001, be16({'A', 0, 'B'}), ascii("AB"), false, {0, 0, 0, 1, 2}},
        {"utf-16be odd length to 1252", 1201, 1252, {0x00, 0x41, 0x00}, ascii("A"), false, {0, 0, 1, 0, 2}},
        {"utf-16be to 1252: a character it lacks", 1201, 1252, be16({'A', 0x4E00}), ascii("A"), false,
         {0, 0, 0, 1, 2}},
        // UTF-32 sources: values past U+10FFFF are U+FFFD, a tail of 1 to 3 bytes is cut.
        {"utf-32le 0x110000 to utf-8", 65005, 65001, le32({0x110000}), {0xEF, 0xBF, 0xBD}, false, {0, 4, 0, 0, 0}},
        {"utf-32le 0x1FFFFF to utf-16le", 65005, 1200, le32({'A', 0x1FFFFF}), le16({'A', 0xFFFD}), false,
         {0, 4, 0, 0, 4}},
        {"utf-32be 0x110000 to utf-32le", 65006, 65005, be32({0x110000}), le32({0xFFFD}), false, {0, 4, 0, 0, 0}},
        {"utf-32le cut after a value", 65005, 1200, {0x41, 0, 0, 0, 0x42}, le16({'A'}), false, {0, 0, 1, 0, 4}},
        {"utf-32le cut after 3 bytes", 65005, 65001, {0x41, 0, 0}, {}, false, {0, 0, 3, 0, 0}},
        {"utf-32le to 1252: a character it lacks", 65005, 1252, le32({'A', 0x4E00}), ascii("A"), false,
         {0, 0, 0, 1, 4}},
        {"utf-32le surrogate value keeps three bytes", 65005, 65001, le32({0xD800}), {0xED, 0xA0, 0x80}, true, none},
        // UTF-7 sources: the decoder's verdict is passed on.
        {"utf-7 run without a unit", 65000, 1200, ascii("+AG"), {}, false, {0, 1, 0, 0, 0}},
        {"utf-7 empty run", 65000, 65001, ascii("a+!"), ascii("a!"), false, {0, 1, 0, 0, 1}},
        {"utf-7 to utf-32", 65000, 65005, ascii("+AG"), {}, false, {0, 1, 0, 0, 0}},
        {"utf-7 to 1252: a character it lacks", 65000, 1252, ascii("x+TgA-y"), ascii("xy"), false, {0, 0, 0, 1, 1}},
        // Nothing lost: true with no counts.
        {"clean pivot", 1252, 65001, ascii("caf\xE9"), ascii("caf\xC3\xA9"), true, none},
    };
    // One converter serves all the rows, so a conversion that left state behind could disturb the
    // rows after it.
    EncodingConvert ec;
    LogNull log;
    // Each row as written, behind 1 to 40 ASCII characters (the first loss moves with it) and
    // twice (every count doubles).
    for (const Row& r : rows) {
        for (const support::CaseVariant& v : support::caseVariants(r.from, r.to, r.in, r.out)) {
            // The trace is attached to any failure in this pass of the loop. The checks below are
            // EXPECTs, so one bad variant still reports all its differences and the remaining rows
            // still run.
            SCOPED_TRACE(std::string(r.name) + " (" + v.label + "): " + std::to_string(r.from) + " -> " +
                         std::to_string(r.to) + ", input " + hexOf(v.in));
            // A fresh buffer for each variant, since conversions append to what the buffer already
            // holds.
            DataBuffer out;
            ConversionLosses losses;
            const bool ok = ec.convertCounted(r.from, r.to, v.in.data(), static_cast<uint32_t>(v.in.size()), out,
                                              losses, log);
            // Compared as hex text so that a mismatch prints readable bytes.
            EXPECT_EQ(hexOf(bytesOf(out)), hexOf(v.out));
            EXPECT_EQ(ok, r.ok);
            // Counts scale with the number of copies: a row with illFormed 4 expects 8 when its
            // input is doubled.
            EXPECT_EQ(losses.unmapped, v.copies * r.lost.unmapped);
            EXPECT_EQ(losses.illFormed, v.copies * r.lost.illFormed);
            EXPECT_EQ(losses.cutOff, v.copies * r.lost.cutOff);
            EXPECT_EQ(losses.unencodable, v.copies * r.lost.unencodable);
            // The offset moves with the prefix but does not scale with copies, as the first loss
            // stays in the first copy. With first 2 and a shift of 5 bytes, 7 is expected. The -1
            // of a clean row is a marker, not an offset, so the shift must not be added to it.
            EXPECT_EQ(losses.firstLossOffset, r.lost.first < 0 ? -1 : r.lost.first + v.shift);
            // EncConvert gives the same bytes and verdict.
            DataBuffer plain;
            // Uses its own buffer, because appending to out would double the bytes and spoil the
            // comparison.
            EXPECT_EQ(ec.EncConvert(r.from, r.to, v.in.data(), static_cast<uint32_t>(v.in.size()), plain, log), r.ok);
            EXPECT_EQ(bytesOf(plain), bytesOf(out));
        }
    }
}

// A refused allocation has to be told apart from lost characters: the flags are set while the
// counts stay at zero.
TEST(ConversionLossesTest, OutOfMemoryIsAFailureApartFromLosses) {
    EncodingConvert ec;
    LogNull log;
    // Plain ASCII converts from 1252 without loss, so a false result here can come only from the
    // allocator.
    const std::string text(5000, 'a');
    DataBuffer out;
    ConversionLosses losses;
    // Returning true refuses the request, whatever its size. The hook is set once the text exists
    // and just before the call under test.
    setAllocFailHook([](uint32_t) { return true; });
    const bool ok = ec.convertCounted(1252, 65005, reinterpret_cast<const uint8_t*>(text.data()), 5000, out,
                                      losses, log);
    // Cleared before the checks, since the hook is not tied to this scope and would go on refusing
    // allocations in later tests.
    setAllocFailHook(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(losses.failed);
    EXPECT_TRUE(losses.outOfMemory);
    // Characters that were not converted for want of memory are not counted as losses.
    EXPECT_EQ(losses.total(), 0u);
    // The failed call leaves no partial output behind.
    EXPECT_EQ(out.getSize(), 0u);
}

}  // namespace
