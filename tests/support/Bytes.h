// Byte helpers shared by the tests and the fuzz targets: the contents of a DataBuffer as a
// vector or a string, UTF-16LE bytes of units, and a hex rendering for failure messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "text/DataBuffer.h"

namespace quidlex::support {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const DataBuffer& db) {
    const uint8_t* p = db.getData();
    return p == nullptr || db.getSize() == 0 ? Bytes{} : Bytes(p, p + db.getSize());
}

inline std::string textOf(const DataBuffer& db) {
    const uint8_t* p = db.getData();
    return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), db.getSize());
}

inline Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline void putLe16(Bytes& b, uint32_t u) {
    b.push_back(static_cast<uint8_t>(u));
    b.push_back(static_cast<uint8_t>(u >> 8));
}

// The UTF-8 of code point u (below 0x110000; surrogates too, as three bytes).
inline void putUtf8(Bytes& b, uint32_t u) {
    if (u < 0x80) {
        b.push_back(static_cast<uint8_t>(u));
    } else if (u < 0x800) {
        b.push_back(static_cast<uint8_t>(0xC0 | (u >> 6)));
        b.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        b.push_back(static_cast<uint8_t>(0xE0 | (u >> 12)));
        b.push_back(static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
        b.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
    } else {
        b.push_back(static_cast<uint8_t>(0xF0 | (u >> 18)));
        b.push_back(static_cast<uint8_t>(0x80 | ((u >> 12) & 0x3F)));
        b.push_back(static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
        b.push_back(static_cast<uint8_t>(0x80 | (u & 0x3F)));
    }
}

// UTF-16LE bytes of the given units.
inline Bytes le16(std::initializer_list<uint16_t> units) {
    Bytes b;
    for (uint16_t u : units) putLe16(b, u);
    return b;
}

inline Bytes le16(std::u16string_view s) {
    Bytes b;
    for (char16_t u : s) putLe16(b, u);
    return b;
}

inline Bytes le16(const std::vector<uint16_t>& units) {
    Bytes b;
    for (uint16_t u : units) putLe16(b, u);
    return b;
}

// "41 42 FF", or "(nothing)" for no bytes.
inline std::string hexOf(const uint8_t* p, size_t n) {
    if (n == 0) return "(nothing)";
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", p[i]);
        s += b;
    }
    return s;
}

inline std::string hexOf(const Bytes& v) { return hexOf(v.data(), v.size()); }

}  // namespace quidlex::support
