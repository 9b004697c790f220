// Leftmost occurrence of a needle in a haystack of 8- or 16-bit units, in time linear in the
// haystack whatever the two hold. Units are compared through a fold (identity, or ASCII case
// folding); the search finds the needle's folded units in the haystack's folded units.
//
// Ordinary text is searched the cheap way: candidates by their first unit, then a unit-by-unit
// comparison. That costs O(haystack x needle) on hostile pairs ("aaa...ab" in "aaaa..."), so the
// comparisons are counted, and once they pass a small multiple of the distance scanned the rest
// of the haystack is searched with the Two-Way algorithm of Crochemore and Perrin (constant
// extra space, at most about 2 x haystack comparisons).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "text/Ascii.h"

namespace quidlex {

namespace substring {

struct Exact {
    template <class U>
    constexpr U operator()(U u) const noexcept {
        return u;
    }
};

// ASCII a-z folded onto A-Z (other units as they are).
struct AsciiFold {
    template <class U>
    constexpr U operator()(U u) const noexcept {
        return asciiUpper(u);
    }
};

// The critical factorisation of the needle: the start of the larger of its two maximal
// suffixes (one for each order of the units), and the period of that suffix.
template <class U, class Fold>
size_t criticalFactorization(const U* x, size_t m, size_t& period, Fold fold) {
    size_t starts[2];
    size_t periods[2];
    for (int order = 0; order < 2; ++order) {
        // best + 1 is the start of the maximal suffix found so far (best starts at -1);
        // candidate + offset is being compared with best + offset.
        ptrdiff_t best = -1;
        size_t candidate = 0, offset = 1, p = 1;
        while (candidate + offset < m) {
            const U a = fold(x[candidate + offset]);
            const U b = fold(x[static_cast<size_t>(best + static_cast<ptrdiff_t>(offset))]);
            const bool smaller = order == 0 ? a < b : b < a;
            if (smaller) {
                candidate += offset;
                offset = 1;
                p = static_cast<size_t>(static_cast<ptrdiff_t>(candidate) - best);
            } else if (a == b) {
                if (offset != p) {
                    ++offset;
                } else {
                    candidate += p;
                    offset = 1;
                }
            } else {
                best = static_cast<ptrdiff_t>(candidate);
                ++candidate;
                offset = p = 1;
            }
        }
        starts[order] = static_cast<size_t>(best + 1);
        periods[order] = p;
    }
    const int pick = starts[0] >= starts[1] ? 0 : 1;
    period = periods[pick];
    return starts[pick];
}

template <class U, class Fold>
bool sameFolded(const U* a, const U* b, size_t n, Fold fold) {
    for (size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Two-Way search; m >= 1.
template <class U, class Fold>
const U* twoWay(const U* hay, size_t n, const U* needle, size_t m, Fold fold) {
    if (m > n) return nullptr;
    size_t period = 0;
    const size_t split = criticalFactorization(needle, m, period, fold);
    size_t j = 0;
    if (split <= m - period && sameFolded(needle, needle + period, split, fold)) {
        // Periodic needle: after a full match shifted by the period, the first m - period
        // units are known to match and are not compared again.
        size_t memory = 0;
        while (j <= n - m) {
            size_t i = split > memory ? split : memory;
            while (i < m && fold(needle[i]) == fold(hay[i + j])) ++i;
            if (i < m) {
                j += i - split + 1;
                memory = 0;
                continue;
            }
            size_t k = split;
            while (k > memory && fold(needle[k - 1]) == fold(hay[k - 1 + j])) --k;
            if (k <= memory) return hay + j;
            j += period;
            memory = m - period;
        }
        return nullptr;
    }
    // Non-periodic needle: every mismatch on the left half allows a shift past the split.
    const size_t shift = (split > m - split ? split : m - split) + 1;
    while (j <= n - m) {
        size_t i = split;
        while (i < m && fold(needle[i]) == fold(hay[i + j])) ++i;
        if (i < m) {
            j += i - split + 1;
            continue;
        }
        size_t k = split;
        while (k > 0 && fold(needle[k - 1]) == fold(hay[k - 1 + j])) --k;
        if (k == 0) return hay + j;
        j += shift;
    }
    return nullptr;
}

}  // namespace substring

// Leftmost occurrence of needle[0, m) in hay[0, n), or null; m = 0 finds hay itself.
template <class U, class Fold = substring::Exact>
const U* findUnits(const U* hay, size_t n, const U* needle, size_t m, Fold fold = {}) {
    static_assert(std::is_unsigned_v<U>, "units are compared as unsigned values");
    if (m == 0) return hay;
    if (m > n) return nullptr;
    constexpr bool plainBytes = sizeof(U) == 1 && std::is_same_v<Fold, substring::Exact>;
    const U first = fold(needle[0]);
    const size_t last = n - m;  // the last start position
    // Work allowed to the simple search: two units of work per unit scanned plus a constant,
    // so that it stays linear before Two-Way takes over. A candidate (a unit equal to the
    // needle's first) costs 4, plus the units compared one by one (plain bytes compare their
    // first 16 by memcmp, a bounded cost inside the 4): candidates on most positions, or long
    // partial matches, hand over soon; ordinary text never does.
    size_t work = 0;
    if constexpr (plainBytes) {
        // The same loop over pointers, as tight as the plain memchr and memcmp search.
        const size_t head = m - 1 < 15 ? m - 1 : 15;
        const U* const end = hay + last + 1;
        for (const U* p = hay; p < end; ++p) {
            p = static_cast<const U*>(std::memchr(p, first, static_cast<size_t>(end - p)));
            if (!p) return nullptr;
            work += 4;
            if (std::memcmp(p + 1, needle + 1, head) == 0) {
                size_t i = head + 1;
                while (i < m && p[i] == needle[i]) ++i;
                if (i == m) return p;
                work += i;
            }
            const size_t j = static_cast<size_t>(p - hay);
            if (work > 2 * j + 256) [[unlikely]]
                return substring::twoWay(p + 1, n - j - 1, needle, m, fold);
        }
        return nullptr;
    }
    for (size_t j = 0; j <= last; ++j) {
        while (j <= last && fold(hay[j]) != first) ++j;
        if (j > last) return nullptr;
        size_t i = 1;
        while (i < m && fold(hay[j + i]) == fold(needle[i])) ++i;
        if (i == m) return hay + j;
        work += 4 + i;
        if (work > 2 * j + 256) return substring::twoWay(hay + j + 1, n - j - 1, needle, m, fold);
    }
    return nullptr;
}

}  // namespace quidlex
