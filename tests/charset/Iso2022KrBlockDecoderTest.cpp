// The block step of the ISO-2022-KR decoders against the one-pass step alone: the same bytes and
// the same verdict, to UTF-16LE and to UTF-8, on real text cut at every offset across block
// edges and with each awkward piece put at every offset of a Korean text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "charset/Iso2022KrBlockDecoder.h"
#include "charset/Korean.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "support/EngineConvert.h"
#include "text/DataBuffer.h"

using namespace quidlex;
using support::Bytes;
using support::bytesOf;

namespace {

struct Decoded {
    Bytes bytes;
    bool ok;
    bool operator==(const Decoded&) const = default;
};

Decoded decode(KrBlockLevel level, bool toUtf16, const uint8_t* in, size_t length) {
    LogNull log;
    DataBuffer out;
    Korean k;
    const uint32_t n = static_cast<uint32_t>(length);
    const bool ok = toUtf16 ? k.decodeIso2022KrToUtf16At(level, in, n, out, log)
                            : k.decodeIso2022KrToUtf8At(level, in, n, out, log);
    return {bytesOf(out), ok};
}

// Both targets of every block step the host runs give what the one-pass step gives on
// in[0, length).
void expectSameAsPlain(const uint8_t* in, size_t length) {
    for (const bool toUtf16 : {true, false}) {
        const Decoded plain = decode(KrBlockLevel::plain, toUtf16, in, length);
        for (const KrBlockLevel level : {KrBlockLevel::avx2, KrBlockLevel::avx512}) {
            if (level > Iso2022KrBlockDecoder::hostLevel()) break;
            const Decoded blocks = decode(level, toUtf16, in, length);
            ASSERT_TRUE(blocks == plain) << (toUtf16 ? "UTF-16LE" : "UTF-8") << ", level " << static_cast<int>(level)
                                         << ", " << length << " bytes";
        }
    }
}

// The Korean round-trip fixture as ISO-2022-KR, encoded whole (one designation) or line by line
// (a designation at the start of every line, as mailers write it).
Bytes koreanSample(bool byLine) {
    std::ifstream f(std::string(QX_SOURCE_DIR) + "/tests/charset/data/iso2022-ko.txt", std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    const std::string text = s.str();
    Bytes iso;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        const size_t end = !byLine || nl == std::string::npos ? text.size() : nl + 1;
        Bytes part;
        EXPECT_TRUE(support::engineConvert(65001, 50225, reinterpret_cast<const uint8_t*>(text.data()) + start,
                                           end - start, part));
        iso.insert(iso.end(), part.begin(), part.end());
        start = end;
    }
    return iso;
}

// Real text, cut at every start and end around the first blocks: shifted and unshifted starts,
// pairs and designations across every block edge.
TEST(Iso2022KrBlockDecoder, RealTextAtEveryOffset) {
    for (const bool byLine : {false, true}) {
        SCOPED_TRACE(byLine ? "line by line" : "whole");
        const Bytes iso = koreanSample(byLine);
        ASSERT_GT(iso.size(), 4096u);
        // The whole text decodes in one pass.
        expectSameAsPlain(iso.data(), iso.size());
        EXPECT_TRUE(decode(Iso2022KrBlockDecoder::hostLevel(), true, iso.data(), iso.size()).ok);
        for (size_t start = 0; start < 130; ++start) {
            for (size_t length = 0; length <= 300 && start + length <= iso.size(); length += start % 7 + 1) {
                expectSameAsPlain(iso.data() + start, length);
            }
            expectSameAsPlain(iso.data() + start, iso.size() - start);
        }
    }
}

// A shifted Korean text (words of pairs, SI space SO between them) with one awkward piece put at
// every offset, so that each falls in every place of a block and across its edges.
TEST(Iso2022KrBlockDecoder, AwkwardPiecesAtEveryOffset) {
    Bytes text = {0x1B, 0x24, 0x29, 0x43};
    for (int word = 0; word < 40; ++word) {
        text.push_back(0x0E);
        for (int syllable = 0; syllable < 2 + word % 3; ++syllable) {
            text.push_back(static_cast<uint8_t>(0x30 + (word * 3 + syllable) % 25));
            text.push_back(static_cast<uint8_t>(0x21 + (word * 7 + syllable * 11) % 94));
        }
        text.push_back(0x0F);
        text.push_back(word % 9 == 8 ? 0x0A : 0x20);
    }
    const struct {
        const char* name;
        Bytes piece;
    } kPieces[] = {
        {"designation", {0x1B, 0x24, 0x29, 0x43}},
        {"ESC alone", {0x1B, 0x28, 0x42}},
        {"SO", {0x0E}},
        {"SI", {0x0F}},
        {"SO SO", {0x0E, 0x0E}},
        {"lone shifted byte", {0x0E, 0x30, 0x0F}},
        {"pair", {0x30, 0x21}},
        {"CR LF", {0x0D, 0x0A}},
        {"tab and DEL", {0x09, 0x7F}},
        {"space", {0x20}},
        {"SI space SO", {0x0F, 0x20, 0x0E}},
        {"byte 80 or above", {0xB0, 0xA1}},
        {"NUL", {0x00}},
        {"unmapped pair", {0x0E, 0x2F, 0x21, 0x0F}},
        {"pair of C0 bytes", {0x0E, 0x1F, 0x1F, 0x0F}},
    };
    for (const auto& c : kPieces) {
        SCOPED_TRACE(c.name);
        for (size_t at = 0; at <= 140; ++at) {
            Bytes in = text;
            in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), c.piece.begin(), c.piece.end());
            expectSameAsPlain(in.data(), in.size());
        }
    }
}

// Long runs that fill whole blocks: all pairs, pairs of every UTF-8 length, all ASCII, and
// SO, SI and pairs at the last bytes of blocks, with the text cut at every length across the first blocks.
TEST(Iso2022KrBlockDecoder, WholeBlocksOfOneKind) {
    Bytes pairs = {0x0E};
    for (int i = 0; i < 200; ++i) {
        pairs.push_back(static_cast<uint8_t>(0x30 + i % 25));
        pairs.push_back(static_cast<uint8_t>(0x21 + i % 94));
    }
    // Hangul, Greek and Cyrillic pairs between words: UTF-8 forms of three, two and one bytes.
    Bytes mixed;
    for (int i = 0; i < 120; ++i) {
        const uint8_t kind = static_cast<uint8_t>(i % 3);
        mixed.push_back(0x0E);
        mixed.push_back(kind == 0 ? 0x30 : kind == 1 ? 0x25 : 0x2C);
        mixed.push_back(static_cast<uint8_t>(kind == 0 ? 0x21 + i % 94 : kind == 1 ? 0x41 + i % 24 : 0x21 + i % 33));
        if (i % 2 == 0) mixed.insert(mixed.end(), {0x0F, 0x20});
    }
    Bytes ascii(300, 'a');
    Bytes edges;
    for (int i = 0; i < 12; ++i) {
        edges.insert(edges.end(), static_cast<size_t>(58 + i % 6), 'x');
        edges.insert(edges.end(), {0x0E, 0x30, 0x21, 0x0F});
    }
    for (const Bytes* in : {&pairs, &mixed, &ascii, &edges}) {
        for (size_t length = 1; length <= in->size(); ++length) expectSameAsPlain(in->data(), length);
    }
}

}  // namespace
