// The vector levels of the single-byte kernels against the scalar level, over every single-byte
// table: the same result and the same bytes, for lengths around the block sizes (the masked last
// blocks), inputs that start anywhere in memory, and text that mixes the code pages' pages so
// that the encoder changes the page it holds in registers. UTF-8 to the code page in one pass
// against the scalar level, and the scalar level against the two halves through UTF-16. Then the drops of the converter that
// the kernels' false result leads to, at positions in and after the vector blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/EncodeTable.h"
#include "charset/SingleByteKernels.h"
#include "charset/UnicodeLookup.h"
#include "log/LogBase.h"
#include "charset/UnicodeKernels.h"
#include "support/Bytes.h"
#include "support/ReferenceUnicode.h"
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

// The units of the page's bytes 01-FF that it maps.
std::vector<uint16_t> mappedUnits(const SingleBytePage& page) {
    std::vector<uint16_t> mapped;
    for (uint32_t b = 1; b < 256; ++b)
        if (page.decode->unit(static_cast<uint8_t>(b)) != 0) mapped.push_back(page.decode->unit(static_cast<uint8_t>(b)));
    return mapped;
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
        const std::vector<uint16_t> mapped = mappedUnits(page);
        ASSERT_FALSE(mapped.empty());
        // Every mapped unit in turn (the pages of the table one after the other); ASCII text with
        // a mapped unit every 7th; random mapped units with U+0000 and unmapped units among them;
        // the units U+0000-U+01FF in turn.
        std::vector<support::Bytes> patterns(4);
        uint32_t seed = static_cast<uint32_t>(page.codePage);
        for (size_t i = 0; i < 1040; ++i) {
            support::putLe16(patterns[0], mapped[(i * 5) % mapped.size()]);
            support::putLe16(patterns[1], i % 7 == 3 ? mapped[(i * 13) % mapped.size()] : 'a' + i % 26);
            const uint32_t r = nextRandom(seed);
            support::putLe16(patterns[2], r % 97 == 0 ? 0 : r % 89 == 0 ? 0x4E00 + r % 256 : mapped[r % mapped.size()]);
            support::putLe16(patterns[3], static_cast<uint32_t>(i % 0x200));
        }
        for (size_t pattern = 0; pattern < patterns.size(); ++pattern)
            for (size_t n : kLengths)
                // Inputs that start at several places of a 64-byte line.
                for (size_t at : {0, 1, 2, 9, 20, 31})
                    ASSERT_EQ(support::singleByteEncodeMismatch(*page.encode, patterns[pattern].data() + 2 * at, n), "")
                        << "code page " << page.codePage << ", pattern " << pattern << ", " << n << " units from " << at;
    }
}

// The address of the first 64-byte line in b (which has room for it).
uint8_t* lineIn(support::Bytes& b) {
    const auto a = reinterpret_cast<uintptr_t>(b.data());
    return b.data() + ((64 - (a & 63)) & 63);
}

// ISO 8859-1 past the caches reads its input from a 64-byte line on and joins two input blocks
// into each output block by a shift that follows where the output stands: every place of the
// input on a line and of the output on a line, clean and with a unit from U+0100 up before the
// first line, inside the lines and in the tail.
TEST(SingleByteKernels, Latin1PastTheCachesAtEveryAlignment) {
    LogNull log;
    const EncodeTable* table = CodePageTables::acquireEncode(28591, log);
    ASSERT_NE(table, nullptr);
    constexpr size_t kUnits = 300;
    support::Bytes inBuffer(2 * kUnits + 128), outBuffer(kUnits + 128);
    uint8_t* const inLine = lineIn(inBuffer);
    uint8_t* const outLine = lineIn(outBuffer);
    for (const size_t miss : {kUnits, size_t{3}, size_t{150}, size_t{297}}) {
        for (size_t inAt = 0; inAt < 32; ++inAt) {
            uint8_t* const in = inLine + 2 * inAt;
            for (size_t i = 0; i < kUnits; ++i) {
                const uint16_t u = i == miss ? 0x0100 : static_cast<uint16_t>(0x20 + (i * 37) % 0xE0);
                in[2 * i] = static_cast<uint8_t>(u);
                in[2 * i + 1] = static_cast<uint8_t>(u >> 8);
            }
            support::Bytes want(kUnits);
            const bool wantOk = SingleByteKernels::encode(SingleByteKernels::Level::Scalar, *table, in, kUnits, want.data());
            ASSERT_EQ(wantOk, miss == kUnits);
            for (const SingleByteKernels::Level level : support::kSingleByteLevels) {
                if (!SingleByteKernels::runs(level)) continue;
                for (size_t outAt = 0; outAt < 64; ++outAt) {
                    std::fill(outBuffer.begin(), outBuffer.end(), 0xEE);
                    uint8_t* const out = outLine + outAt;
                    ASSERT_EQ(SingleByteKernels::encode(level, *table, in, kUnits, out, true), wantOk);
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), out))
                        << SingleByteKernels::name(level) << ", input " << inAt << " units, output " << outAt
                        << " bytes past a line, miss at " << miss;
                    ASSERT_EQ(out[kUnits], 0xEE) << SingleByteKernels::name(level);
                    if (outAt != 0) {
                        ASSERT_EQ(out[-1], 0xEE) << SingleByteKernels::name(level);
                    }
                }
            }
        }
    }
}

// The UTF-8 of the given code points (none zero or a surrogate).
support::Bytes utf8Of(const std::vector<uint32_t>& chars) {
    support::Bytes units;
    for (uint32_t c : chars) {
        if (c < 0x10000) {
            support::putLe16(units, c);
        } else {
            support::putLe16(units, 0xD800 + ((c - 0x10000) >> 10));
            support::putLe16(units, 0xDC00 + (c & 0x3FF));
        }
    }
    return support::plainUtf16ToUtf8(units.data(), units.size());
}

// The code page's bytes for UTF-8 through the two halves (UTF-16 between), and whether nothing
// was lost on the way.
bool twoHalves(int codePage, const support::Bytes& utf8, support::Bytes& out) {
    DataBuffer units, bytes;
    LossTally illFormed, unencodable;
    LogNull log;
    const bool ran = unicode::utf8ToUtf16<std::endian::little>(utf8.data(), static_cast<uint32_t>(utf8.size()), units, illFormed) &&
                     CodePageConverter::fromUnicode(codePage, units.getData(), units.getSize(), bytes, log, unencodable);
    out = support::bytesOf(bytes);
    return ran && illFormed.count == 0 && unencodable.count == 0;
}

TEST(SingleByteKernels, EveryLevelTakesUtf8AsTheScalarLevelAndTheTwoHalves) {
    for (const SingleBytePage& page : singleBytePages()) {
        if (page.encode == nullptr) continue;
        const std::vector<uint16_t> mapped = mappedUnits(page);
        ASSERT_FALSE(mapped.empty());
        // Every mapped character in turn; Latin-like text (ASCII with a mapped character every
        // 7th); the same with characters the fused path does not take now and then (four-byte,
        // unmapped, U+0000).
        std::vector<std::vector<uint32_t>> chars(3);
        uint32_t seed = static_cast<uint32_t>(page.codePage);
        for (size_t i = 0; i < 1003; ++i) {
            chars[0].push_back(mapped[(i * 5) % mapped.size()]);
            chars[1].push_back(i % 7 == 3 ? mapped[(i * 13) % mapped.size()] : 'a' + i % 26);
            const uint32_t r = nextRandom(seed);
            chars[2].push_back(r % 211 == 0 ? 0x1F600 : r % 199 == 0 ? 0x4E00 + r % 256 : r % 7 == 0 ? mapped[r % mapped.size()] : 'a' + r % 26);
        }
        for (size_t pattern = 0; pattern < chars.size(); ++pattern) {
            const support::Bytes utf8 = utf8Of(chars[pattern]);
            // Cut anywhere, sequences cut short and begun in the middle among them.
            for (size_t n : kLengths)
                for (size_t at = 0; at < 3; ++at)
                    ASSERT_EQ(support::singleByteFromUtf8Mismatch(*page.encode, utf8.data() + at, std::min(n, utf8.size() - at)), "")
                        << "code page " << page.codePage << ", pattern " << pattern << ", " << n << " bytes from " << at;
            support::Bytes fused(utf8.size()), halves;
            size_t written = 0;
            const bool taken = SingleByteKernels::fromUtf8(SingleByteKernels::Level::Scalar, *page.encode, utf8.data(),
                                                           utf8.size(), fused.data(), written);
            const bool lossless = twoHalves(page.codePage, utf8, halves);
            if (taken) {
                fused.resize(written);
                EXPECT_TRUE(lossless) << "code page " << page.codePage << ", pattern " << pattern;
                EXPECT_EQ(fused, halves) << "code page " << page.codePage << ", pattern " << pattern;
            }
            // Every character the page maps, from ASCII to three bytes long, is taken.
            if (pattern < 2) {
                EXPECT_TRUE(taken) << "code page " << page.codePage << ", pattern " << pattern;
            }
        }
    }
}

// A character or fault at every position of the first 64-byte blocks and around their edges
// (a lead in a block's last position, its trail in the next): the levels agree with the scalar
// level, which takes exactly the clean texts.
TEST(SingleByteKernels, Utf8SequencesAtEveryBlockPosition) {
    struct Insert {
        const char* bytes;
        bool clean;  // whether the fused path takes it (for the code pages below)
    };
    const Insert inserts[] = {
        {"\xC3\xA9", true},      {"\xC2\xA0\xC3\xA9", true}, {"\xC3", false},         {"\xA9", false},
        {"\xC0\xA9", false},     {"\xE0\x80\x80", false},    {"\xED\xA0\x80", false}, {"\xF0\x9F\x98\x80", false},
        {"\xC3\xC3\xA9", false},
    };
    LogNull log;
    for (int codePage : {28591, 1252, 437}) {
        const EncodeTable* table = CodePageTables::acquireEncode(codePage, log);
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(SingleByteKernels::encodes(*table));
        for (const Insert& insert : inserts) {
            for (size_t at = 0; at < 140; ++at) {
                std::string text = std::string(at, 'a') + insert.bytes + std::string(80, 'b');
                const auto* p = reinterpret_cast<const uint8_t*>(text.data());
                ASSERT_EQ(support::singleByteFromUtf8Mismatch(*table, p, text.size()), "")
                    << "code page " << codePage << ", insert at " << at;
                support::Bytes out(text.size());
                size_t written = 0;
                EXPECT_EQ(SingleByteKernels::fromUtf8(SingleByteKernels::Level::Scalar, *table, p, text.size(), out.data(), written),
                          insert.clean)
                    << "code page " << codePage << ", insert at " << at;
            }
        }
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
