// The ISO-2022-JP block decoder against the one-pass decoders alone (Level::none), to UTF-16LE
// and to UTF-8, at every level the processor runs: the same bytes and the same verdict with
// each awkward piece at every offset of a text whose runs cross the block edges, and on real
// text cut at every offset near its start and its end; and on short runs, where the blocks stop
// and leave stretches of the text to the one pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charset/EncodingConvert.h"
#include "charset/Iso2022JpBlockDecoder.h"
#include "charset/Japanese.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "text/DataBuffer.h"

using namespace quidlex;
using support::Bytes;
using support::bytesOf;
using Level = Iso2022JpBlockDecoder::Level;

namespace {

struct Decoded {
    Bytes bytes;
    bool ok;
    bool operator==(const Decoded&) const = default;
};

Decoded decode(const Bytes& in, bool toUtf8, Level level) {
    LogNull log;
    DataBuffer out;
    const uint32_t n = static_cast<uint32_t>(in.size());
    const bool ok = toUtf8 ? Japanese().decodeIso2022JpToUtf8(in.data(), n, out, log, level)
                           : Japanese().decodeIso2022JpToUtf16(in.data(), n, out, log, level);
    return {bytesOf(out), ok};
}

// The levels above none that run here.
std::vector<Level> vectorLevels() {
    std::vector<Level> levels;
    for (Level level : {Level::avx2, Level::avx512}) {
        if (Iso2022JpBlockDecoder::usable(level) == level) levels.push_back(level);
    }
    return levels;
}

// Both targets at every vector level give what the one-pass decoders give alone.
void expectSame(const Bytes& in, const std::string& what) {
    for (bool toUtf8 : {false, true}) {
        const Decoded plain = decode(in, toUtf8, Level::none);
        for (Level level : vectorLevels()) {
            ASSERT_EQ(decode(in, toUtf8, level), plain)
                << what << (toUtf8 ? " to UTF-8" : " to UTF-16") << " at " << Iso2022JpBlockDecoder::name(level);
        }
    }
}

// whole with a pair without a unit after the first ESC $ B from `from` on: the one pass fails on
// it, and every level gives what the one pass gives.
void expectPairWithoutUnitSame(const Bytes& whole, size_t from) {
    const Bytes toJis = {0x1B, 0x24, 0x42};
    auto at = std::search(whole.begin() + static_cast<long>(from), whole.end(), toJis.begin(), toJis.end());
    ASSERT_NE(at, whole.end());
    Bytes text(whole.begin(), at + 3);
    text.insert(text.end(), {0x22, 0x2F});
    text.insert(text.end(), at + 3, whole.end());
    EXPECT_FALSE(decode(text, false, Level::none).ok);
    expectSame(text, "a pair without a unit after " + std::to_string(from));
}

void add(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }

// Kanji pairs (rows 0x30-0x4F) in JIS X 0208, n of them.
void kanji(Bytes& b, int n) {
    for (int i = 0; i < n; ++i) add(b, {static_cast<uint8_t>(0x30 + i % 32), static_cast<uint8_t>(0x21 + (i * 7) % 94)});
}

// Runs of many lengths, each kind of run crossing a 32-byte edge somewhere.
Bytes baseText() {
    Bytes b;
    const std::string words = "The quick brown fox jumps over the lazy dog 0123456789";
    for (int run = 1; run <= 40; run += 3) {
        add(b, {0x1B, 0x24, 0x42});
        kanji(b, run);
        add(b, {0x1B, 0x28, 0x42});
        b.insert(b.end(), words.begin(), words.begin() + run % static_cast<int>(words.size()));
    }
    return b;
}

}  // namespace

TEST(Iso2022JpBlockDecoder, BaseTextDecodes) {
    // The text the pieces go into decodes in one pass, so that the blocks run over it.
    for (bool toUtf8 : {false, true}) EXPECT_TRUE(decode(baseText(), toUtf8, Level::none).ok);
}

TEST(Iso2022JpBlockDecoder, AwkwardPiecesAtEveryOffset) {
    struct Piece {
        const char* name;
        Bytes bytes;
    };
    const Piece pieces[] = {
        {"ESC $ B", {0x1B, 0x24, 0x42}},
        {"ESC $ @", {0x1B, 0x24, 0x40}},
        {"ESC ( B", {0x1B, 0x28, 0x42}},
        {"ESC ( J", {0x1B, 0x28, 0x4A}},
        {"ESC ( I and kana", {0x1B, 0x28, 0x49, 0x31, 0x32}},
        {"SO kana SI", {0x0E, 0x31, 0x0F}},
        {"an escape the decoders do not know", {0x1B, 0x24, 0x28, 0x44}},
        {"ESC alone", {0x1B}},
        {"CR LF", {0x0D, 0x0A}},
        {"LF and kanji after it", {0x0A, 0x30, 0x21}},
        {"one byte (an odd run)", {0x41}},
        {"a space", {0x20}},
        {"a byte of 0x80 and above", {0xA4}},
        {"NUL", {0x00}},
        {"a cell without a unit", {0x22, 0x2F}},
        {"Greek (two-byte UTF-8)", {0x26, 0x21, 0x26, 0x42}},
        {"multiplication sign (two-byte UTF-8)", {0x21, 0x5F}},
        {"an IBM extension row", {0x79, 0x21}},
        {"a JIS run", {0x1B, 0x24, 0x42, 0x30, 0x21, 0x30, 0x22, 0x1B, 0x28, 0x42}},
    };
    const Bytes base = baseText();
    for (const Piece& piece : pieces) {
        for (size_t at = 0; at <= base.size(); ++at) {
            Bytes text(base.begin(), base.begin() + static_cast<long>(at));
            text.insert(text.end(), piece.bytes.begin(), piece.bytes.end());
            text.insert(text.end(), base.begin() + static_cast<long>(at), base.end());
            expectSame(text, std::string(piece.name) + " at " + std::to_string(at));
        }
    }
}

// The real text of the ISO-2022 tests, as ISO-2022-JP.
Bytes realText() {
    std::ifstream f(std::string(QX_SOURCE_DIR) + "/tests/charset/data/iso2022-ja.txt", std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    const std::string utf8 = text.str();
    EncodingConvert ec;
    LogNull log;
    DataBuffer encoded;
    EXPECT_TRUE(ec.EncConvert(65001, 50220, reinterpret_cast<const uint8_t*>(utf8.data()),
                              static_cast<uint32_t>(utf8.size()), encoded, log));
    return bytesOf(encoded);
}

TEST(Iso2022JpBlockDecoder, RealTextCutAtEveryOffset) {
    const Bytes whole = realText();
    ASSERT_GT(whole.size(), 10000u);
    EXPECT_TRUE(decode(whole, false, Level::none).ok);
    for (size_t cut = 0; cut < 200; ++cut) {
        expectSame(Bytes(whole.begin() + static_cast<long>(cut), whole.end()), "from " + std::to_string(cut));
        expectSame(Bytes(whole.begin(), whole.end() - static_cast<long>(cut)), "less " + std::to_string(cut));
    }
}

// A pair without a unit far into the text, past the output the UTF-16LE blocks write before
// they look for one, and near the end.
TEST(Iso2022JpBlockDecoder, PairWithoutUnitFarIn) {
    const Bytes whole = realText();
    for (size_t from : {size_t{6000}, size_t{9000}, whole.size() - 300}) expectPairWithoutUnitSame(whole, from);
}

namespace {

// Runs of one to three kanji between one to four ASCII bytes, some lines ending in JIS X 0208,
// until the text has grown by bytes: the blocks move on by a few bytes a step there and leave
// the next stretch to the one-pass decoder.
void shortRuns(Bytes& b, size_t bytes) {
    const size_t until = b.size() + bytes;
    for (int i = 0; b.size() < until; ++i) {
        add(b, {0x1B, 0x24, 0x42});
        kanji(b, 1 + i % 3);
        if (i % 7 == 0) {
            add(b, {0x0A});
        } else {
            add(b, {0x1B, 0x28, 0x42});
            for (int j = 0; j <= i % 4; ++j) add(b, {static_cast<uint8_t>('a' + (i + j) % 26)});
        }
    }
}

// Long runs of kanji between ASCII words, on which the blocks go on again.
void longRuns(Bytes& b, size_t bytes) {
    const size_t until = b.size() + bytes;
    while (b.size() < until) {
        add(b, {0x1B, 0x24, 0x42});
        kanji(b, 40);
        add(b, {0x1B, 0x28, 0x42, ' ', 'w', 'o', 'r', 'd', 's', ' '});
    }
}

// Short runs, on which the blocks stop several times with a longer stretch left to the one
// pass each time, then long runs where they go on again, then short runs again.
Bytes mixedText() {
    Bytes b;
    shortRuns(b, 30000);
    longRuns(b, 4000);
    shortRuns(b, 6000);
    longRuns(b, 1000);
    return b;
}

}  // namespace

// The blocks stopping on short runs and taken up again after a stretch: wherever the stops and
// the stretches' ends fall (on an escape, a pair, a line break) the output is the one pass's.
TEST(Iso2022JpBlockDecoder, ShortRunsBackOffAtEveryOffset) {
    const Bytes whole = mixedText();
    for (bool toUtf8 : {false, true}) EXPECT_TRUE(decode(whole, toUtf8, Level::none).ok);
    for (size_t cut = 0; cut < 48; ++cut) {
        expectSame(Bytes(whole.begin() + static_cast<long>(cut), whole.end()), "from " + std::to_string(cut));
    }
    // A pair without a unit where the blocks still run, in a stretch left to the one pass, and
    // in the long runs after it.
    for (size_t from : {size_t{100}, size_t{2000}, size_t{31000}}) expectPairWithoutUnitSame(whole, from);
}
