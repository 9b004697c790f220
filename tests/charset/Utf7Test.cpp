#include "charset/Utf7.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "charset/ConversionLosses.h"
#include "support/Bytes.h"
#include "support/FailNthAllocation.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

using support::ascii;
using support::Bytes;
using support::bytesOf;
using support::le16;

constexpr utf7::DecodeLevel kLevels[] = {utf7::DecodeLevel::scalar, utf7::DecodeLevel::sse2,
                                          utf7::DecodeLevel::ssse3, utf7::DecodeLevel::avx2};

struct Decoded {
    bool ran;
    Bytes units;
    uint32_t malformed;
    int64_t first;
    bool operator==(const Decoded&) const = default;
};

Decoded decodeAt(utf7::DecodeLevel level, const Bytes& in) {
    DataBuffer out;
    LossTally bad;
    const bool ran = utf7::decodeAt(level, in.data(), static_cast<uint32_t>(in.size()), out, bad);
    return {ran, bytesOf(out), bad.count, bad.first};
}

std::string show(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Every level against the byte-at-a-time reference, on each tail of the input (so that every
// piece meets the block edges at every offset) and on the first half of each tail (so that
// pieces also end inside runs).
void expectLevelsAgree(const Bytes& in) {
    for (size_t from = 0; from <= in.size(); ++from) {
        for (size_t to : {in.size(), from + (in.size() - from) / 2}) {
            const Bytes piece(in.begin() + static_cast<std::ptrdiff_t>(from), in.begin() + static_cast<std::ptrdiff_t>(to));
            // The fast levels first: their staging chunk lies where the reference's did, and
            // must not find the reference's units there.
            std::vector<Decoded> got;
            for (utf7::DecodeLevel level : kLevels) got.push_back(decodeAt(level, piece));
            const Decoded want = decodeAt(utf7::DecodeLevel::scalar, piece);
            for (size_t k = 0; k < got.size(); ++k)
                ASSERT_EQ(got[k], want) << "level " << k << " on \"" << show(piece) << "\"";
        }
    }
}

TEST(Utf7Test, DecodesRunsOfEveryLengthAndEnd) {
    // Base64 runs of every length from 0 to 40 bytes (whole units, held bits that are zero and
    // that are not), closed by "-", by a direct byte, by "+", by a NUL, by a byte above 0x7F,
    // by a line feed, or by the end of the input.
    const std::string alphabet = "BB4EMAQ/ZeVnLIqe+2D3eAAwMEE0BDgEOQQ9";
    const std::string closers[] = {"-", " ", "+", std::string(1, '\0'), "\xC3", "\n", "=", "."};
    for (size_t n = 0; n <= 40; ++n) {
        SCOPED_TRACE("runs of " + std::to_string(n));
        std::string run;
        for (size_t k = 0; k < n; ++k) run += alphabet[(k * 7 + n) % alphabet.size()];
        std::string text;
        for (const std::string& close : closers) text += "ab +" + run + close + "c+-d ";
        expectLevelsAgree(ascii(text + "+" + run));
        // Runs apart by a few spaces and nothing else, which the fast levels take without a
        // step; every tail puts their ends at another place in the blocks. Runs of "A" hold
        // bits that are zero, and those of one or two give no unit.
        std::string words;
        for (size_t j = 0; j < 30; ++j) {
            words += '+';
            words.append(j % 2 != 0 ? run : std::string(n, 'A'));
            words += j % 3 != 0 ? '-' : '.';
            words.append(j % 4 + 1, ' ');
        }
        expectLevelsAgree(ascii(words));
    }
}

TEST(Utf7Test, DecodesAwkwardMixes) {
    const std::string pieces[] = {
        "Hi Mom -+Jjo--! ",                    // a run before a hyphen that is text
        "+-+-++--",                            // "+-" and runs that give nothing
        "+AGEAYgBj-",                          // a run of whole units
        "+AOk-",                               // a run that holds two zero bits at its end
        "+ZeVnLIqeB-",                         // and one that holds bits that are not zero
        "+2D3eAA-+2D0-",                       // a surrogate pair, and a lone high half
        "The quick brown fox jumps over it.",  // direct text longer than a block
        std::string("\x00\x7F\x80\xFF", 4),    // NUL, DEL, bytes above 0x7F
        "+BB4EMA/BDgEOQ+/",                    // "/" and "+" inside a run
        "+BB4EMA\xD0\x9F-",                    // a byte above 0x7F inside a run
        "\r\n+BB4EMA\n",                       // a line feed closing a run
    };
    std::string text;
    for (size_t round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(pieces); ++i) text += pieces[(i * 5 + round) % std::size(pieces)];
    expectLevelsAgree(ascii(text));
}

TEST(Utf7Test, BlockPathsGiveTheRightUnits) {
    // Each text four times over, long enough for every block path; the units and the
    // malformed runs as the text says.
    struct Case {
        const char* what;
        std::string in;
        Bytes units;
        uint32_t malformed;
        int64_t first;
    };
    const Case cases[] = {
        {"Cyrillic words between spaces", "+BB4EMA- +BDAEOQ- +BB4EMA- +BDAEOQ- end",
         le16(u"\u041E\u0430 \u0430\u0439 \u041E\u0430 \u0430\u0439 end"), 0, -1},
        {"a run of 16 base64 bytes and more", "+ZeVnLIqeZeVnLIqeZeVnLIqe- xyz",
         le16(u"\u65E5\u672C\u8A9E\u65E5\u672C\u8A9E\u65E5\u672C\u8A9E xyz"), 0, -1},
        {"bits left over that are not zero", "abcdefghijklmnopq +ZeVnLIqeB. abcdefghijklmnop",
         le16(u"abcdefghijklmnopq \u65E5\u672C\u8A9E. abcdefghijklmnop"), 1, 18},
        {"a run of one base64 byte", "abcdefghijklmnopq +A- abcdefghijklmnop", le16(u"abcdefghijklmnopq  abcdefghijklmnop"),
         1, 18},
    };
    for (const Case& c : cases) {
        Bytes in, units;
        for (int k = 0; k < 4; ++k) {
            const Bytes text = ascii(c.in);
            in.insert(in.end(), text.begin(), text.end());
            units.insert(units.end(), c.units.begin(), c.units.end());
        }
        for (utf7::DecodeLevel level : kLevels) {
            const Decoded d = decodeAt(level, in);
            EXPECT_TRUE(d.ran) << c.what;
            EXPECT_EQ(d.units, units) << c.what << " at level " << static_cast<int>(level);
            EXPECT_EQ(d.malformed, 4 * c.malformed) << c.what;
            EXPECT_EQ(d.first, c.first) << c.what;
        }
    }
}

// Encoding: every level against the unit-at-a-time reference on each tail of the units, and
// the reference's bytes decode back to the units.
Bytes encodeAt(utf7::EncodeLevel level, const Bytes& utf16) {
    DataBuffer out;
    EXPECT_TRUE(utf7::encodeAt(level, utf16.data(), static_cast<uint32_t>(utf16.size()), out));
    return bytesOf(out);
}

void expectEncodersAgree(const std::u16string& text) {
    Bytes utf16;
    for (char16_t u : text) support::putLe16(utf16, u);
    for (size_t from = 0; from < utf16.size(); from += 2) {
        const Bytes piece(utf16.begin() + static_cast<std::ptrdiff_t>(from), utf16.end());
        // The fast level first: its staging chunk lies where the reference's did, and must not
        // find the reference's bytes there.
        const Bytes fast = encodeAt(utf7::EncodeLevel::avx2, piece);
        const Bytes want = encodeAt(utf7::EncodeLevel::scalar, piece);
        ASSERT_EQ(fast, want) << "from unit " << from / 2;
        const Decoded back = decodeAt(utf7::DecodeLevel::scalar, want);
        const bool marked = piece[0] == 0xFF && piece[1] == 0xFE;
        ASSERT_EQ(back.units, Bytes(piece.begin() + (marked ? 2 : 0), piece.end())) << "from unit " << from / 2;
        ASSERT_EQ(back.malformed, 0u);
    }
}

TEST(Utf7Test, EncodesRunsOfEveryLength) {
    // Runs of 1 to 40 units (Cyrillic, CJK, a surrogate pair, "+" and "~" inside them, NUL, the
    // largest units) between direct text of one to four units, and "+" outside runs.
    const std::u16string inRun = u"\u041E\u0430\u65E5\U0001F600+~\u0000\uFFFF\u8000\u00FF\u0100\u00E9";
    for (size_t n = 1; n <= 40; ++n) {
        SCOPED_TRACE("runs of " + std::to_string(n));
        std::u16string text;
        for (size_t j = 0; j < 12; ++j) {
            for (size_t k = 0; k < n; ++k) text += inRun[(k * 5 + j) % inRun.size()];
            text += std::u16string(u"a b-c+d. ").substr(j % 4, j % 4 + 1);
        }
        expectEncodersAgree(text);
    }
}

TEST(Utf7Test, EncodesLongDirectTextAndMarks) {
    std::u16string text = u"\uFEFFThe quick brown fox (1,2,3): is it? Yes.\t\r\n";
    for (int k = 0; k < 3; ++k) text += text;
    text += u"\u65E5\u672C\u8A9E\u3067\u3059\u3002";
    for (int k = 0; k < 30; ++k) text += u"\u6587\u5B57";  // a long run
    text += u"+-+";
    expectEncodersAgree(text);
}

// Runs convert (which appends to out) failing each allocation in turn: out is then either the
// whole result after "kept" (the buffer may grow by less when a larger block is refused) or
// "kept" alone, and convert says which.
template <typename Convert>
void walkAllocationFailures(const Bytes& result, Convert convert) {
    Bytes whole = ascii("kept");
    whole.insert(whole.end(), result.begin(), result.end());
    for (int failAt = 1;; ++failAt) {
        DataBuffer out;
        ASSERT_TRUE(out.append("kept", 4));
        testing_support::FailNthAllocation fail(failAt);
        const bool ran = convert(out);
        EXPECT_EQ(bytesOf(out), ran ? whole : ascii("kept")) << "allocation " << failAt;
        if (testing_support::FailNthAllocation::calls() < failAt) break;
    }
}

TEST(Utf7Test, FailedAllocationLeavesTheOutputAsItWas) {
    std::string text;
    while (text.size() < 40000) text += "+BB4EMA- +ZeVnLIqeZeVnLIqe- plain text, ";
    const Bytes in = ascii(text);
    const Bytes units = decodeAt(utf7::DecodeLevel::scalar, in).units;
    for (utf7::DecodeLevel level : kLevels) {
        walkAllocationFailures(units, [&](DataBuffer& out) {
            LossTally bad;
            return utf7::decodeAt(level, in.data(), static_cast<uint32_t>(in.size()), out, bad);
        });
    }
    for (utf7::EncodeLevel level : {utf7::EncodeLevel::scalar, utf7::EncodeLevel::avx2}) {
        walkAllocationFailures(in, [&](DataBuffer& out) {
            return utf7::encodeAt(level, units.data(), static_cast<uint32_t>(units.size()), out);
        });
    }
}

}  // namespace
