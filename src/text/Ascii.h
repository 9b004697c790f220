// ASCII case folding: only the letters A-Z and a-z change; every other value (bytes above
// 0x7F and UTF-16 units included) is left as it is, so the folding is the same in every code
// page and needs no locale.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace quidlex {

template <typename C>
constexpr C asciiLower(C c) {
    return (c >= C('A') && c <= C('Z')) ? static_cast<C>(c + 32) : c;
}

template <typename C>
constexpr C asciiUpper(C c) {
    return (c >= C('a') && c <= C('z')) ? static_cast<C>(c - 32) : c;
}

// Equality of two texts of any character types with ASCII letters folded; other values are
// compared as unsigned numbers, so a char 0xE9 equals a char16_t U+00E9.
template <typename A, typename B>
constexpr bool equalsIgnoringAsciiCase(std::basic_string_view<A> a, std::basic_string_view<B> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint32_t x = static_cast<std::make_unsigned_t<A>>(a[i]);
        const uint32_t y = static_cast<std::make_unsigned_t<B>>(b[i]);
        if (asciiLower(x) != asciiLower(y)) return false;
    }
    return true;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return equalsIgnoringAsciiCase<char, char>(a, b);
}

// The same for n bytes at a and b.
constexpr bool equalsIgnoringAsciiCase(const char* a, const char* b, size_t n) {
    return equalsIgnoringAsciiCase(std::string_view(a, n), std::string_view(b, n));
}

}  // namespace quidlex
