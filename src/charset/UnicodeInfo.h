// Counts how many UTF-16 code units of a text fall in each of eleven scripts or blocks, so
// that a caller can guess which charset the text needs. Each unit is classified once by fixed
// ranges; units outside them (combining marks 0300-036F, surrogates, symbols, full-width
// forms, CJK punctuation, ...) count nowhere. A character beyond U+FFFF is two surrogate units
// and so counts nowhere either.
#pragma once

#include <cstdint>

namespace quidlex {

class UnicodeInfo {
public:
    // Counter indexes, as getCount takes them.
    enum Script : int {
        kLatin = 0,          // 0080-00FF
        kGreek = 1,          // 0370-03FF
        kHebrew = 2,         // 0590-05FF
        kArabic = 3,         // 0600-06FF
        kJapanese = 4,       // 3040-30FF kana, 2F00-2FDF radicals
        kKorean = 5,         // AC00-D7AF syllables, 1100-11FF jamo
        kChinese = 6,        // 4E00-9FAF, 3400-4DBF
        kThai = 7,           // 0E00-0E7F
        kCyrillic = 8,       // 0400-04FF
        kCentralEuro = 9,    // 0100-02FF
        kAscii = 10,         // 0000-007F
        kNumScripts = 11,
    };

    UnicodeInfo();
    virtual ~UnicodeInfo();

    // Zeroes every counter, then counts each of the count units (null: none).
    void analyze(const uint16_t* units, uint32_t count);
    // The counter of that index; 0 for an index outside 0-10.
    int32_t getCount(int index) const;
    int32_t getNumUnits() const { return m_numUnits; }

private:
    int32_t m_numUnits;
    int32_t m_counts[kNumScripts];
};

}  // namespace quidlex
