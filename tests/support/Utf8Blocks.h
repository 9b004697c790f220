// Shared by the UTF-8 -> UTF-16 kernel test and its fuzz target: UTF-8 text built from a stream
// of choice bytes (mostly well formed, with the faults the block kernel must leave to the
// byte-at-a-time decoder), and the result of each block kernel beside the reference.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "charset/ConversionLosses.h"
#include "charset/UnicodeKernels.h"
#include "support/ReferenceUnicode.h"
#include "text/DataBuffer.h"

namespace quidlex::support {

// Each choice byte adds a piece: mostly characters of one to four bytes from spread ranges
// (Latin, Cyrillic, the E0 and ED leads, CJK, Hangul, emoji), sometimes a space or a fault: a
// lone trail, C0/C1, F5..FF, an overlong E0 or F0 form, a lead cut short by the next piece.
inline std::string utf8FromChoices(const uint8_t* c, size_t n) {
    std::string s;
    auto put = [&](uint32_t cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    static const char* const kFaults[] = {"\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xF5", "\xFF", "\xE0\x9F\xBF",
                                          "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xD0", "\xE6\x97", "\xF0\x9F\x98"};
    for (size_t i = 0; i < n; ++i) {
        const uint32_t b = c[i];
        const uint32_t k = b & 0x1F;
        switch (b >> 5) {
            case 0: put(b == 0 ? 0 : 0x20 + k * 3); break;                      // ASCII, 00 included
            case 1: put(0x80 + k * 61); break;                                   // two bytes
            case 2: put(0x410 + k); break;                                       // Cyrillic
            case 3: put(k < 16 ? 0x800 + k * 0x80 : 0xD000 + (k - 16) * 0x100); break;  // E0, ED leads
            case 4: put(0x4E00 + k * 0x211); break;                             // CJK
            case 5: put(0xAC00 + k * 0x151); break;                             // Hangul
            case 6: put(k < 24 ? 0x20 : 0x10000 + (k - 24) * 0x1F0F1); break;  // spaces, four bytes
            default: s += kFaults[k % (sizeof kFaults / sizeof kFaults[0])]; break;
        }
    }
    return s;
}

// The kernel's output and losses for one byte order.
struct Utf8ToUtf16Result {
    std::vector<uint8_t> units;
    LossTally losses;
    bool ok = false;
};

// The block kernels this processor runs, then "none" (null): the byte-at-a-time decoder alone.
template <std::endian Order>
std::vector<unicode::NamedUtf8BlockDecoder> blockKernelsAndNone() {
    std::vector<unicode::NamedUtf8BlockDecoder> kernels = unicode::utf8BlockDecoders<Order>();
    kernels.push_back({"none", nullptr});
    return kernels;
}

template <std::endian Order>
Utf8ToUtf16Result kernelUtf8ToUtf16(const std::string& text, unicode::Utf8BlockDecoder blocks) {
    DataBuffer out;
    Utf8ToUtf16Result r;
    r.ok = unicode::utf8ToUtf16With<Order>(blocks, reinterpret_cast<const uint8_t*>(text.data()),
                                           static_cast<uint32_t>(text.size()), out, r.losses);
    if (out.getSize() != 0) r.units.assign(out.getData(), out.getData() + out.getSize());
    return r;
}

// The reference's output in the byte order Order and its losses, as the kernel reports them.
template <std::endian Order>
Utf8ToUtf16Result referenceUtf8ToUtf16(const std::string& text) {
    std::vector<size_t> dropped;
    Utf8ToUtf16Result r;
    r.units = plainUtf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &dropped);
    if constexpr (Order == std::endian::big)
        for (size_t i = 0; i + 1 < r.units.size(); i += 2) std::swap(r.units[i], r.units[i + 1]);
    for (size_t at : dropped) r.losses.note(at);
    r.ok = true;
    return r;
}

inline bool sameResult(const Utf8ToUtf16Result& a, const Utf8ToUtf16Result& b) {
    return a.ok == b.ok && a.units == b.units && a.losses.count == b.losses.count && a.losses.first == b.losses.first;
}

}  // namespace quidlex::support
