/*
 * Classifies UTF-16 units through a lookup table built at compile time from a short list of
 * ranges. analyze() tallies a text in local counters, then replaces the object's totals, which
 * getCount() reads back. Totals start at zero and do not add up across calls.
 */
#include "charset/UnicodeInfo.h"

#include <array>
#include <cstdint>

namespace quidlex {

namespace {

// One past the last script: it indexes an extra tally slot that is never copied out, so the
// counting loop needs no branch.
constexpr uint8_t kNowhere = UnicodeInfo::kNumScripts;

struct Range {
    uint16_t first, last;
    uint8_t script;
};

// The ranges in the order they are tested; the first that holds a unit counts it.
constexpr Range kRanges[] = {
    {0x0000, 0x007F, UnicodeInfo::kAscii},    {0x0080, 0x00FF, UnicodeInfo::kLatin},
    {0x0100, 0x02FF, UnicodeInfo::kCentralEuro}, {0x0370, 0x03FF, UnicodeInfo::kGreek},
    {0x0400, 0x04FF, UnicodeInfo::kCyrillic}, {0x0590, 0x05FF, UnicodeInfo::kHebrew},
    {0x0600, 0x06FF, UnicodeInfo::kArabic},   {0x0E00, 0x0E7F, UnicodeInfo::kThai},
    {0xAC00, 0xD7AF, UnicodeInfo::kKorean},   {0x4E00, 0x9FAF, UnicodeInfo::kChinese},
    {0x3040, 0x30FF, UnicodeInfo::kJapanese}, {0x2F00, 0x2FDF, UnicodeInfo::kJapanese},
    {0x3200, 0x32FF, kNowhere},               {0x25A0, 0x26FF, kNowhere},
    {0xFE20, 0xFE6F, kNowhere},               {0xFF00, 0xFFEF, kNowhere},
    {0x3000, 0x303F, kNowhere},               {0x3400, 0x4DBF, UnicodeInfo::kChinese},
    {0x1100, 0x11FF, UnicodeInfo::kKorean},
};

// Every range boundary is a multiple of 16, so one class per block of 16 units is exact.
constexpr unsigned kShift = 4;

constexpr auto kClassOfBlock = [] {
    // Evaluated at compile time, so reaching the throw stops the build.
    for (const Range& r : kRanges) {
        if ((r.first & 0xF) != 0 || (r.last & 0xF) != 0xF) throw "a range boundary splits a block";
    }
    std::array<uint8_t, (0x10000 >> kShift)> table{};
    std::array<bool, (0x10000 >> kShift)> taken{};
    for (auto& c : table) c = kNowhere;
    for (const Range& r : kRanges) {
        for (uint32_t b = r.first >> kShift; b <= (r.last >> kShift); ++b) {
            // A separate flag is needed because kNowhere is both the initial value and one a range
            // may assign.
            if (taken[b]) continue;
            taken[b] = true;
            table[b] = r.script;
        }
    }
    return table;
}();

}  // namespace

UnicodeInfo::UnicodeInfo() : m_numUnits(0), m_counts{} {}

UnicodeInfo::~UnicodeInfo() = default;

void UnicodeInfo::analyze(const uint16_t* units, uint32_t count) {
    // Set even when units is null, while the counters then become zero.
    m_numUnits = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
    uint32_t counts[kNumScripts + 1] = {};
    if (units != nullptr) {
        // For example, 0x0416 >> 4 is 0x41, a kCyrillic block (0x40 to 0x4F).
        for (uint32_t i = 0; i < count; ++i) ++counts[kClassOfBlock[units[i] >> kShift]];
    }
    // The unsigned tallies cannot wrap, since their sum is count; only the signed copy needs
    // clamping.
    for (int i = 0; i < kNumScripts; ++i)
        m_counts[i] = counts[i] > INT32_MAX ? INT32_MAX : static_cast<int32_t>(counts[i]);
}

int32_t UnicodeInfo::getCount(int index) const {
    return (index >= 0 && index < kNumScripts) ? m_counts[index] : 0;
}

}  // namespace quidlex
