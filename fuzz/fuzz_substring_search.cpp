// The linear-time substring search against a search of every position, on bytes and on 16-bit
// units, exact and with ASCII letters folded. The input is split into needle and haystack by
// its first byte; a second byte picks a small alphabet now and then, so that long partial
// matches (the hostile shape) come up often.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/SubstringSearch.h"

namespace {

template <class U, class Fold>
const U* plainSearch(const U* h, size_t n, const U* needle, size_t m, Fold fold) {
    if (m == 0) return h;
    for (size_t j = 0; j + m <= n; ++j) {
        size_t i = 0;
        while (i < m && fold(h[j + i]) == fold(needle[i])) ++i;
        if (i == m) return h + j;
    }
    return nullptr;
}

template <class U, class Fold>
void compare(const std::vector<U>& h, const std::vector<U>& n, Fold fold) {
    const U* fast = quidlex::findUnits(h.data(), h.size(), n.data(), n.size(), fold);
    const U* slow = plainSearch(h.data(), h.size(), n.data(), n.size(), fold);
    if (fast != slow) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t split = 2 + data[0] % (size - 1);
    const bool narrow = data[1] & 1;  // units reduced to 'a', 'b', 'A'
    auto unit = [&](uint8_t b) -> uint8_t { return narrow ? "abA"[b % 3] : b; };
    std::vector<uint8_t> needle, hay;
    for (size_t i = 2; i < split && i < size; ++i) needle.push_back(unit(data[i]));
    for (size_t i = split; i < size; ++i) hay.push_back(unit(data[i]));
    // Repeat the haystack so that short inputs still reach the switch to Two-Way.
    if (data[1] & 2) {
        const size_t n = hay.size();
        for (size_t r = 0; r < 8 && n; ++r)
            for (size_t i = 0; i < n; ++i) hay.push_back(hay[i]);
    }
    compare(hay, needle, quidlex::substring::Exact{});
    compare(hay, needle, quidlex::substring::AsciiFold{});
    std::vector<uint16_t> hay16, needle16;
    for (size_t i = 0; i + 1 < hay.size(); i += 2) hay16.push_back(static_cast<uint16_t>(hay[i] | hay[i + 1] << 8));
    for (uint8_t b : needle) needle16.push_back(b);
    compare(hay16, needle16, quidlex::substring::Exact{});
    // Byte pairs read as units: also the units the narrow alphabet repeats.
    std::vector<uint16_t> hay16b(hay.begin(), hay.end());
    compare(hay16b, needle16, quidlex::substring::Exact{});
    return 0;
}
