#include "charset/Utf16ToUtf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "charset/ConversionLosses.h"
#include "support/Bytes.h"
#include "support/FailNthAllocation.h"
#include "support/ReferenceUnicode.h"
#include "text/DataBuffer.h"

using namespace quidlex;
using unicode::Utf16ToUtf8Level;

namespace {

using support::Bytes;
using support::bytesOf;
using support::hexOf;

// Every form of the encoder this host runs, the scalar one first.
std::vector<Utf16ToUtf8Level> levels() {
    std::vector<Utf16ToUtf8Level> all;
    for (auto level : {Utf16ToUtf8Level::scalar, Utf16ToUtf8Level::sse2, Utf16ToUtf8Level::avx2,
                       Utf16ToUtf8Level::avx512})
        if (level <= unicode::hostUtf16ToUtf8Level()) all.push_back(level);
    return all;
}

struct Encoded {
    bool ok;
    Bytes out;
    LossTally zeros;
    int allocations;  // asked for by the encoder
};

// The units encoded after "xy" in the buffer, which has room for the worst case first when
// roomy; failAt > 0 makes the encoder's failAt-th allocation fail.
Encoded encode(Utf16ToUtf8Level level, const std::vector<uint16_t>& units, bool bigEndian, bool roomy = false,
               int failAt = 0) {
    Bytes in;
    for (uint16_t u : units) {
        in.push_back(static_cast<uint8_t>(bigEndian ? u >> 8 : u));
        in.push_back(static_cast<uint8_t>(bigEndian ? u : u >> 8));
    }
    DataBuffer out;
    EXPECT_TRUE(out.append("xy", 2));
    if (roomy) {
        EXPECT_TRUE(out.ensureCapacity(static_cast<uint32_t>(2 + 3 * units.size() + 64)));
    }
    Encoded e{};
    const auto n = static_cast<uint32_t>(units.size());
    testing_support::FailNthAllocation fail(failAt);
    e.ok = bigEndian ? unicode::utf16ToUtf8At<std::endian::big>(level, in.data(), n, out, e.zeros)
                     : unicode::utf16ToUtf8At<std::endian::little>(level, in.data(), n, out, e.zeros);
    e.allocations = fail.calls();
    e.out = bytesOf(out);
    return e;
}

// What every form must give: "xy" then the reference encoding, and the U+0000 units counted
// with the byte offset of the first.
void expectReference(const std::vector<uint16_t>& units, const std::string& label) {
    const Bytes le = support::le16(units);
    Bytes want = support::ascii("xy");
    const Bytes plain = support::plainUtf16ToUtf8(le.data(), le.size());
    want.insert(want.end(), plain.begin(), plain.end());
    const support::ZeroUnits zeros = support::zeroUnitsOf(le.data(), le.size());
    for (Utf16ToUtf8Level level : levels()) {
        for (int variant = 0; variant < 3; ++variant) {
            const bool big = variant == 1;
            const bool roomy = variant == 2;
            const Encoded e = encode(level, units, big, roomy);
            SCOPED_TRACE(label + ", level " + std::to_string(static_cast<int>(level)) +
                         (big ? ", big endian" : roomy ? ", into room for the worst case" : ""));
            ASSERT_TRUE(e.ok);
            ASSERT_EQ(hexOf(e.out), hexOf(want));
            EXPECT_EQ(e.zeros.count, zeros.count);
            EXPECT_EQ(e.zeros.first, zeros.first);
        }
    }
}

std::vector<uint16_t> unitsOf(std::u16string_view s) { return {s.begin(), s.end()}; }

// Runs of each kind of text the vector blocks classify, each alone and mixed.
const std::vector<std::pair<const char*, std::u16string>> kRuns = {
    {"ascii", u"The quick brown fox jumps over the lazy dog, 0123456789."},
    {"latin", u"Éléphant à côté: ça déçoit, naïve Größe über Ærø"},
    {"cyrillic", u"Привет, мир: съешь же ещё этих мягких булок"},
    {"cjk", u"日本語のテキスト 中文文本 한국어 텍스트 12 ア"},
    {"dense cjk", u"日本語日本語日本語日本語日本語日本語日本語日本語"},
    {"edges", u"\u0001\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\uFEFF"},
    {"emoji", u"Ok \U0001F600\U0001F601 a\U0001F44D\U0001F3FD \U0001F1EB\U0001F1F7 \U0001D11E\U00010348 \U0010FFFF\U00010000"},
    {"surrogates alone and paired",
     {0xD800, 0xD800, 0xDC00, 0xDC00, 0xDBFF, 0x0041, 0xDFFF, 0xD83D, 0xDE00, 0x4E00, 0xDC00, 0xD800, 0x00E9, 0xDBFF,
      0xDFFF, 0xDFFF, 0xD800}},
};

// Units the blocks must hand to the scalar path, or that sit at a class edge.
const std::vector<std::pair<const char*, std::vector<uint16_t>>> kOdd = {
    {"none", {}},
    {"U+0000", {0x0000}},
    {"two U+0000", {0x0000, 0x0000}},
    {"pair", {0xD83D, 0xDE00}},
    {"lone high", {0xD800}},
    {"lone low", {0xDFFF}},
    {"high then ASCII", {0xDBFF, 0x0041}},
    {"low then high", {0xDC00, 0xD800}},
    {"class edges", {0x007F, 0x0080, 0x07FF, 0x0800, 0xFFFF}},
};

TEST(Utf16ToUtf8Test, EveryFormMatchesTheReferenceAtEveryBlockOffset) {
    // A run, the odd units placed at every offset of a 32-unit block, then the other runs, so
    // that each block class meets each odd unit at each position, and the odd units end the text.
    for (const auto& [runName, run] : kRuns) {
        for (const auto& [oddName, odd] : kOdd) {
            for (size_t shift = 0; shift < 34; ++shift) {
                std::vector<uint16_t> units(shift, u'x');
                const std::vector<uint16_t> body = unitsOf(run);
                units.insert(units.end(), body.begin(), body.end());
                units.insert(units.end(), odd.begin(), odd.end());
                for (const auto& other : kRuns) {
                    const std::vector<uint16_t> more = unitsOf(other.second);
                    units.insert(units.end(), more.begin(), more.end());
                }
                const std::string label = std::string(runName) + " + " + oddName + ", shift " + std::to_string(shift);
                expectReference(units, label);
                units.resize(shift + body.size() + odd.size());  // ending on the odd units
                expectReference(units, label + ", at the end");
            }
        }
    }
}

TEST(Utf16ToUtf8Test, LongTextsInSteps) {
    // Past the measured sample: ASCII first and three-byte text after it (the rest needs more
    // room than the sample promised), and a random mix of every class with pairs and U+0000
    // between them, of lengths around the block sizes.
    std::vector<uint16_t> growing(6000, u'a');
    for (int k = 0; k < 60000; ++k) growing.push_back(static_cast<uint16_t>(0x4E00 + k % 5000));
    expectReference(growing, "ASCII then CJK");

    uint32_t x = 2024;
    auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
    for (size_t length : {4095u, 4096u, 4097u, 20000u, 70001u}) {
        std::vector<uint16_t> units;
        while (units.size() < length) {
            const auto& run = kRuns[next() % kRuns.size()].second;
            units.insert(units.end(), run.begin(), run.begin() + static_cast<long>(next() % run.size()));
            if (next() % 8 == 0) units.push_back(next() % 2 == 0 ? 0xD83D : 0);
        }
        units.resize(length);
        expectReference(units, "random mix of " + std::to_string(length));
    }
}

TEST(Utf16ToUtf8Test, AllocationFailureLeavesTheOutputAsItWas) {
    // A long text whose tail outgrows the first reservation: whichever allocation fails, the
    // encoder either recovered (a generous size refused, the exact one granted) and gave the
    // whole text, or failed with the output back to what it held.
    std::vector<uint16_t> units(5000, u'a');
    for (int k = 0; k < 30000; ++k) units.push_back(static_cast<uint16_t>(0x3042 + k % 80));
    const Bytes whole = encode(Utf16ToUtf8Level::scalar, units, false).out;
    for (Utf16ToUtf8Level level : levels()) {
        bool failed = false;
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)) + ", allocation " + std::to_string(failAt));
            const Encoded e = encode(level, units, false, false, failAt);
            EXPECT_EQ(e.out, e.ok ? whole : support::ascii("xy"));
            failed = failed || !e.ok;
            if (e.allocations < failAt) break;
        }
        EXPECT_TRUE(failed);
    }
}

}  // namespace
