/*
 * Works in place in two passes: runs of right-to-left duplicate bytes are reversed first, then
 * each byte of the buffer is folded to its ordinary value.
 */
#include "charset/MacArabic.h"

namespace quidlex {

namespace {

// The bytes that duplicate neutral characters and digits for right-to-left text.
constexpr bool inMacArabicRtlSet(uint8_t b) {
    return b == 0x81 || b == 0x8C || b == 0x93 || b == 0x98 || b == 0x9B || (b >= 0xA0 && b <= 0xA4) ||
           (b >= 0xA6 && b <= 0xAB) || (b >= 0xAD && b <= 0xBA) || (b >= 0xBC && b <= 0xBE) || b == 0xC0 ||
           (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD);
}

// 0x8C, 0x93, 0x98, 0x9B and 0xC0 count towards a run but reach the default here, so they move
// with it and keep their value.
constexpr uint8_t foldMacArabicByte(uint8_t b) {
    if (b >= 0xB0 && b <= 0xB9) return static_cast<uint8_t>(b - 0x80);
    if (b >= 0xA0 && b <= 0xAF && b != 0xA5 && b != 0xAC) return static_cast<uint8_t>(b - 0x80);
    switch (b) {
        case 0xBA: case 0xBC: case 0xBD: case 0xBE:
        case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
        case 0xFB: case 0xFC: case 0xFD:
            return static_cast<uint8_t>(b - 0x80);
        case 0x81:
            return 0xA0;
        default:
            return b;
    }
}

}  // namespace

void reorderMacArabic(uint8_t* p, uint32_t n) {
    if (p == nullptr) return;
    uint32_t i = 0;
    while (i < n) {
        if (!inMacArabicRtlSet(p[i])) {
            ++i;
            continue;
        }
        uint32_t j = i + 1;
        while (j < n && inMacArabicRtlSet(p[j])) ++j;
        for (uint32_t a = i, b = j - 1; a < b; ++a, --b) {
            const uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
        i = j;
    }
    // Must come after the reversal, since folded digits no longer match the set: B1 B2 B3 turns
    // into B3 B2 B1, then 33 32 31.
    for (uint32_t k = 0; k < n; ++k) p[k] = foldMacArabicByte(p[k]);
}

}  // namespace quidlex
