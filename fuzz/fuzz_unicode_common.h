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
#include "support/Bytes.h"
#include "support/ReferenceUnicode.h"
#include "text/DataBuffer.h"

namespace fuzz_unicode {

using quidlex::DataBuffer;
using quidlex::EncodingConvert;
using quidlex::LogNull;
using quidlex::support::bytesOf;
using quidlex::support::plainUtf16ToUtf8;
using quidlex::support::plainUtf8ToUtf16;

inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

inline std::vector<uint8_t> convert(int from, int to, const uint8_t* data, size_t size, bool* ok = nullptr) {
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    const bool result = ec.EncConvert(from, to, data, static_cast<uint32_t>(size), out, log);
    if (ok != nullptr) *ok = result;
    return bytesOf(out);
}

constexpr int kTargets[] = {65001, 1200, 1201, 65005, 65006, 65000};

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
        check(okBack);
    }
}

}  // namespace fuzz_unicode
