// UTF-8 forms of single code points: the encoded length, the encoder and a strict decoder.
// Surrogate code points (U+D800..U+DFFF) have their three-byte forms both ways, so that any
// UTF-16 text, lone surrogates included, goes through UTF-8 and back; callers that must
// reject them check the decoded value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quidlex::utf8 {

constexpr uint32_t kReplacement = 0xFFFD;

// Bytes in the UTF-8 form of cp (at most U+10FFFF).
constexpr uint32_t encodedLength(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The forms of a known length, for kernels that have classified cp already: two bytes for
// U+0080..U+07FF, three for U+0800..U+FFFF, four for U+10000..U+10FFFF.
template <typename Byte>
constexpr void encode2(uint32_t cp, Byte* d) {
    d[0] = static_cast<Byte>(0xC0 | (cp >> 6));
    d[1] = static_cast<Byte>(0x80 | (cp & 0x3F));
}

template <typename Byte>
constexpr void encode3(uint32_t cp, Byte* d) {
    d[0] = static_cast<Byte>(0xE0 | (cp >> 12));
    d[1] = static_cast<Byte>(0x80 | ((cp >> 6) & 0x3F));
    d[2] = static_cast<Byte>(0x80 | (cp & 0x3F));
}

template <typename Byte>
constexpr void encode4(uint32_t cp, Byte* d) {
    d[0] = static_cast<Byte>(0xF0 | (cp >> 18));
    d[1] = static_cast<Byte>(0x80 | ((cp >> 12) & 0x3F));
    d[2] = static_cast<Byte>(0x80 | ((cp >> 6) & 0x3F));
    d[3] = static_cast<Byte>(0x80 | (cp & 0x3F));
}

// Writes the UTF-8 form of cp (at most U+10FFFF) to d and returns its length.
template <typename Byte>
constexpr uint32_t encode(uint32_t cp, Byte* d) {
    if (cp < 0x80) {
        d[0] = static_cast<Byte>(cp);
        return 1;
    }
    if (cp < 0x800) {
        encode2(cp, d);
        return 2;
    }
    if (cp < 0x10000) {
        encode3(cp, d);
        return 3;
    }
    encode4(cp, d);
    return 4;
}

constexpr int kIllFormed = 0;
constexpr int kCutShort = -1;

// Decodes the sequence at p, of which avail bytes may be read: shortest forms only, leads
// C2..F4, nothing above U+10FFFF. Returns the length (1 to 4) with the code point in cp;
// kCutShort when the lead asks for more bytes than avail (nothing past avail is read);
// kIllFormed for a byte that cannot lead or a trail byte out of range. cp is 0 on failure.
constexpr int decode(const uint8_t* p, size_t avail, uint32_t& cp) {
    cp = 0;
    if (avail == 0) return kCutShort;
    const uint8_t lead = p[0];
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if (lead < 0xC2 || lead > 0xF4) return kIllFormed;
    const int len = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (avail < static_cast<size_t>(len)) return kCutShort;
    // The second byte's range narrows for the leads whose shortest forms or upper limit
    // depend on it.
    const uint8_t lo = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const uint8_t hi = lead == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi) return kIllFormed;
    uint32_t v = lead & (0x7Fu >> len);
    v = (v << 6) | (p[1] & 0x3Fu);
    for (int i = 2; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return kIllFormed;
        v = (v << 6) | (p[i] & 0x3Fu);
    }
    cp = v;
    return len;
}

}  // namespace quidlex::utf8
