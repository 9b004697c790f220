// Byte-at-a-time UTF-8 <-> UTF-16LE converters, written apart from the library's vectorised
// kernels on purpose: the tests and the fuzz targets compare the kernels against them, so they
// must not share the code they check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quidlex::support {

// UTF-8 to UTF-16LE: ill-formed, overlong or cut-short sequences lose one byte at a time (the
// offset of each byte lost is added to dropped when given).
inline std::vector<uint8_t> plainUtf8ToUtf16(const uint8_t* p, size_t n, std::vector<size_t>* dropped = nullptr) {
    std::vector<uint8_t> out;
    auto unit = [&](uint32_t u) {
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    };
    auto trail = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        if (c < 0x80) {
            unit(c);
            i += 1;
        } else if (c >= 0xC2 && c <= 0xDF && trail(i + 1)) {
            unit(((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu));
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF && trail(i + 1) && trail(i + 2) && (c != 0xE0 || p[i + 1] >= 0xA0)) {
            unit(((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu));
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4 && trail(i + 1) && trail(i + 2) && trail(i + 3) &&
                   (c != 0xF0 || p[i + 1] >= 0x90) && (c != 0xF4 || p[i + 1] <= 0x8F)) {
            const uint32_t cp = ((c & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) |
                                (p[i + 3] & 0x3Fu);
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            i += 4;
        } else {
            if (dropped != nullptr) dropped->push_back(i);
            i += 1;
        }
    }
    return out;
}

// UTF-16LE to UTF-8: U+0000 is dropped, a lone surrogate takes its three-byte form, an odd
// last byte is ignored.
inline std::vector<uint8_t> plainUtf16ToUtf8(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    const size_t units = n / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = static_cast<uint32_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t low = static_cast<uint32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (u == 0) continue;
        if (u < 0x80) {
            out.push_back(static_cast<uint8_t>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<uint8_t>(0xC0 | (u >> 6)));
            out.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            out.push_back(static_cast<uint8_t>(0xE0 | (u >> 12)));
            out.push_back(static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
        } else {
            out.push_back(static_cast<uint8_t>(0xF0 | (u >> 18)));
            out.push_back(static_cast<uint8_t>(0x80 | ((u >> 12) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// The U+0000 units of n bytes of UTF-16LE, which plainUtf16ToUtf8 drops: how many, and the
// byte offset of the first (-1 for none).
struct ZeroUnits {
    uint32_t count = 0;
    int64_t first = -1;
};

inline ZeroUnits zeroUnitsOf(const uint8_t* p, size_t n) {
    ZeroUnits z;
    for (size_t i = 0; i + 1 < n; i += 2) {
        if (p[i] != 0 || p[i + 1] != 0) continue;
        if (z.first < 0) z.first = static_cast<int64_t>(i);
        ++z.count;
    }
    return z;
}

}  // namespace quidlex::support
