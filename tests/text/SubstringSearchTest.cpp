// The linear-time substring search against a plain search of every position: tables of the
// pairs that exercise its branches (periodic and non-periodic needles, the switch from the
// simple search, folding) and an exhaustive sweep over short texts of a small alphabet.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/SubstringSearch.h"

using quidlex::findUnits;
using quidlex::substring::AsciiFold;

namespace {

template <class U, class Fold>
ptrdiff_t naive(const std::vector<U>& h, const std::vector<U>& n, Fold fold) {
    if (n.size() > h.size()) return -1;
    for (size_t j = 0; j + n.size() <= h.size(); ++j) {
        size_t i = 0;
        while (i < n.size() && fold(h[j + i]) == fold(n[i])) ++i;
        if (i == n.size()) return static_cast<ptrdiff_t>(j);
    }
    return -1;
}

template <class U, class Fold>
ptrdiff_t fast(const std::vector<U>& h, const std::vector<U>& n, Fold fold) {
    const U* hit = findUnits(h.data(), h.size(), n.data(), n.size(), fold);
    return hit ? hit - h.data() : -1;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string repeat(const std::string& s, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

}  // namespace

TEST(SubstringSearch, Pairs) {
    struct Case {
        std::string hay, needle;
        bool noCase;
        ptrdiff_t at;
    };
    const std::string as = repeat("a", 5000);
    const Case cases[] = {
        {"banana bandana", "an", false, 1},
        {"banana bandana", "and", false, 8},
        {"banana bandana", "nab", false, -1},
        {"abc", "abcd", false, -1},
        {"abc", "abc", false, 0},
        {"xx\xff\xfe", "\xff\xfe", false, 2},  // units above 0x7F compare unsigned
        // Hostile pairs: the simple search gives up and Two-Way finishes.
        {as, repeat("a", 300) + "b", false, -1},
        {as + "b", repeat("a", 300) + "b", false, 5000 - 300},
        {repeat("ab", 3000) + "abb", repeat("ab", 200) + "b", false, 6002 - 400},
        {repeat("aab", 2000) + "aabaab", repeat("aab", 150) + "aabb", false, -1},
        {repeat("xyz", 2000) + "xyw", "xyw", false, 6000},
        // Periodic needle found right after a near miss.
        {as + "ba" + as, repeat("a", 400) + "ba", false, 5000 - 400},
        // ASCII case folded only for letters.
        {"Hello World", "WORLD", true, 6},
        {"Hello World", "WORLD", false, -1},
        {"a[b", "A{B", true, -1},
        {"\xe9t\xc9", "\xc9", true, 2},
        {repeat("A", 4000) + "b", repeat("a", 300) + "B", true, 3700},
    };
    for (const Case& c : cases) {
        const auto h = bytes(c.hay), n = bytes(c.needle);
        if (c.noCase) {
            EXPECT_EQ(fast(h, n, AsciiFold{}), c.at) << c.needle.substr(0, 40);
            EXPECT_EQ(naive(h, n, AsciiFold{}), c.at);
        } else {
            EXPECT_EQ(fast(h, n, quidlex::substring::Exact{}), c.at) << c.needle.substr(0, 40);
            EXPECT_EQ(naive(h, n, quidlex::substring::Exact{}), c.at);
        }
    }
}

// Every needle up to length 7 over {a, b} against texts of length 0-14 and random longer
// texts, for bytes, 16-bit units and the folded search: finds what the plain search finds.
TEST(SubstringSearch, AgreesWithThePlainSearch) {
    std::mt19937 rng(7);
    auto check = [](const std::vector<uint16_t>& h16, const std::vector<uint16_t>& n16) {
        std::vector<uint8_t> h8(h16.begin(), h16.end()), n8(n16.begin(), n16.end());
        ASSERT_EQ(fast(h16, n16, quidlex::substring::Exact{}), naive(h16, n16, quidlex::substring::Exact{}));
        ASSERT_EQ(fast(h8, n8, quidlex::substring::Exact{}), naive(h8, n8, quidlex::substring::Exact{}));
        ASSERT_EQ(fast(h8, n8, AsciiFold{}), naive(h8, n8, AsciiFold{}));
    };
    const uint16_t alphabet[3] = {'a', 'b', 'A'};
    for (int m = 1; m <= 7; ++m) {
        for (uint32_t code = 0; code < (1u << m); ++code) {
            std::vector<uint16_t> needle;
            for (int i = 0; i < m; ++i) needle.push_back(alphabet[(code >> i) & 1]);
            for (int len = 0; len <= 14; ++len) {
                std::vector<uint16_t> hay(len);
                for (auto& u : hay) u = alphabet[rng() % 3];
                check(hay, needle);
            }
            // Long texts that drive the simple search into Two-Way.
            std::vector<uint16_t> hay(3000);
            for (auto& u : hay) u = rng() % 16 ? needle[rng() % needle.size()] : alphabet[rng() % 3];
            check(hay, needle);
        }
    }
    for (int round = 0; round < 300; ++round) {
        const size_t period = 1 + rng() % 5;
        std::vector<uint16_t> unit(period);
        for (auto& u : unit) u = alphabet[rng() % 2];
        std::vector<uint16_t> hay, needle;
        for (size_t i = 0; i < 2000 + rng() % 2000; ++i) hay.push_back(unit[i % period]);
        for (size_t i = 0; i < 260 + rng() % 200; ++i) needle.push_back(unit[i % period]);
        needle[rng() % needle.size()] = alphabet[rng() % 3];
        if (rng() % 2) hay.insert(hay.begin() + static_cast<ptrdiff_t>(rng() % hay.size()), needle.begin(), needle.end());
        check(hay, needle);
    }
}
