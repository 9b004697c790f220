// UTF-16 surrogate pairs: recognising the halves, joining them to a code point and splitting
// a supplementary code point into them.
#pragma once

#include <cstdint>

namespace quidlex::utf16 {

constexpr bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool isSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// The code point of a high and a low surrogate.
constexpr uint32_t combine(uint32_t high,
                           uint32_t low) { return 0x10000u + ((high - 0xD800u) << 10) + (low - 0xDC00u); }

// The halves of a code point from U+10000 to U+10FFFF.
constexpr uint16_t highOf(uint32_t cp) { return static_cast<uint16_t>(0xD800u + ((cp - 0x10000u) >> 10)); }
constexpr uint16_t lowOf(uint32_t cp) { return static_cast<uint16_t>(0xDC00u + (cp & 0x3FFu)); }

}  // namespace quidlex::utf16
