/*
 * Checks how UnicodeInfo sorts UTF-16 units into script counters. One test flattens the counters
 * into a string and compares it with a table of expected rows; the other reads single counters
 * after ordinary, null and zero-length input.
 */
#include <gtest/gtest.h>

#include <string>

#include "charset/UnicodeInfo.h"

using namespace quidlex;

namespace {

// The counter of every script for the text, in index order.
std::string countsOf(const std::u16string& text) {
    UnicodeInfo info;
    info.analyze(reinterpret_cast<const uint16_t*>(text.data()), static_cast<uint32_t>(text.size()));
    std::string out;
    // Index 10 is the last counter, so it gets no trailing space and the string can equal a table
    // row exactly.
    for (int i = 0; i < UnicodeInfo::kNumScripts; ++i) out += std::to_string(info.getCount(i)) + (i < 10 ? " " : "");
    return out;
}

}  // namespace

// A unit outside the ranges adds to no counter, so a row may sum to less than its text: U+1F600
// arrives as two surrogate units and neither counts.
TEST(UnicodeInfo, CountsEachUnitInTheFirstRangeThatHoldsIt) {
    // Index order: Latin Greek Hebrew Arabic Japanese Korean Chinese Thai Cyrillic CentralEuro Ascii.
    const struct {
        std::u16string text;
        const char* counts;
    } cases[] = {
        {u"hello", "0 0 0 0 0 0 0 0 0 0 5"},
        {u"", "0 0 0 0 0 0 0 0 0 0 0"},
        {u"\u00E9", "1 0 0 0 0 0 0 0 0 0 0"},
        {u"\u0142", "0 0 0 0 0 0 0 0 0 1 0"},
        {u"\u65E5\u672C\u8A9E", "0 0 0 0 0 0 3 0 0 0 0"},
        {u"\u3072\u3089\u304C\u306A", "0 0 0 0 4 0 0 0 0 0 0"},
        {u"\uFF21\uFF42\u3000\u3001\u25A0\u2603\uFE30\u3200", "0 0 0 0 0 0 0 0 0 0 0"},
        {u"\uD55C\u1100\u11FF\uAC00\uD7AF", "0 0 0 0 0 5 0 0 0 0 0"},
        {u"\u0300\u036F\u0500\u058F\u0700\U0001F600\u9FB0\uD7B0", "0 0 0 0 0 0 0 0 0 0 0"},
        {u"\u007F\u0080\u00FF\u0100\u02FF\u0370\u03FF\u0400\u04FF", "2 2 0 0 0 0 0 0 2 2 1"},
        {u"\u0590\u05FF\u0600\u06FF\u0E00\u0E7F\u0E80", "0 0 2 2 0 0 0 2 0 0 0"},
        {u"\u3040\u30FF\u2F00\u2FDF\u2FE0\u3400\u4DBF\u4DC0\u4E00\u9FAF", "0 0 0 0 4 0 4 0 0 0 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(countsOf(c.text), c.counts) << c.counts;
}

TEST(UnicodeInfo, IndexesOutsideTheCountersAndAbsentInput) {
    UnicodeInfo info;
    const uint16_t a[] = {'a', 'b'};
    info.analyze(a, 2);
    EXPECT_EQ(info.getNumUnits(), 2);
    EXPECT_EQ(info.getCount(UnicodeInfo::kAscii), 2);
    EXPECT_EQ(info.getCount(-1), 0);
    EXPECT_EQ(info.getCount(11), 0);
    // The same object is reused: the 2 counted above must drop to 0, not linger.
    info.analyze(nullptr, 5);
    EXPECT_EQ(info.getCount(UnicodeInfo::kAscii), 0);
    info.analyze(a, 0);
    EXPECT_EQ(info.getCount(UnicodeInfo::kAscii), 0);
}
