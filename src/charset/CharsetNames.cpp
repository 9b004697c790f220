#include "charset/CharsetNames.h"

#include <bit>
#include <cstring>

#include "platform/Platform.h"
#include "text/ByteOrder.h"
#include "text/StringBuffer.h"

namespace quidlex {

namespace {

struct CharsetNameEntry {
    const char* name;
    uint8_t length;
    int32_t codePage;
};

#include "charset/generated/CharsetNameTable.inc"

inline uint64_t load64(const char* p) { return quidlex::load64<std::endian::little>(reinterpret_cast<const uint8_t*>(p)); }
inline uint32_t load32(const char* p) { return quidlex::load32<std::endian::little>(reinterpret_cast<const uint8_t*>(p)); }

// The name's hash, as the table generator computes it: up to four overlapping little-endian
// loads that together cover every byte of a name of up to 32 bytes, multiplied independently
// (so the products overlap in the pipeline) and folded to 32 bits.
inline uint32_t nameHash(const char* p, uint32_t n) {
    uint64_t a = 0, b = 0, c = 0, d = 0;
    if (n >= 8) {
        a = load64(p);
        b = load64(p + n - 8);
        if (n > 16) {
            c = load64(p + 8);
            d = load64(p + n - 16);
        }
    } else if (n >= 4) {
        a = load32(p);
        b = load32(p + n - 4);
    } else {
        const auto* u = reinterpret_cast<const uint8_t*>(p);
        a = u[0] | (uint32_t{u[n / 2]} << 8) | (uint32_t{u[n - 1]} << 16);
    }
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (c * 0x165667B19E3779F9ull) ^
                 (d * 0xD6E8FEB86659FD93ull) ^ n;
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Mixes a bucket's seed into the hash before the slot is taken from the low bits.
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
    static_assert(kCharsetMaxNameLength <= 32, "the hash covers names of up to 32 bytes");
    if (name == nullptr || length == 0 || length > kCharsetMaxNameLength) return 0;
    const uint32_t h = nameHash(name, length);
    const uint32_t bucket = h >> (32 - kCharsetBucketBits);  // the top bits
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

uint32_t CharsetNames::nameCount() { return kCharsetNameCount; }

const char* CharsetNames::nameAt(uint32_t index, int& codePage) {
    codePage = 0;
    if (index >= kCharsetNameCount) return nullptr;
    codePage = kCharsetNames[index].codePage;
    return kCharsetNames[index].name;
}

bool CharsetNames::isAddedName(uint32_t index) { return index >= kCharsetOriginalNameCount && index < kCharsetNameCount; }

}  // namespace quidlex
