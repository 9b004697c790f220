// The character reader of the one-pass UTF-8 encoders to code pages: they take ASCII and the
// well-formed two- and three-byte sequences of characters other than surrogates (the whole
// Basic Multilingual Plane but them), and leave anything else to the routes that report it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quidlex::utf8short {

constexpr uint32_t kNoChar = 0xFFFFFFFFu;

// The character that begins at in[i] (i < len) when it is ASCII or a well-formed two- or
// three-byte sequence of a character other than a surrogate: its value, with i moved past it.
// Anything else (a four-byte sequence, a byte that begins no well-formed sequence, a sequence
// cut short by the end) gives kNoChar with i where it was.
template <typename Index>
inline uint32_t nextChar(const uint8_t* in, Index& i, Index len) {
    const uint32_t b = in[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        if (len - i < 2 || (in[i + 1] & 0xC0) != 0x80) return kNoChar;
        const uint32_t u = ((b & 0x1F) << 6) | (in[i + 1] & 0x3Fu);
        i += 2;
        return u;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (len - i < 3 || (in[i + 1] & 0xC0) != 0x80 || (in[i + 2] & 0xC0) != 0x80) return kNoChar;
        const uint32_t u = ((b & 0x0F) << 12) | ((in[i + 1] & 0x3Fu) << 6) | (in[i + 2] & 0x3Fu);
        if (u < 0x800 || (u & 0xF800) == 0xD800) return kNoChar;  // overlong, or a surrogate
        i += 3;
        return u;
    }
    return kNoChar;
}

}  // namespace quidlex::utf8short
