// Shared body of the Unicode conversion fuzz targets: the first input byte chooses the
// target form, the rest is converted from the target's source form; then round trips are
// checked wherever they must hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

namespace fuzz_unicode {

using quidlex::DataBuffer;
using quidlex::EncodingConvert;
using quidlex::LogNull;

inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

inline std::vector<uint8_t> convert(int from, int to, const uint8_t* data, size_t size, bool* ok = nullptr) {
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    const bool result = ec.EncConvert(from, to, data, static_cast<uint32_t>(size), out, log);
    if (ok != nullptr) *ok = result;
    const uint8_t* p = out.getData();
    return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + out.getSize());
}

constexpr int kTargets[] = {65001, 1200, 1201, 65005, 65006, 65000};

// Byte-at-a-time forms of the two hot paths, to compare the vectorised code against.
inline std::vector<uint8_t> plainUtf8ToUtf16(const uint8_t* p, size_t n) {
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
            i += 1;
        }
    }
    return out;
}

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

inline std::vector<uint8_t> bytesOf(const DataBuffer& db) {
    const uint8_t* p = db.getData();
    return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + db.getSize());
}

// The hot paths against their byte-at-a-time forms, on the raw input.
inline void compareWithPlainForms(const uint8_t* data, size_t size) {
    EncodingConvert ec;
    LogNull log;
    DataBuffer wide;
    check(ec.convertToUnicode(data, static_cast<uint32_t>(size), wide, log));
    check(bytesOf(wide) == plainUtf8ToUtf16(data, size));
    DataBuffer utf8;
    check(ec.convertFromUnicode(data, static_cast<uint32_t>(size), utf8, log) == (size % 2 == 0));
    check(bytesOf(utf8) == plainUtf16ToUtf8(data, size));
}

// Converts from `from` to the chosen target, checks the shape of the output, then checks that
// the UTF-16 form of the input survives every Unicode form and back.
inline void run(int from, const uint8_t* data, size_t size) {
    if (size == 0) return;
    const int to = kTargets[data[0] % 6];
    ++data;
    --size;
    if (from == 65001 || from == 1200 || from == 1201) compareWithPlainForms(data, size);

    const std::vector<uint8_t> out = convert(from, to, data, size);
    if (from != to) {
        if (to == 1200 || to == 1201) check(out.size() % 2 == 0);
        if (to == 65005 || to == 65006) check(out.size() % 4 == 0);
    }

    // The UTF-16 form without zero units (they have no UTF-8 form) and without a first unit
    // that would read back as a byte-order mark.
    std::vector<uint8_t> wide = from == 1200 ? std::vector<uint8_t>(data, data + (size & ~size_t{1}))
                                             : convert(from, 1200, data, size);
    check(wide.size() % 2 == 0);
    std::vector<uint8_t> units;
    for (size_t i = 0; i + 1 < wide.size(); i += 2) {
        if (wide[i] == 0 && wide[i + 1] == 0) continue;
        units.push_back(wide[i]);
        units.push_back(wide[i + 1]);
    }
    if (units.size() >= 2) {
        const uint16_t first = static_cast<uint16_t>(units[0] | (units[1] << 8));
        if (first == 0xFEFF || first == 0xFFFE) return;
    }
    for (int via : kTargets) {
        bool okThere = false;
        bool okBack = false;
        const std::vector<uint8_t> there = convert(1200, via, units.data(), units.size(), &okThere);
        const std::vector<uint8_t> back = convert(via, 1200, there.data(), there.size(), &okBack);
        check(okThere);
        check(back == units);
        if (via != 65000) check(okBack);  // the UTF-7 decoder's verdict is not passed on
    }
}

}  // namespace fuzz_unicode
