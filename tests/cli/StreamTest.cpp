// The command's streaming converter and codecs: converting in blocks of any size gives the
// bytes and the verdict of converting the whole input at once, for every charset family.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Io.h"
#include "StreamCodec.h"
#include "StreamConvert.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

using namespace qxcli;
using quidlex::DataBuffer;

namespace {

// What one conversion left behind: the bytes written before it ended, and where it stopped if it
// failed. The offset stays 0 on success, so two successful runs compare equal on their bytes
// alone.
struct Outcome {
    std::string bytes;
    bool ok = true;
    uint64_t offset = 0;

    bool operator==(const Outcome& o) const { return bytes == o.bytes && ok == o.ok && offset == o.offset; }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Outcome. Without it a failed comparison would not show the bytes in this readable form.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << (o.ok ? "ok" : "failed at ") << (o.ok ? "" : std::to_string(o.offset)) << ", " << o.bytes.size()
        << " bytes:";
    // Going through unsigned char keeps 0xE9 printing as e9; a signed char would widen to a
    // negative int and print as ffffffe9. The base returns to decimal after each byte so that
    // later numbers in the message are not in hex.
    for (unsigned char c : o.bytes) *os << ' ' << std::hex << static_cast<int>(c) << std::dec;
}

// The cuts are ascending end positions inside the input, without its size. An empty list therefore
// means one feed of everything, which is how the tests get their reference result.
Outcome convertInPieces(int from, int to, bool drop, MarkMode marks, const std::string& input,
                        const std::vector<size_t>& cuts) {
    StreamConverter conv(from, to, drop, marks);
    Outcome r;
    std::string pending;
    DataBuffer out;
    size_t at = 0;
    // Runs once more than there are cuts: cuts {3, 5} on 8 bytes feed 0-3, 3-5 and 5-8, the last
    // one marked final. Empty input still gets its one final feed, so the converter always learns
    // that the stream has ended, unless it failed earlier.
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t end = i < cuts.size() ? cuts[i] : input.size();
        // Nothing here clears pending, so feed itself must take out what it has converted and
        // leave an unfinished character for the next piece to complete.
        pending.append(input, at, end - at);
        at = end;
        const bool final = i == cuts.size();
        // After a failure the output so far is kept and compared too. The offset must count from
        // the start of the whole input, not of the piece, or a cut run could not equal the whole
        // one.
        if (!conv.feed(pending, final, out)) {
            r.ok = false;
            r.offset = conv.problem().offset;
            break;
        }
    }
    r.bytes.assign(reinterpret_cast<const char*>(out.getData()), out.getSize());
    return r;
}

// Random text in the repertoire of a code page: the UTF-16 units are drawn from ranges the
// code page maps (with line breaks, U+0000 and U+FEFF among them) and encoded whole.
std::string randomText(int cp, std::mt19937& rng, size_t units) {
    std::vector<std::pair<uint16_t, uint16_t>> ranges = {{0x20, 0x7E}, {0x0A, 0x0A}, {0x0D, 0x0D}};
    switch (cp) {
        case 1252: ranges.push_back({0xE0, 0xFF}); break;
        // These three code pages share one mixed list of kana, Hangul and ideographs, which not
        // each of them need map in full. The encoder below runs with its drop flag set for that
        // reason.
        case 50220: case 50225: case 54936: ranges.push_back({0x3041, 0x3093}); ranges.push_back({0xAC00, 0xAC40}); ranges.push_back({0x4E00, 0x4E20}); break;
        case 932: case 51932: ranges.push_back({0x3041, 0x3093}); ranges.push_back({0x4E00, 0x4E20}); ranges.push_back({0xFF71, 0xFF9D}); break;
        case 936: case 950: ranges.push_back({0x4E00, 0x4E20}); break;
        case 949: ranges.push_back({0xAC00, 0xAC40}); break;
        case 37: ranges.push_back({0xE0, 0xFF}); break;
        default:  // the Unicode forms: anything, U+0000, marks and surrogate pairs included
            ranges.push_back({0x00, 0x00});
            ranges.push_back({0xFEFF, 0xFEFF});
            ranges.push_back({0x0400, 0x04FF});
            ranges.push_back({0x4E00, 0x9FFF});
            ranges.push_back({0xD83D, 0xD83D});  // followed by a low surrogate below
            break;
    }
    std::u16string text;
    while (text.size() < units) {
        // The range is picked first and the unit second, so a range of one unit, such as a line
        // feed or U+FEFF, comes up as often as a range of thousands.
        const auto& r = ranges[rng() % ranges.size()];
        // The + 1 makes the upper end inclusive and keeps the modulus at 1, not 0, for ranges of a
        // single unit.
        const uint16_t u = static_cast<uint16_t>(r.first + rng() % (r.second - r.first + 1));
        text.push_back(u);
        // Completes the pair at once, giving U+1F600 to U+1F63F, so the text never holds a lone
        // surrogate. It may end up one unit longer than asked.
        if (u == 0xD83D) text.push_back(static_cast<char16_t>(0xDE00 + rng() % 64));
    }
    // Encode whole through the converter itself, without a mark, then drop nothing.
    std::string utf16(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    // The units in memory already are this code page's bytes on a little-endian host, so there is
    // nothing to encode.
    if (cp == 1200) return utf16;
    StreamConverter enc(1200, cp, true, MarkMode::drop);
    DataBuffer out;
    EXPECT_TRUE(enc.feed(utf16, true, out));
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

// About three steps in four are 1 to 7 bytes long, short enough to split multibyte characters and
// escape sequences often; the rest reach up to 64. Cuts strictly ascend and stay below n, so input
// of 0 or 1 bytes gets none.
std::vector<size_t> randomCuts(std::mt19937& rng, size_t n) {
    std::vector<size_t> cuts;
    size_t at = 0;
    while (at < n) {
        at += 1 + rng() % (rng() % 4 == 0 ? 64 : 7);
        if (at < n) cuts.push_back(at);
    }
    return cuts;
}

}  // namespace

TEST(StreamConvert, PiecesOfAnySizeGiveTheWholeConversion) {
    struct Route {
        int from, to;
    };
    const Route routes[] = {
        {65001, 1200}, {65001, 65006}, {1200, 65001}, {1201, 65005}, {65005, 65001}, {65006, 1201},
        {65001, 65000}, {65000, 65001}, {1252, 65001}, {65001, 1252}, {932, 65001}, {65001, 932},
        {936, 1200}, {949, 65001}, {950, 65001}, {51932, 65001}, {37, 65001}, {65001, 65001}, {1200, 1200},
        {65001, 50220}, {50220, 65001}, {65001, 50225}, {50225, 65001}, {54936, 65001}, {65001, 54936},
    };
    // The fixed seed makes each run draw the same data, so a failing route and round can be
    // repeated.
    std::mt19937 rng(12345);
    for (const Route& r : routes) {
        for (int round = 0; round < 6; ++round) {
            const std::string input = randomText(r.from, rng, 50 + rng() % 400);
            // Without dropping, a run ends at the first problem and checks its offset; with
            // dropping, the input behind a bad character is compared as well.
            for (bool drop : {false, true}) {
                const Outcome whole = convertInPieces(r.from, r.to, drop, MarkMode::keep, input, {});
                const Outcome pieces = convertInPieces(r.from, r.to, drop, MarkMode::keep, input, randomCuts(rng, input.size()));
                ASSERT_EQ(pieces, whole) << r.from << " -> " << r.to << " round " << round << " drop " << drop;
            }
            // Random bytes: ill-formed input meets every cut, and still converts the same.
            std::string noise(30 + rng() % 200, '\0');
            // A third of the bytes are forced into ASCII, and half of the others land there by
            // chance, so well-formed stretches separate the bad sequences.
            for (char& c : noise) c = static_cast<char>(rng() % 3 == 0 ? rng() % 0x80 : rng() % 256);
            for (bool drop : {false, true}) {
                const Outcome whole = convertInPieces(r.from, r.to, drop, MarkMode::keep, noise, {});
                const Outcome pieces = convertInPieces(r.from, r.to, drop, MarkMode::keep, noise, randomCuts(rng, noise.size()));
                ASSERT_EQ(pieces, whole) << r.from << " -> " << r.to << " noise round " << round << " drop " << drop;
            }
        }
    }
}

// U+0000 survives every route, marks follow the mark mode, and the first bad character is
// located exactly.
TEST(StreamConvert, NulMarksAndProblems) {
    struct Case {
        int from, to;
        MarkMode marks;
        std::string input, output;
        bool ok;
        uint64_t offset;
    };
    // A separate string, because a NUL inside a plain literal would end its conversion to
    // std::string.
    const std::string nul(1, '\0');
    // Offsets name the first byte of the offending character. In "ab\xE2\x82\xAC" "c\xE4\xB8\x80"
    // the euro sign takes bytes 2 to 4 and converts to 0x80, c is byte 5, and the ideograph fails
    // at 6. Input that ends inside a character fails at that character's start: 2 for the cut euro
    // sign, 4 for the half UTF-32 unit.
    const Case cases[] = {
        {65001, 1252, MarkMode::keep, "a" + nul + "b", "a" + nul + "b", true, 0},
        {1252, 65001, MarkMode::keep, "a" + nul + "\xE9", "a" + nul + "\xC3\xA9", true, 0},
        {65001, 65001, MarkMode::keep, "a" + nul + "b", "a" + nul + "b", true, 0},
        {65001, 1200, MarkMode::keep, "\xEF\xBB\xBF" "a", "\xFF\xFE" "a" + nul, true, 0},
        {65001, 1200, MarkMode::drop, "\xEF\xBB\xBF" "a", "a" + nul, true, 0},
        {65001, 65001, MarkMode::add, "a", "\xEF\xBB\xBF" "a", true, 0},
        // A second mark is text; a mark in the middle is text.
        {65001, 1201, MarkMode::drop, "\xEF\xBB\xBF\xEF\xBB\xBF" "a", "\xFE\xFF" + nul + "a", true, 0},
        // A big-endian mark sets the byte order of UTF-16 input.
        {1200, 1200, MarkMode::drop, "\xFE\xFF" + nul + "a", "a" + nul, true, 0},
        // The first character that does not convert, by byte offset.
        {65001, 1252, MarkMode::keep, "ab\xE2\x82\xAC" "c\xE4\xB8\x80", "ab\x80" "c", false, 6},
        {1252, 65001, MarkMode::keep, "ab\x81" "c", "ab", false, 2},
        {65001, 1200, MarkMode::keep, "ab\xE2\x82", "a" + nul + "b" + nul, false, 2},
        {65005, 65001, MarkMode::keep, std::string("a\0\0\0b\0", 6), "a", false, 4},
    };
    for (const Case& c : cases) {
        const Outcome r = convertInPieces(c.from, c.to, false, c.marks, c.input, {});
        EXPECT_EQ(r.bytes, c.output) << c.from << " -> " << c.to << " " << c.input;
        EXPECT_EQ(r.ok, c.ok) << c.from << " -> " << c.to << " " << c.input;
        if (!c.ok) {
            EXPECT_EQ(r.offset, c.offset) << c.from << " -> " << c.to << " " << c.input;
        }
    }
}

// The streamed codecs give the same text and bytes whatever the block size, wrapping included.
TEST(StreamCodec, BlocksOfAnySizeGiveTheWholeResult) {
    char dir[] = "/tmp/qxstring_codec_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/in", out = std::string(dir) + "/out";
    auto slurp = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    auto run = [&](const Codec& codec, bool decode, const std::string& input, CodecOptions options) {
        {
            // The inner scope closes the file, and so flushes it, before Input reads it.
            std::ofstream f(in, std::ios::binary);
            f << input;
        }
        Input input_({in});
        Output output;
        // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda returns one.
        EXPECT_TRUE(output.open(out));
        const int status = decode ? decodeStream(codec, options, input_, output, false)
                                  : encodeStream(codec, options, input_, output, false);
        // The file is read while output is still open, so the codec call must have written
        // everything out before it returns.
        return std::make_pair(status, slurp(out));
    };
    std::mt19937 rng(777);
    for (const char* name : {"base64", "modbase64", "base32", "hex", "url", "url1738", "url2396"}) {
        const Codec* codec = findCodec(name);
        ASSERT_NE(codec, nullptr) << name;
        for (int round = 0; round < 8; ++round) {
            std::string bytes(rng() % 300, '\0');
            for (char& c : bytes) c = static_cast<char>(rng() % 256);
            CodecOptions whole;
            // Odd rounds take the codec's own line width, even rounds a width from 0 to 19, so
            // line ends fall at many places within the encoded groups.
            whole.wrap = round % 2 ? codec->defaultWrap : static_cast<uint32_t>(rng() % 20);
            whole.blockSize = 1 << 20;
            CodecOptions pieces = whole;
            // Blocks of 1 to 17 bytes often end inside a group of 3 or 5 input bytes, which makes
            // the encoder carry the remainder over. The reference's block of 1 MiB holds any input
            // here at once.
            pieces.blockSize = 1 + rng() % 17;
            const auto a = run(*codec, false, bytes, whole);
            const auto b = run(*codec, false, bytes, pieces);
            ASSERT_EQ(a, b) << name << " encode, round " << round;
            // Codecs that only encode have no way back to test.
            if (!codec->decodes) continue;
            // Decoding the wrapped text in small blocks gives the bytes back.
            const auto c = run(*codec, true, a.second, pieces);
            EXPECT_EQ(c.first, 0) << name;
            EXPECT_EQ(c.second, bytes) << name << " decode, round " << round;
        }
    }
    std::system((std::string("rm -rf ") + dir).c_str());
}
