// The automation string: length-counted UTF-16 text (char16_t units). A null string is distinct
// from an empty one; embedded zero units are part of the text. The units are stored in one heap
// block behind a 32-bit byte-length prefix and followed by one zero unit, so that data() can be
// handed to code that wants a terminated string. Moving is a pointer swap.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quidlex {

class BStr {
public:
    BStr() noexcept = default;  // null
    BStr(const BStr& other);    // copy; null when memory runs out
    BStr(BStr&& other) noexcept : m_units(other.m_units) { other.m_units = nullptr; }
    BStr& operator=(const BStr& other);
    BStr& operator=(BStr&& other) noexcept;
    ~BStr() { freeRaw(m_units); }

    // A new string of n units copied from p (p may be null only when n is 0). The result is
    // null when memory runs out or the byte length would pass 32 bits; check with isNull.
    static BStr fromUtf16(const char16_t* p, uint32_t n);
    static BStr fromUtf16(std::u16string_view s);
    // The empty (not null) string. It never fails: all empty strings made here share one
    // static block (which the string's release and freeRaw know and never free).
    static BStr empty();
    // UTF-8 input decoded to UTF-16; each invalid byte becomes U+FFFD, three-byte forms of
    // surrogates give that unit. Null on memory failure.
    static BStr fromUtf8(std::string_view s);

    bool isNull() const noexcept { return m_units == nullptr; }
    // Count of 16-bit units (0 for null).
    uint32_t length() const noexcept;
    bool isEmpty() const noexcept { return length() == 0; }
    // The units followed by a zero unit; never null (a null string gives the shared empty
    // block, length 0).
    const char16_t* data() const noexcept;
    // The units for writing; null for a null or empty string (nothing to write).
    char16_t* mutableData() noexcept { return length() ? m_units : nullptr; }
    std::u16string_view view() const noexcept { return {data(), length()}; }
    // UTF-8 form; a surrogate pair gives one four-byte sequence, a lone surrogate its three-byte
    // form (so any text goes through fromUtf8(toUtf8()) unchanged).
    std::string toUtf8() const;

    // Replaces the text with n units from p; false (and the old text kept) on memory failure.
    bool assign(const char16_t* p, uint32_t n);
    // Makes the string null, freeing its storage.
    void clear() noexcept;

    // Raw form shared with the C interface: the pointer to the first unit of a block made by
    // allocRaw. release hands the block to the caller; adopt takes ownership of one.
    char16_t* release() noexcept {
        char16_t* p = m_units;
        m_units = nullptr;
        return p;
    }
    static BStr adopt(char16_t* raw) noexcept {
        BStr b;
        b.m_units = raw;
        return b;
    }
    static char16_t* allocRaw(const char16_t* p, uint32_t n);  // null on failure
    static void freeRaw(char16_t* raw) noexcept;
    static uint32_t rawLength(const char16_t* raw) noexcept;

    friend bool operator==(const BStr& a, const BStr& b) noexcept {
        return a.isNull() == b.isNull() && a.view() == b.view();
    }

private:
    char16_t* m_units = nullptr;
};

}  // namespace quidlex
