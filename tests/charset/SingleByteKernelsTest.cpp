// The vector levels of the single-byte kernels against the scalar level, over every single-byte
// table: the same result and the same bytes, for lengths around the block sizes (the masked last
// blocks), inputs that start anywhere in memory, and text that mixes the code pages' pages so
// that the encoder changes the page it holds in registers. Then the drops of the converter that
// the kernels' false result leads to, at positions in and after the vector blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/EncodeTable.h"
#include "charset/SingleByteKernels.h"
#include "charset/UnicodeLookup.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "support/SingleByteKernelCheck.h"
#include "text/DataBuffer.h"

namespace quidlex {
namespace {

struct SingleBytePage {
    int codePage;
    const UnicodeLookup* decode;
    const EncodeTable* encode;  // null when the kernels do not serve its encode view
};

std::vector<SingleBytePage> singleBytePages() {
    std::vector<SingleBytePage> pages;
    LogNull log;
    uint32_t count = 0;
    const int* cps = CodePageTables::supportedCodePages(count);
    for (uint32_t i = 0; i < count; ++i) {
        const UnicodeLookup* single = nullptr;
        const DbcsDecodeTable* dbcs = nullptr;
        if (CodePageTables::info(cps[i])->kind != CodePageKind::Single ||
            !CodePageTables::acquireDecode(cps[i], log, single, dbcs) || single == nullptr)
            continue;
        const EncodeTable* enc = CodePageTables::acquireEncode(cps[i], log);
        pages.push_back({cps[i], single, enc != nullptr && SingleByteKernels::encodes(*enc) ? enc : nullptr});
    }
    return pages;
}

constexpr size_t kLengths[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 127, 128, 129, 255, 256, 257, 1000};

uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

TEST(SingleByteKernels, EveryLevelDecodesAsTheScalarLevel) {
    const std::vector<SingleBytePage> pages = singleBytePages();
    ASSERT_FALSE(pages.empty());
    for (const SingleBytePage& page : pages) {
        // Every byte in turn; ASCII text with a high byte every 11th; random bytes.
        std::vector<std::vector<uint8_t>> patterns(3, std::vector<uint8_t>(1003));
        uint32_t seed = static_cast<uint32_t>(page.codePage);
        for (size_t i = 0; i < 1003; ++i) {
            patterns[0][i] = static_cast<uint8_t>(i * 7 + 3);
            patterns[1][i] = i % 11 == 5 ? static_cast<uint8_t>(0x80 + (i * 37) % 128) : static_cast<uint8_t>('a' + i % 26);
            patterns[2][i] = static_cast<uint8_t>(nextRandom(seed));
        }
        for (size_t pattern = 0; pattern < patterns.size(); ++pattern)
            for (size_t n : kLengths)
                for (size_t at = 0; at < 3; ++at)
                    ASSERT_EQ(support::singleByteDecodeMismatch(*page.decode, patterns[pattern].data() + at, n), "")
                        << "code page " << page.codePage << ", pattern " << pattern << ", " << n << " bytes from " << at;
    }
}

TEST(SingleByteKernels, EveryLevelEncodesAsTheScalarLevel) {
    for (const SingleBytePage& page : singleBytePages()) {
        if (page.encode == nullptr) continue;
        std::vector<uint16_t> mapped;
        for (uint32_t b = 1; b < 256; ++b)
            if (page.decode->unit(static_cast<uint8_t>(b)) != 0) mapped.push_back(page.decode->unit(static_cast<uint8_t>(b)));
        ASSERT_FALSE(mapped.empty());
        // Every mapped unit in turn (the pages of the table one after the other); ASCII text with
        // a mapped unit every 7th; random mapped units with U+0000 and unmapped units among them;
        // the units U+0000-U+01FF in turn.
        std::vector<support::Bytes> patterns(4);
        uint32_t seed = static_cast<uint32_t>(page.codePage);
        for (size_t i = 0; i < 1003; ++i) {
            support::putLe16(patterns[0], mapped[(i * 5) % mapped.size()]);
            support::putLe16(patterns[1], i % 7 == 3 ? mapped[(i * 13) % mapped.size()] : 'a' + i % 26);
            const uint32_t r = nextRandom(seed);
            support::putLe16(patterns[2], r % 97 == 0 ? 0 : r % 89 == 0 ? 0x4E00 + r % 256 : mapped[r % mapped.size()]);
            support::putLe16(patterns[3], static_cast<uint32_t>(i % 0x200));
        }
        for (size_t pattern = 0; pattern < patterns.size(); ++pattern)
            for (size_t n : kLengths)
                for (size_t at = 0; at < 3; ++at)
                    ASSERT_EQ(support::singleByteEncodeMismatch(*page.encode, patterns[pattern].data() + 2 * at, n), "")
                        << "code page " << page.codePage << ", pattern " << pattern << ", " << n << " units from " << at;
    }
}

// One byte or unit the code page lacks, at positions in the first block, at block edges and in
// the masked last block: it is dropped, counted once at its offset, and everything else kept.
TEST(SingleByteKernels, WhatTheTableLacksIsDroppedAtItsPosition) {
    struct Case {
        int codePage;
        uint8_t unmappedByte;  // 0: every byte is mapped
        uint16_t unmappedUnit;
    };
    const Case cases[] = {{1252, 0x81, 0x0401}, {1251, 0x98, 0x00E9}, {437, 0, 0x20AC}, {28591, 0, 0x0100}};
    const size_t positions[] = {0, 31, 32, 63, 64, 100, 198, 199};
    LogNull log;
    for (const Case& c : cases) {
        for (size_t at : positions) {
            support::Bytes bytes(200, 'x'), units;
            for (size_t i = 0; i < 200; ++i) support::putLe16(units, i == at ? c.unmappedUnit : 'x');
            DataBuffer encoded;
            LossTally unencodable;
            ASSERT_TRUE(CodePageConverter::fromUnicode(c.codePage, units.data(), 400, encoded, log, unencodable));
            EXPECT_EQ(unencodable.count, 1u) << c.codePage << " at " << at;
            EXPECT_EQ(unencodable.first, static_cast<int64_t>(2 * at)) << c.codePage;
            EXPECT_EQ(support::bytesOf(encoded), support::Bytes(199, 'x')) << c.codePage << " at " << at;
            if (c.unmappedByte == 0) continue;
            bytes[at] = c.unmappedByte;
            DataBuffer decoded;
            LossTally dropped;
            ASSERT_TRUE(CodePageConverter::toUnicode(c.codePage, bytes.data(), 200, decoded, log, dropped));
            EXPECT_EQ(dropped.count, 1u) << c.codePage << " at " << at;
            EXPECT_EQ(dropped.first, static_cast<int64_t>(at)) << c.codePage;
            support::Bytes want;
            for (size_t i = 0; i < 199; ++i) support::putLe16(want, 'x');
            EXPECT_EQ(support::bytesOf(decoded), want) << c.codePage << " at " << at;
        }
    }
}

}  // namespace
}  // namespace quidlex
