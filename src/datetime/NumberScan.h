// NumberScan: reads decimal numbers from a byte range the way the C library's "%d" and
// "%Nd" conversions do, without their undefined behaviour on overflow and without needing a
// NUL-terminated copy.
#pragma once

#include <climits>
#include <cstdint>

namespace quidlex {

// Reads numbers from a byte range the way the C library's "%d" and "%Nd" conversions do:
// white space skipped, an optional sign, then digits, the width counting sign and digits.
// Values beyond 32 bits saturate (the C library leaves them undefined). Extra bytes may be
// declared white space, standing in for the parser's "replace X by a space" steps without a
// copy of the text.
class NumberScan {
public:
    NumberScan(const char* p, const char* end, char space1 = 0, char space2 = 0)
        : m_p(p), m_end(end), m_space1(space1), m_space2(space2) {}

    bool readInt(int& out, int width = INT_MAX) {
        while (m_p < m_end && isSpace(*m_p)) ++m_p;
        const char* q = m_p;
        int used = 0;
        bool negative = false;
        if (q < m_end && used < width && (*q == '+' || *q == '-')) {
            negative = *q == '-';
            ++q;
            ++used;
        }
        int64_t value = 0;
        int digits = 0;
        while (q < m_end && used < width && *q >= '0' && *q <= '9') {
            if (value <= INT_MAX) value = value * 10 + (*q - '0');
            ++q;
            ++used;
            ++digits;
        }
        if (digits == 0) return false;
        if (negative) value = -value;
        if (value > INT_MAX) value = INT_MAX;
        if (value < INT_MIN) value = INT_MIN;
        out = static_cast<int>(value);
        m_p = q;
        return true;
    }

    // A literal byte of the format: matched exactly, nothing skipped before it.
    bool literal(char c) {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

private:
    bool isSpace(char c) const {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' ||
               (m_space1 != 0 && c == m_space1) || (m_space2 != 0 && c == m_space2);
    }

    const char* m_p;
    const char* m_end;
    char m_space1;
    char m_space2;
};

}  // namespace quidlex
