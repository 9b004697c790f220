// The EUC-JP block decoder at each of its levels against the page's one-code-at-a-time decoder
// (and, to UTF-8, that decoder's units written as UTF-8), on Japanese-looking text with each
// awkward piece put at every offset across two block edges, converted whole and in pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/DoubleByteKernels.h"
#include "charset/EncodingConvert.h"
#include "charset/EucJpBlockDecoder.h"
#include "charset/UnicodeKernels.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"
#include "support/EucJpDecodes.h"

namespace quidlex {
namespace {

using Bytes = std::vector<uint8_t>;
using Level = EucJpBlockDecoder::Level;

using Decoded = support::EucJpDecoded;

class EucJpBlockDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogNull log;
        const UnicodeLookup* single = nullptr;
        ASSERT_TRUE(CodePageTables::acquireDecode(51932, log, single, m_table));
        ASSERT_NE(m_table, nullptr);
        ASSERT_TRUE(m_table->hasView());
        for (uint32_t l = 0xA1; l <= 0xFE; ++l)
            for (uint32_t t = 0xA1; t <= 0xFE; ++t)
                (m_table->rows()[l][t] != 0 ? m_cells : m_emptyCells)
                    .push_back({static_cast<uint8_t>(l), static_cast<uint8_t>(t)});
        ASSERT_FALSE(m_cells.empty());
        for (const Bytes& c : m_cells)
            if (c[0] == 0xA4 || c[0] == 0xA5 || c[0] == 0xA1) m_commonCells.push_back(c);
        for (uint32_t l = 0; l <= static_cast<uint32_t>(EucJpBlockDecoder::best()); ++l)
            m_levels.push_back(static_cast<Level>(l));
    }

    // Kanji, kana and punctuation pairs with short ASCII runs (spaces, digits, line ends).
    Bytes makeText(std::mt19937& rng, size_t bytes) const {
        Bytes t;
        while (t.size() < bytes) {
            if (rng() % 4 != 0) {
                const uint32_t pairs = 1 + rng() % 12;
                for (uint32_t k = 0; k < pairs; ++k) {
                    // Kana and punctuation (rows A4, A5, A1) as often as kanji from anywhere.
                    const auto& pool = rng() % 2 == 0 ? m_commonCells : m_cells;
                    const auto& c = pool[rng() % pool.size()];
                    t.insert(t.end(), c.begin(), c.end());
                }
            } else {
                const uint32_t run = rng() % 10 != 0 ? 1 + rng() % 7 : 60 + rng() % 80;
                for (uint32_t k = 0; k < run; ++k) t.push_back(static_cast<uint8_t>(0x20 + rng() % 0x5F));
                if (rng() % 3 == 0) t.push_back('\n');
            }
        }
        return t;
    }

    // The reference: the view's decoder over the whole text; its units as UTF-8, or stopped
    // when it lost a byte, gave 0000 or a surrogate.
    Decoded reference16(const Bytes& t) const {
        return support::eucJpReference16(*m_table, t.data(), static_cast<uint32_t>(t.size()));
    }

    Decoded reference8(const Bytes& t) const {
        Decoded r;
        EXPECT_TRUE(support::eucJpReference8(reference16(t), r));
        return r;
    }

    Decoded run(Level level, const Bytes& t, bool utf16, const std::vector<uint32_t>& cuts = {}) const {
        return support::eucJpInPieces(level, *m_table, t.data(), static_cast<uint32_t>(t.size()), utf16, cuts);
    }

    void expectLikeReference(const Bytes& t, const std::string& what, const std::vector<uint32_t>& cuts = {}) const {
        const Decoded want16 = reference16(t), want8 = reference8(t);
        for (Level level : m_levels) {
            const Decoded got16 = run(level, t, true, cuts);
            EXPECT_EQ(got16.out, want16.out) << what << " at " << EucJpBlockDecoder::name(level);
            EXPECT_EQ(got16.lost.count, want16.lost.count) << what << " at " << EucJpBlockDecoder::name(level);
            EXPECT_EQ(got16.lost.first, want16.lost.first) << what << " at " << EucJpBlockDecoder::name(level);
            const Decoded got8 = run(level, t, false, cuts);
            EXPECT_EQ(got8.stopped, want8.stopped) << what << " at " << EucJpBlockDecoder::name(level);
            EXPECT_EQ(got8.out, want8.out) << what << " at " << EucJpBlockDecoder::name(level);
        }
    }

    const DbcsDecodeTable* m_table = nullptr;
    std::vector<Bytes> m_cells, m_commonCells, m_emptyCells;
    std::vector<Level> m_levels;
};

// Each awkward piece at every offset across the edges of the first two blocks.
TEST_F(EucJpBlockDecoderTest, AwkwardPiecesAtEveryOffset) {
    std::mt19937 rng(7);
    const Bytes kana = {0x8E, 0xB1};                 // half-width katakana
    const Bytes supplementary = {0x8F, 0xB0, 0xA1};  // a three-byte code
    const std::vector<std::pair<std::string, Bytes>> pieces = {
        {"kana", kana},
        {"three-byte", supplementary},
        {"byte 80", {0x80}},
        {"byte A0", {0xA0}},
        {"byte FF", {0xFF}},
        {"8E alone", {0x8E, 0x41}},
        {"8F alone", {0x8F, 0x41}},
        {"lead before ASCII", {0xB0, 0x41}},
        {"lead before A0", {0xB0, 0xA0}},
        {"empty cell", m_emptyCells.empty() ? Bytes{0xA9, 0xA1} : m_emptyCells[m_emptyCells.size() / 2]},
        {"NUL", {0x00}},
        {"CR LF", {0x0D, 0x0A}},
        {"ASCII between codes", {0xB0, 0xA1, 0x20, 0xB0, 0xA2}},
    };
    for (const auto& [what, piece] : pieces) {
        for (uint32_t at = 0; at < 140; ++at) {
            Bytes t = makeText(rng, 300);
            t.insert(t.begin() + at, piece.begin(), piece.end());
            expectLikeReference(t, what + " at " + std::to_string(at));
        }
    }
}

// A lead byte last, and texts that end at each length around a block (the pair across the
// last block's edge, the tail left to the plain step).
TEST_F(EucJpBlockDecoderTest, TextEnds) {
    std::mt19937 rng(11);
    for (uint32_t n = 0; n < 200; ++n) {
        Bytes t = makeText(rng, n);
        t.resize(n);
        expectLikeReference(t, "length " + std::to_string(n));
        if (n > 0) {
            t.back() = 0xC6;
            expectLikeReference(t, "lead last, length " + std::to_string(n));
        }
    }
    expectLikeReference(Bytes(130, 0xA4), "pairs only");
    expectLikeReference(Bytes(129, 0xA4), "pairs only, a lead last");
}

// Real-looking text with every kind of fault here and there, whole and cut into pieces
// anywhere (a cut may fall between the bytes of a pair).
TEST_F(EucJpBlockDecoderTest, TextCutAnywhere) {
    std::mt19937 rng(3);
    const Bytes faults[] = {{0x8E, 0xC5}, {0x8F, 0xA2, 0xAF}, {0x80}, {0xFF}, {0x00}, {0xB0, 0x0A}};
    for (uint32_t round = 0; round < 40; ++round) {
        Bytes t = makeText(rng, 2000 + rng() % 3000);
        if (round % 2 == 1) {
            for (uint32_t k = 0; k < 4; ++k) {
                const Bytes& f = faults[rng() % std::size(faults)];
                t.insert(t.begin() + rng() % t.size(), f.begin(), f.end());
            }
        }
        std::vector<uint32_t> cuts;
        for (uint32_t at = 0; at < t.size(); at += 1 + rng() % 700) cuts.push_back(at);
        expectLikeReference(t, "round " + std::to_string(round));
        expectLikeReference(t, "round " + std::to_string(round) + " in pieces", cuts);
    }
}

// A text of megabytes with faults here and there, in the pieces the chunked callers use and in
// odd ones.
TEST_F(EucJpBlockDecoderTest, LargeText) {
    std::mt19937 rng(13);
    Bytes t = makeText(rng, 5u << 20);
    expectLikeReference(t, "large, clean", {65536, 131072, 196608});
    const Bytes faults[] = {{0x8E, 0xB6}, {0x8F, 0xB0, 0xA1}, {0xFF}, {0xB0, 0x41}};
    for (uint32_t k = 0; k < 12; ++k) {
        const Bytes& f = faults[k % std::size(faults)];
        t.insert(t.begin() + rng() % t.size(), f.begin(), f.end());
    }
    std::vector<uint32_t> cuts;
    for (uint32_t at = 65536 + 7; at < t.size(); at += 65536 + rng() % 300) cuts.push_back(at);
    expectLikeReference(t, "large, with faults", cuts);
    // 00 bytes stop the way to UTF-8 only.
    t[t.size() / 2] = 0;
    expectLikeReference(t, "large, with a 00", cuts);
}

// Through the conversion entry points: the UTF-16 and UTF-8 of a long text, and a text with a
// fault, whose UTF-8 is left to the general route with its loss report.
TEST_F(EucJpBlockDecoderTest, ConversionsTakeIt) {
    std::mt19937 rng(5);
    Bytes t = makeText(rng, 50000);
    LogNull log;
    for (bool fault : {false, true}) {
        if (fault) t.insert(t.begin() + 30001, 0x8F);  // 8F begins no code this page maps
        DataBuffer utf16;
        LossTally lost;
        ASSERT_TRUE(CodePageConverter::toUnicode(51932, t.data(), static_cast<uint32_t>(t.size()), utf16, log, lost));
        const Decoded want = reference16(t);
        EXPECT_EQ(Bytes(utf16.getData(), utf16.getData() + utf16.getSize()), want.out);
        EXPECT_EQ(lost.first, want.lost.first);
        DataBuffer utf8, expected;
        ConversionLosses got;
        EncodingConvert conv;
        EXPECT_EQ(conv.convertCounted(51932, 65001, t.data(), static_cast<uint32_t>(t.size()), utf8, got, log), !fault);
        LossTally zeros;
        ASSERT_TRUE(unicode::utf16ToUtf8<std::endian::little>(utf16.getData(), utf16.getSize() / 2, expected, zeros));
        EXPECT_EQ(Bytes(utf8.getData(), utf8.getData() + utf8.getSize()),
                  Bytes(expected.getData(), expected.getData() + expected.getSize()));
        EXPECT_EQ(got.unmapped, want.lost.count);
        EXPECT_EQ(got.unmapped != 0, fault);
    }
}

}  // namespace
}  // namespace quidlex
