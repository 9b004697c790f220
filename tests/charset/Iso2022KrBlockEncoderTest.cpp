// The block steps of the one-pass ISO-2022-KR encoders against the plain step, at every level
// this processor runs, from UTF-16LE and from UTF-8: real Korean text cut at every offset
// across the block and slice edges, every awkward piece at every position of a block, and
// text whose shifts outgrow the first reservation of output.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charset/EncodingConvert.h"
#include "charset/Iso2022KrBlockEncoder.h"
#include "charset/Korean.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "text/DataBuffer.h"

using namespace quidlex;
using support::Bytes;
using support::bytesOf;
using support::hexOf;

namespace {

enum class From { utf16, utf8 };

struct Encoded {
    Bytes bytes;
    bool ok;
    bool operator==(const Encoded&) const = default;
};

// The encoder's result after a few bytes already in out (it appends), with the block steps of
// level, or the plain step alone for null.
Encoded encode(From from, const Bytes& in, const Iso2022KrBlockEncoder::Level* level) {
    LogNull log;
    DataBuffer out;
    EXPECT_TRUE(out.append("ab", 2));
    const uint32_t n = static_cast<uint32_t>(in.size());
    const bool ok = from == From::utf8 ? Korean().encodeUtf8ToIso2022Kr(in.data(), n, out, log, level)
                                       : Korean().encodeUtf16ToIso2022Kr(in.data(), n, out, log, level);
    return {bytesOf(out), ok};
}

// Every level gives what the plain step gives; true when they all did.
bool sameAtEveryLevel(From from, const Bytes& in) {
    static const std::vector<Iso2022KrBlockEncoder::Level> levels = Iso2022KrBlockEncoder::levels();
    const Encoded plain = encode(from, in, nullptr);
    bool same = true;
    for (const auto& level : levels) {
        const Encoded fast = encode(from, in, &level);
        if (fast == plain) continue;
        ADD_FAILURE() << level.name << (from == From::utf8 ? " from UTF-8" : " from UTF-16") << " on "
                      << hexOf(in.size() > 96 ? Bytes(in.begin(), in.begin() + 96) : in) << " gives ok=" << fast.ok
                      << " " << fast.bytes.size() << " bytes, the plain step ok=" << plain.ok << " "
                      << plain.bytes.size() << " bytes";
        same = false;
    }
    return same;
}

Bytes fixtureUtf8() {
    std::ifstream in(std::string(QX_SOURCE_DIR) + "/tests/charset/data/iso2022-ko.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    return Bytes(text.begin(), text.end());
}

Bytes utf16Of(const Bytes& utf8) {
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    EXPECT_TRUE(ec.EncConvert(65001, 1200, utf8.data(), static_cast<uint32_t>(utf8.size()), out, log));
    return bytesOf(out);
}

Bytes cut(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

}  // namespace

// The whole text from every start within four blocks (and a UTF-8 slice edge), and a stretch
// of it cut at every pair of ends within three blocks, so that every block edge falls on
// every place of a word and the text starts and ends shifted and not. From UTF-8 the cuts
// also fall inside characters.
TEST(Iso2022KrBlockEncoder, RealTextCutAnywhere) {
    const Bytes utf8 = fixtureUtf8();
    ASSERT_GT(utf8.size(), 10000u);
    const Bytes utf16 = utf16Of(utf8);
    EXPECT_TRUE(encode(From::utf16, utf16, nullptr).ok);
    EXPECT_TRUE(encode(From::utf8, utf8, nullptr).ok);
    for (size_t start = 0; start < 64; ++start) {
        ASSERT_TRUE(sameAtEveryLevel(From::utf16, cut(utf16, 2 * start, utf16.size()))) << "unit " << start;
        ASSERT_TRUE(sameAtEveryLevel(From::utf8, cut(utf8, start, utf8.size()))) << "byte " << start;
        ASSERT_TRUE(sameAtEveryLevel(From::utf8, cut(utf8, 2000 + start, utf8.size()))) << "byte " << 2000 + start;
    }
    for (size_t start = 0; start < 48; ++start) {
        for (size_t length = 1; length < 48; ++length) {
            const size_t at = 3000 + 2 * start;
            ASSERT_TRUE(sameAtEveryLevel(From::utf16, cut(utf16, at, at + 2 * (16 + length)))) << start << " " << length;
            ASSERT_TRUE(sameAtEveryLevel(From::utf8, cut(utf8, 3000 + start, 3000 + start + 128 + 2 * length)))
                    << start << " " << length;
        }
    }
}

// Each piece the block steps must leave alone or take exactly as the plain step does, put at
// every position across the first blocks and around the first UTF-8 slice edge of real text.
TEST(Iso2022KrBlockEncoder, AwkwardPiecesAtEveryPosition) {
    struct Piece {
        const char* name;
        std::vector<uint16_t> units;  // from UTF-16
        Bytes utf8;                   // from UTF-8
    };
    const Piece pieces[] = {
            {"NUL", {0x0000}, {0x00}},
            {"ESC, SO and SI, copied as ASCII", {0x1B, 0x0E, 0x0F}, {0x1B, 0x0E, 0x0F}},
            {"CR LF", {0x0D, 0x0A}, {0x0D, 0x0A}},
            {"DEL and U+0080", {0x7F, 0x80}, {0x7F, 0xC2, 0x80}},
            {"a two-byte character with a pair (middle dot)", {0x00B7}, {0xC2, 0xB7}},
            {"a hanja with a pair", {0x6F22}, {0xE6, 0xBC, 0xA2}},
            {"a Hangul syllable outside KS X 1001", {0xB620}, {0xEB, 0x98, 0xA0}},
            {"a Latin letter without a pair", {0x00E9}, {0xC3, 0xA9}},
            {"U+FEFF inside the text", {0xFEFF}, {0xEF, 0xBB, 0xBF}},
            {"U+FFFE and U+FFFF", {0xFFFE, 0xFFFF}, {0xEF, 0xBF, 0xBE, 0xEF, 0xBF, 0xBF}},
            {"U+FFFF alone", {0xFFFF}, {0xEF, 0xBF, 0xBF}},
            {"a surrogate pair", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
            {"a lone high surrogate", {0xD800}, {0xED, 0xA0, 0x80}},
            {"a lone low surrogate", {0xDC00}, {0xED, 0xB0, 0x80}},
            {"a lone trail byte", {}, {0x80}},
            {"a sequence cut short", {}, {0xEA, 0xB0}},
            {"an overlong NUL", {}, {0xC0, 0x80}},
            {"an overlong three-byte form", {}, {0xE0, 0x82, 0xB7}},
            {"past U+10FFFF", {}, {0xF4, 0x90, 0x80, 0x80}},
            {"Hangul between spaces", {0x20, 0xAC00, 0x20, 0xAC01, 0x20}, {0x20, 0xEA, 0xB0, 0x80, 0x20, 0xEA, 0xB0, 0x81, 0x20}},
    };
    Bytes utf8 = fixtureUtf8();
    utf8.resize(2400);
    while (utf8.back() != '\n') utf8.pop_back();
    const Bytes utf16 = utf16Of(utf8);
    for (const Piece& piece : pieces) {
        SCOPED_TRACE(piece.name);
        if (!piece.units.empty()) {
            const Bytes wide = support::le16(piece.units);
            for (size_t at = 0; at < 80; ++at) {
                Bytes in = utf16;
                in.insert(in.begin() + 2 * at, wide.begin(), wide.end());
                ASSERT_TRUE(sameAtEveryLevel(From::utf16, in)) << "unit " << at;
                in.resize(2 * at + wide.size() + 2 * (at % 20));
                ASSERT_TRUE(sameAtEveryLevel(From::utf16, in)) << "unit " << at << ", cut after";
            }
        }
        for (size_t at = 0; at < utf8.size(); at += at < 160 || (at >= 1960 && at < 2120) ? 1 : 97) {
            Bytes in = utf8;
            in.insert(in.begin() + at, piece.utf8.begin(), piece.utf8.end());
            ASSERT_TRUE(sameAtEveryLevel(From::utf8, in)) << "byte " << at;
        }
    }
}

// Text that shifts at nearly every unit needs more output than the encoders reserve first
// (up to two and a half bytes a unit); the block steps meet the end of their room and go on
// after the plain step has grown it. The same text wholly Korean, wholly ASCII, and Hangul
// with the KS X 1001 symbols of two-byte UTF-8 forms.
TEST(Iso2022KrBlockEncoder, OutputGrowsUnderTheBlockSteps) {
    const std::vector<std::vector<uint16_t>> patterns = {
            {'a', 0xAC00},
            {0xAC00, ' ', 0xB098, 0xB2E4, ',', ' '},
            {0xD55C},
            {'x'},
            {0x00B7, 0xAC00, 0x00B0, '.'},
    };
    for (const auto& pattern : patterns) {
        for (size_t units : {size_t{17}, size_t{4099}, size_t{40000}}) {
            std::vector<uint16_t> text;
            while (text.size() < units) text.insert(text.end(), pattern.begin(), pattern.end());
            text.resize(units);
            const Bytes utf16 = support::le16(text);
            ASSERT_TRUE(sameAtEveryLevel(From::utf16, utf16)) << hexOf(support::le16(pattern)) << " x " << units;
            ASSERT_TRUE(sameAtEveryLevel(From::utf8, [&] {
                EncodingConvert ec;
                LogNull log;
                DataBuffer out;
                EXPECT_TRUE(ec.EncConvert(1200, 65001, utf16.data(), static_cast<uint32_t>(utf16.size()), out, log));
                return bytesOf(out);
            }())) << hexOf(support::le16(pattern)) << " x " << units;
            EXPECT_TRUE(encode(From::utf16, utf16, nullptr).ok);
        }
    }
}
