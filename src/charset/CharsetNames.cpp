#include "charset/CharsetNames.h"

#include <cstring>

#include "platform/Platform.h"
#include "text/StringBuffer.h"

namespace quidlex {

namespace {

struct CharsetNameEntry {
    const char* name;
    uint8_t length;
    int32_t codePage;
};

#include "charset/generated/CharsetNameTable.inc"

// The same two hash steps as the table generator: FNV-1a over the name, then a 32-bit
// finaliser that spreads the bits before a bucket or slot is taken from the low ones.
inline uint32_t fnv1a(const uint8_t* p, uint32_t n) {
    uint32_t h = 0x811C9DC5u;
    for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
    return h;
}

inline uint32_t mix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

int CharsetNames::lookupNormalised(const char* name, uint32_t length) {
    if (name == nullptr || length == 0 || length > kCharsetMaxNameLength) return 0;
    const uint32_t h = fnv1a(reinterpret_cast<const uint8_t*>(name), length);
    const uint32_t bucket = mix32(h) & ((1u << kCharsetBucketBits) - 1);
    const uint32_t slot = mix32(h ^ kCharsetBucketSeeds[bucket]) & ((1u << kCharsetSlotBits) - 1);
    const uint16_t index = kCharsetSlots[slot];
    if (index == 0) return 0;
    const CharsetNameEntry& e = kCharsetNames[index - 1];
    if (e.length != length || std::memcmp(e.name, name, length) != 0) return 0;
    return e.codePage;
}

int CharsetNames::charsetToCodePage(StringBuffer& name) {
    name.trimWhitespace();
    name.toLowerCase();
    name.replaceChar('_', '-');
    const uint32_t length = name.getSize();
    const char* text = name.getString();
    if (length < 3 || (length == 4 && std::memcmp(text, "ansi", 4) == 0)) {
        return platform::ansiCodePage();
    }
    return lookupNormalised(text, length);
}

bool CharsetNames::isKnownCharset(StringBuffer& name) { return charsetToCodePage(name) != 0; }

}  // namespace quidlex
