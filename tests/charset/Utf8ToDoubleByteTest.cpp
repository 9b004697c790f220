// The one-pass UTF-8 to double-byte encoder: every loop this processor runs against the
// one-character-at-a-time reference (the bytes written and where it stops), and the whole
// conversion against the two halves through UTF-16 (the route a verbose log takes), losses and
// their offsets included, on the double-byte pages: mixed text of each page's own characters, each
// awkward piece (every UTF-8 length, ill-formed and overlong bytes, surrogates, unmapped
// characters, U+FFFD, NUL, a sequence cut by the end) at every offset across the block edges,
// and real text cut anywhere.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/EncodeTable.h"
#include "charset/Utf8ToDoubleByte.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "support/EngineConvert.h"
#include "support/FailNthAllocation.h"

namespace quidlex {
namespace {

using support::Bytes;
using support::putUtf8;

struct Converted {
    Bytes out;
    ConversionLosses losses;
};

Converted convert(int toCp, const Bytes& in, bool twoHalves) {
    Converted c;
    c.losses = support::engineConvertCounted(65001, toCp, in, twoHalves, c.out);
    return c;
}

class Utf8ToDoubleByteTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        LogNull log;
        m_table = CodePageTables::acquireEncode(GetParam(), log);
        ASSERT_NE(m_table, nullptr);
        ASSERT_TRUE(Utf8ToDoubleByte::serves(*m_table));
        for (uint32_t u = 0x80; u < 0x10000; ++u) {
            if (u >= 0xD800 && u < 0xE000) continue;
            const bool mapped = m_table->code(static_cast<uint16_t>(u)) != 0;
            if (mapped) (u < 0x800 ? m_two : m_three).push_back(u);
            else if (u >= 0x800 && m_unmapped == 0) m_unmapped = u;
        }
        ASSERT_FALSE(m_three.empty());
        ASSERT_NE(m_unmapped, 0u);
    }

    // Text of the page's characters: mostly three-byte ones with ASCII between, some two-byte
    // ones where the page has them.
    Bytes mixed(std::mt19937& rng, size_t chars) const {
        Bytes b;
        for (size_t k = 0; k < chars; ++k) {
            const uint32_t r = rng() % 10;
            if (r < 3) b.push_back(static_cast<uint8_t>(0x20 + rng() % 0x5F));
            else if (r == 3 && !m_two.empty()) putUtf8(b, m_two[rng() % m_two.size()]);
            else putUtf8(b, m_three[rng() % m_three.size()]);
        }
        return b;
    }

    // Each loop writes what the reference writes and stops where it stops, into exactly the room
    // it is promised.
    void checkLoops(const Bytes& text) const {
        const auto n = static_cast<uint32_t>(text.size());
        Bytes ref(n + Utf8ToDoubleByte::kRoomAfter);
        uint32_t refStop = 0;
        const uint8_t* refEnd = Utf8ToDoubleByte::encodeScalar(*m_table, text.data(), n, refStop, ref.data());
        ref.resize(static_cast<size_t>(refEnd - ref.data()));
        for (const auto& named : Utf8ToDoubleByte::loops()) {
            Bytes out(n + Utf8ToDoubleByte::kRoomAfter);
            uint32_t stop = 0;
            const uint8_t* end = named.loop(*m_table, text.data(), n, stop, out.data());
            out.resize(static_cast<size_t>(end - out.data()));
            ASSERT_EQ(stop, refStop) << named.name << " " << support::hexOf(text);
            ASSERT_EQ(out, ref) << named.name << " " << support::hexOf(text);
        }
    }

    // The conversion gives the bytes and the losses of the two halves.
    void checkConvert(const Bytes& text) const {
        const Converted fast = convert(GetParam(), text, false);
        const Converted slow = convert(GetParam(), text, true);
        ASSERT_EQ(fast.out, slow.out) << support::hexOf(text);
        EXPECT_EQ(fast.losses.illFormed, slow.losses.illFormed);
        EXPECT_EQ(fast.losses.unencodable, slow.losses.unencodable);
        EXPECT_EQ(fast.losses.cutOff, slow.losses.cutOff);
        EXPECT_EQ(fast.losses.firstLossOffset, slow.losses.firstLossOffset) << support::hexOf(text);
        EXPECT_EQ(fast.losses.failed, slow.losses.failed);
    }

    void check(const Bytes& text) const {
        checkLoops(text);
        checkConvert(text);
    }

    const EncodeTable* m_table = nullptr;
    std::vector<uint32_t> m_two, m_three;
    uint32_t m_unmapped = 0;
};

TEST_P(Utf8ToDoubleByteTest, MixedTextOfEveryLength) {
    std::mt19937 rng(static_cast<uint32_t>(GetParam()));
    const Bytes long1 = mixed(rng, 400);
    // Every prefix: ends on each byte of each kind of character, a cut sequence among them.
    for (size_t len = 0; len <= long1.size(); ++len) checkLoops(Bytes(long1.begin(), long1.begin() + len));
    for (size_t len = 0; len <= long1.size(); len += 7) checkConvert(Bytes(long1.begin(), long1.begin() + len));
    // Runs of ASCII of every length between CJK characters, past whole blocks.
    for (size_t run = 0; run < 140; ++run) {
        Bytes b = mixed(rng, 20);
        b.insert(b.end(), run, 'a');
        const Bytes tail = mixed(rng, 30);
        b.insert(b.end(), tail.begin(), tail.end());
        check(b);
    }
    // Text well past the steps of the conversion.
    check(mixed(rng, 20000));
}

TEST_P(Utf8ToDoubleByteTest, AwkwardPieceAtEveryOffset) {
    Bytes unmapped;
    putUtf8(unmapped, m_unmapped);
    const std::vector<Bytes> pieces = {
        {0xF0, 0x9F, 0x98, 0x80},  // four bytes
        {0xF4, 0x8F, 0xBF, 0xBF},  // the last code point
        {0x80},                    // a trail without a lead
        {0xBF, 0xBF},
        {0xE3, 0x81},              // a three-byte sequence cut short (or by the end)
        {0xE3},
        {0xC3},                    // a two-byte lead alone
        {0xC0, 0xAF},              // overlong
        {0xC1, 0xBF},
        {0xE0, 0x80, 0xAF},
        {0xE0, 0x9F, 0xBF},
        {0xF0, 0x80, 0x80, 0xAF},
        {0xED, 0xA0, 0x80},        // surrogates
        {0xED, 0xBF, 0xBF},
        {0xED, 0x9F, 0xBF},        // U+D7FF, just below them
        {0xEE, 0x80, 0x80},        // U+E000, just above them
        {0xEF, 0xBF, 0xBD},        // U+FFFD
        {0xEF, 0xBF, 0xBF},        // U+FFFF
        {0x00},                    // NUL
        {0xF5, 0x80, 0x80, 0x80},
        {0xF8},
        {0xFF},
        {0xE3, 0x80, 0xE3, 0x80, 0x80},  // a lead where a trail must be
        unmapped,
    };
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 1);
    const Bytes base = mixed(rng, 90);
    for (const Bytes& piece : pieces) {
        for (size_t at = 0; at <= base.size(); ++at) {
            if (at < base.size() && (base[at] & 0xC0) == 0x80) continue;  // inside a character
            Bytes b(base.begin(), base.begin() + at);
            b.insert(b.end(), piece.begin(), piece.end());
            b.insert(b.end(), base.begin() + at, base.end());
            checkLoops(b);
            if (at % 5 == 0 || at + 1 >= base.size()) checkConvert(b);
            // Cut by the end right after the piece.
            checkLoops(Bytes(b.begin(), b.begin() + at + piece.size()));
        }
    }
    // In text past the steps: before, at and after a step's end, and at the end.
    const Bytes longBase = mixed(rng, 12000);
    for (const Bytes& piece : pieces) {
        for (size_t at : {size_t{0}, size_t{8190}, size_t{8192}, size_t{8200}, size_t{20000}, longBase.size()}) {
            while (at < longBase.size() && (longBase[at] & 0xC0) == 0x80) ++at;
            Bytes b(longBase.begin(), longBase.begin() + static_cast<std::ptrdiff_t>(std::min(at, longBase.size())));
            b.insert(b.end(), piece.begin(), piece.end());
            b.insert(b.end(), longBase.begin() + static_cast<std::ptrdiff_t>(std::min(at, longBase.size())),
                     longBase.end());
            checkConvert(b);
        }
    }
}

Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST_P(Utf8ToDoubleByteTest, RealTextCutAnywhere) {
    for (const char* name : {"iso2022-ja.txt", "iso2022-ko.txt"}) {
        const Bytes text = readFile(std::string(QX_SOURCE_DIR) + "/tests/charset/data/" + name);
        ASSERT_GT(text.size(), 10000u) << name;
        check(text);
        std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 2);
        for (int k = 0; k < 40; ++k) {
            size_t from = rng() % text.size();
            const size_t to = from + rng() % (text.size() - from + 1);
            checkConvert(Bytes(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to)));
            while (from < to && (text[from] & 0xC0) == 0x80) ++from;
            checkLoops(Bytes(text.begin() + static_cast<std::ptrdiff_t>(from), text.begin() + static_cast<std::ptrdiff_t>(to)));
        }
    }
}

// A failed allocation at any point gives either the full result or a failure marked as one
// (never a short output reported as whole).
TEST_P(Utf8ToDoubleByteTest, AllocationFailureAtEachPoint) {
    std::mt19937 rng(static_cast<uint32_t>(GetParam()) + 3);
    const Bytes text = mixed(rng, 6000);
    const Converted whole = convert(GetParam(), text, true);
    for (int failAt = 1;; ++failAt) {
        Converted c;
        {
            testing_support::FailNthAllocation fail(failAt);
            c = convert(GetParam(), text, false);
            if (testing_support::FailNthAllocation::calls() < failAt) {
                EXPECT_EQ(c.out, whole.out);
                break;
            }
        }
        if (c.losses.lossless()) EXPECT_EQ(c.out, whole.out) << failAt;
        else EXPECT_TRUE(c.losses.outOfMemory) << failAt;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, Utf8ToDoubleByteTest, ::testing::Values(932, 936, 949, 950, 51932, 1361, 10001, 20000, 20936),
                         [](const ::testing::TestParamInfo<int>& info) { return "cp" + std::to_string(info.param); });

}  // namespace
}  // namespace quidlex
