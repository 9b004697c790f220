#include "com/BStr.h"

#include <cstddef>
#include <cstring>

#include "text/Alloc.h"
#include "text/Utf16.h"
#include "text/Utf8.h"

namespace quidlex {

namespace {

constexpr uint32_t kPrefix = sizeof(uint32_t);

// The one shared empty string: a block that is never allocated and never freed, so that an
// empty result can always be produced, even when memory has run out.
struct alignas(4) SharedEmpty {
    uint32_t bytes;
    char16_t units[2];
};
SharedEmpty g_sharedEmpty = {0, {0, 0}};

char16_t* sharedEmptyUnits() { return g_sharedEmpty.units; }
static_assert(offsetof(SharedEmpty, units) == sizeof(uint32_t));

uint32_t* blockOf(char16_t* raw) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(raw) - kPrefix);
}
const uint32_t* blockOf(const char16_t* raw) {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(raw) - kPrefix);
}

void appendUnit(std::u16string& out, uint32_t cp) {
    if (cp >= 0x10000) {
        out.push_back(static_cast<char16_t>(utf16::highOf(cp)));
        out.push_back(static_cast<char16_t>(utf16::lowOf(cp)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

}  // namespace

char16_t* BStr::allocRaw(const char16_t* p, uint32_t n) {
    // prefix + units + terminator must fit in 32 bits.
    if (n > (UINT32_MAX - kPrefix - 2) / 2) return nullptr;
    uint32_t bytes = n * 2;
    uint8_t* block = allocBytes(kPrefix + bytes + 2);
    if (!block) return nullptr;
    std::memcpy(block, &bytes, kPrefix);
    char16_t* units = reinterpret_cast<char16_t*>(block + kPrefix);
    if (n && p) std::memcpy(units, p, bytes);
    else if (n) std::memset(units, 0, bytes);
    units[n] = 0;
    return units;
}

void BStr::freeRaw(char16_t* raw) noexcept {
    if (raw && raw != sharedEmptyUnits()) freeBytes(blockOf(raw));
}

uint32_t BStr::rawLength(const char16_t* raw) noexcept {
    if (!raw) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, blockOf(raw), kPrefix);
    return bytes / 2;
}

BStr::BStr(const BStr& other) {
    if (other.m_units) m_units = other.length() ? allocRaw(other.m_units, other.length())
                                                : sharedEmptyUnits();
}

BStr& BStr::operator=(const BStr& other) {
    if (this != &other) {
        char16_t* copy = !other.m_units  ? nullptr
                         : other.length() ? allocRaw(other.m_units, other.length())
                                          : sharedEmptyUnits();
        freeRaw(m_units);
        m_units = copy;
    }
    return *this;
}

BStr& BStr::operator=(BStr&& other) noexcept {
    if (this != &other) {
        freeRaw(m_units);
        m_units = other.m_units;
        other.m_units = nullptr;
    }
    return *this;
}

BStr BStr::fromUtf16(const char16_t* p, uint32_t n) {
    if (!p && n) return BStr();
    return adopt(allocRaw(p, n));
}

BStr BStr::fromUtf16(std::u16string_view s) {
    if (s.size() > UINT32_MAX) return BStr();
    return fromUtf16(s.data(), static_cast<uint32_t>(s.size()));
}

BStr BStr::empty() { return adopt(sharedEmptyUnits()); }

BStr BStr::fromUtf8(std::string_view s) {
    std::u16string out;
    size_t i = 0;
    const size_t n = s.size();
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    while (i < n) {
        uint32_t cp = 0;
        const int len = utf8::decode(bytes + i, n - i, cp);
        if (len <= 0) {
            // An ill-formed or cut-short sequence costs one byte and gives U+FFFD.
            out.push_back(static_cast<char16_t>(utf8::kReplacement));
            ++i;
            continue;
        }
        // Encoded surrogates are kept as the unit they name, so that any UTF-16 text
        // (lone surrogates included) goes through UTF-8 and back.
        appendUnit(out, cp);
        i += static_cast<size_t>(len);
    }
    return fromUtf16(out);
}

uint32_t BStr::length() const noexcept { return rawLength(m_units); }

// A null string gives the shared empty block, whose length prefix is there (0), so that its
// data can be handed on wherever a string block is expected.
const char16_t* BStr::data() const noexcept { return m_units ? m_units : sharedEmptyUnits(); }

std::string BStr::toUtf8() const {
    std::string out;
    const uint32_t n = length();
    const char16_t* p = data();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t cp = p[i];
        if (utf16::isHighSurrogate(cp) && i + 1 < n && utf16::isLowSurrogate(p[i + 1])) {
            cp = utf16::combine(cp, p[i + 1]);
            ++i;
        }
        char bytes[4];
        out.append(bytes, utf8::encode(cp, bytes));
    }
    return out;
}

bool BStr::assign(const char16_t* p, uint32_t n) {
    if (!p && n) return false;
    char16_t* fresh = n ? allocRaw(p, n) : sharedEmptyUnits();
    if (!fresh) return false;
    freeRaw(m_units);
    m_units = fresh;
    return true;
}

void BStr::clear() noexcept {
    freeRaw(m_units);
    m_units = nullptr;
}

}  // namespace quidlex
