// A 128-bit interface, class or service identifier with its registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quidlex {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    // Parses the text form, braces optional, hex digits of either case. False on any
    // other text (out is left unchanged).
    static bool parse(std::string_view text, Guid& out);
    // Upper-case text with braces.
    std::string toString() const;

    friend bool operator==(const Guid& a, const Guid& b) noexcept {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.data4[i] != b.data4[i]) return false;
        return true;
    }
};

}  // namespace quidlex
