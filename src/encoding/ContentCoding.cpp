#include "encoding/ContentCoding.h"

#include <array>
#include <bit>
#include <cstring>

#include "text/Alloc.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/StagedWriter.h"
#include "text/StringBuffer.h"

namespace quidlex {

namespace {

constexpr char kBase64Std[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Mod[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567=";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// ---------------------------------------------------------------------------------------------
// Output staging. Encoders build their text in a StagedWriter's block and hand it to the
// StringBuffer a block at a time, after reserving the whole output once.

using ChunkWriter = StagedWriter<StringBuffer>;
constexpr uint32_t kChunk = ChunkWriter::kBlock;

// Reserves room for total more characters in out; false when the sum would pass 4 GiB or
// memory ran out.
bool reserveText(StringBuffer& out, uint64_t total) {
    uint32_t sum = 0;
    // The terminator needs one byte beyond the contents.
    if (!addFits32(out.getSize(), total + 1, sum)) return false;
    return out.reserveExtra(static_cast<uint32_t>(total));
}

// ---------------------------------------------------------------------------------------------
// Base64 tables.

// Two output characters for every 12-bit value.
using PairTable = std::array<std::array<char, 2>, 4096>;

constexpr PairTable makePairs(const char* alphabet) {
    PairTable t{};
    for (uint32_t v = 0; v < 4096; ++v) {
        t[v][0] = alphabet[v >> 6];
        t[v][1] = alphabet[v & 63];
    }
    return t;
}

constexpr PairTable kPairsStd = makePairs(kBase64Std);
constexpr PairTable kPairsMod = makePairs(kBase64Mod);

// Per byte: 0-63 the value of an alphabet character, kStop for "=" and NUL, kSkip otherwise.
constexpr uint8_t kStop = 0x40;
constexpr uint8_t kSkip = 0x80;

constexpr std::array<uint8_t, 256> makeDecode() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = kSkip;
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(kBase64Std[i])] = i;
    t['='] = kStop;
    t[0] = kStop;
    return t;
}

constexpr std::array<uint8_t, 256> kDecode = makeDecode();

// The four positions of a group of four characters, each table giving the character's bits
// already placed in the three output bytes (first byte lowest). Any byte that is not an
// alphabet character sets bit 24, which sends the group to the byte-by-byte path.
constexpr uint32_t kBad = 0x01000000u;

constexpr std::array<uint32_t, 256> makeQuad(int pos) {
    std::array<uint32_t, 256> t{};
    for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t v = kDecode[c];
        if (v >= 64) {
            t[c] = kBad;
            continue;
        }
        switch (pos) {
        case 0: t[c] = v << 2; break;
        case 1: t[c] = (v >> 4) | ((v & 15) << 12); break;
        case 2: t[c] = ((v >> 2) << 8) | ((v & 3) << 22); break;
        default: t[c] = v << 16; break;
        }
    }
    return t;
}

constexpr std::array<uint32_t, 256> kQuad0 = makeQuad(0);
constexpr std::array<uint32_t, 256> kQuad1 = makeQuad(1);
constexpr std::array<uint32_t, 256> kQuad2 = makeQuad(2);
constexpr std::array<uint32_t, 256> kQuad3 = makeQuad(3);

inline void store3(uint8_t* o, uint32_t x) {
    // The caller guarantees one spare byte after the three, so a 4-byte store is allowed.
    storeLe32(o, x);
}

// Room the decoder may touch for n input characters: three bytes per four characters, two
// for a partial group, and one spare byte for the 4-byte store of the last full group.
inline uint32_t base64DecodeRoom(uint32_t n) { return (n / 4) * 3 + 4; }

// Decodes n characters into o (which has base64DecodeRoom(n) bytes); returns the bytes made.
uint32_t decodeBase64Core(const uint8_t* in, uint32_t n, uint8_t* o) {
    uint8_t* const start = o;
    uint32_t i = 0;
    for (;;) {
        // Whole groups of four alphabet characters.
        while (n - i >= 8) {
            const uint32_t x = kQuad0[in[i]] | kQuad1[in[i + 1]] | kQuad2[in[i + 2]] | kQuad3[in[i + 3]];
            const uint32_t y = kQuad0[in[i + 4]] | kQuad1[in[i + 5]] | kQuad2[in[i + 6]] | kQuad3[in[i + 7]];
            if ((x | y) & kBad) break;
            store3(o, x);
            store3(o + 3, y);
            o += 6;
            i += 8;
        }
        while (n - i >= 4) {
            const uint32_t x = kQuad0[in[i]] | kQuad1[in[i + 1]] | kQuad2[in[i + 2]] | kQuad3[in[i + 3]];
            if (x & kBad) break;
            store3(o, x);
            o += 3;
            i += 4;
        }
        // Byte by byte until a group is complete again, the text ends or a stop byte comes.
        uint32_t acc = 0;
        int have = 0;
        while (i < n) {
            const uint8_t v = kDecode[in[i++]];
            if (v < 64) {
                acc = (acc << 6) | v;
                if (++have == 4) break;
            } else if (v == kStop) {
                i = n;
                break;
            }
        }
        if (have == 4) {
            o[0] = static_cast<uint8_t>(acc >> 16);
            o[1] = static_cast<uint8_t>(acc >> 8);
            o[2] = static_cast<uint8_t>(acc);
            o += 3;
            continue;
        }
        // A partial group: two characters give one byte, three give two, one gives nothing.
        if (have == 2) {
            *o++ = static_cast<uint8_t>(acc >> 4);
        } else if (have == 3) {
            *o++ = static_cast<uint8_t>(acc >> 10);
            *o++ = static_cast<uint8_t>(acc >> 2);
        }
        return static_cast<uint32_t>(o - start);
    }
}

// The frame of both group encoders: count bytes in groups of In bytes become groups of Out
// characters. whole(p, groups, avail, o) writes the characters of `groups` whole groups read
// from p, where avail bytes are readable; tail(p, left, o) writes the padded final group of
// left (1 to In - 1) bytes. The whole output is reserved once and staged a chunk at a time.
template <uint32_t In, uint32_t Out, typename Whole, typename Tail>
bool encodeInGroups(const void* bytes, uint32_t count, StringBuffer& out, Whole whole, Tail tail) {
    if (bytes == nullptr || count == 0) return true;
    const uint64_t total = (static_cast<uint64_t>(count) + In - 1) / In * Out;
    if (!reserveText(out, total)) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    ChunkWriter w(out);
    uint32_t left = count;
    while (left >= In) {
        uint32_t groups = left / In;
        if (groups > kChunk / Out) groups = kChunk / Out;
        whole(p, groups, left, w.room(groups * Out));
        w.advance(groups * Out);
        p += groups * In;
        left -= groups * In;
    }
    if (left != 0) {
        tail(p, left, w.room(Out));
        w.advance(Out);
    }
    return w.finish();
}

bool encodeBase64With(const PairTable& pairs, const void* bytes, uint32_t count, StringBuffer& out) {
    auto whole = [&pairs](const uint8_t* p, uint32_t groups, uint32_t avail, char* o) {
        uint32_t g = 0;
        // Two groups per step from one 8-byte load (so at least 8 bytes must remain).
        for (; g + 2 < groups || (g + 2 == groups && avail - g * 3 >= 8); g += 2) {
            const uint64_t x = load64<std::endian::big>(p);
            const uint32_t a = static_cast<uint32_t>(x >> 40);
            const uint32_t b = static_cast<uint32_t>(x >> 16) & 0xFFFFFF;
            std::memcpy(o, pairs[a >> 12].data(), 2);
            std::memcpy(o + 2, pairs[a & 0xFFF].data(), 2);
            std::memcpy(o + 4, pairs[b >> 12].data(), 2);
            std::memcpy(o + 6, pairs[b & 0xFFF].data(), 2);
            o += 8;
            p += 6;
        }
        for (; g < groups; ++g) {
            const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
            std::memcpy(o, pairs[v >> 12].data(), 2);
            std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2);
            o += 4;
            p += 3;
        }
    };
    auto tail = [&pairs](const uint8_t* p, uint32_t left, char* o) {
        const uint32_t v = (uint32_t{p[0]} << 16) | (left == 2 ? uint32_t{p[1]} << 8 : 0u);
        std::memcpy(o, pairs[v >> 12].data(), 2);
        o[2] = left == 2 ? pairs[v & 0xFFF][0] : '=';
        o[3] = '=';
    };
    return encodeInGroups<3, 4>(bytes, count, out, whole, tail);
}

// ---------------------------------------------------------------------------------------------
// Base32.

// Per 7-bit character: its value 0-31 ("A"-"Z" either case, "2"-"7"); "=" is 32 and every
// other character looks up as 0xFF. Only the low five bits are used, so "=" counts as 0 and
// an unknown character as 31.
constexpr std::array<uint8_t, 128> makeBase32Decode() {
    std::array<uint8_t, 128> t{};
    for (auto& v : t) v = 0xFF;
    for (uint8_t i = 0; i < 26; ++i) {
        t['A' + i] = i;
        t['a' + i] = i;
    }
    for (uint8_t i = 0; i < 6; ++i) t['2' + i] = static_cast<uint8_t>(26 + i);
    t['='] = 32;
    return t;
}

constexpr std::array<uint8_t, 128> kBase32Decode = makeBase32Decode();

// ---------------------------------------------------------------------------------------------
// URL percent-encoding.

// Per byte: 1 when the set copies it, 0 when it is escaped.
using KeepSet = std::array<uint8_t, 256>;

constexpr KeepSet makeKeep(const char* extra) {
    KeepSet t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = 1;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = 1;
    for (const char* p = extra; *p != 0; ++p) t[static_cast<uint8_t>(*p)] = 1;
    return t;
}

constexpr KeepSet kKeep3986 = makeKeep("-.,_~");
constexpr KeepSet kKeep1738 = makeKeep("$-_.+!*'(),");
constexpr KeepSet kKeep2396 = makeKeep("-_.!~*'()");

bool encodeUrlWith(const KeepSet& keep, const void* bytes, uint32_t count, StringBuffer& out) {
    if (bytes == nullptr || count == 0) return true;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint64_t total = count;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) kept += keep[p[i]];
    total += 2 * static_cast<uint64_t>(count - kept);
    if (!reserveText(out, total)) return false;
    ChunkWriter w(out);
    uint32_t i = 0;
    while (i < count) {
        // Each input byte needs at most three characters.
        uint32_t n = count - i;
        if (n > kChunk / 3) n = kChunk / 3;
        char* const base = w.room(n * 3);
        char* o = base;
        // Branch-free: the escape's digits are always written and then overwritten by the
        // next character when the byte is kept (the chunk has room for three per byte).
        for (const uint32_t end = i + n; i < end; ++i) {
            const uint32_t c = p[i];
            const uint32_t keptMask = 0u - keep[c];  // all ones when the byte is kept
            o[0] = static_cast<char>('%' ^ ((c ^ '%') & keptMask));
            o[1] = kHexUpper[c >> 4];
            o[2] = kHexUpper[c & 15];
            o += 3 - (keptMask & 2);
        }
        w.advance(static_cast<uint32_t>(o - base));
    }
    return w.finish();
}

// The value of a character after "%": its code minus 48 below "A", else (code AND 0x4F)
// minus 55. Hex digits of either case give their value; any other character gives some
// value too and is not rejected.
constexpr uint32_t urlDigitValue(uint32_t c) { return c < 'A' ? c - 48u : (c & 0x4Fu) - 55u; }

// The values modulo 256, which is all the byte "digit * 16 + digit" needs; a table keeps the
// decoder free of branches on the digits.
constexpr std::array<uint8_t, 256> makeUrlDigits() {
    std::array<uint8_t, 256> t{};
    for (uint32_t c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(urlDigitValue(c));
    return t;
}

constexpr std::array<uint8_t, 256> kUrlDigits = makeUrlDigits();

inline uint32_t urlDigit(uint8_t c) { return kUrlDigits[c]; }

}  // namespace

// -------------------------------------------------------------------------------------------------

bool ContentCoding::encodeBase64(const void* bytes, uint32_t count, StringBuffer& out) {
    return encodeBase64With(kPairsStd, bytes, count, out);
}

bool ContentCoding::encodeModBase64(const void* bytes, uint32_t count, StringBuffer& out) {
    return encodeBase64With(kPairsMod, bytes, count, out);
}

bool ContentCoding::decodeBase64(const char* text, uint32_t count, DataBuffer& out) {
    if (text == nullptr || count == 0) {
        out.clear();
        return true;
    }
    const uint32_t room = base64DecodeRoom(count);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    if (!out.isBorrowed() && out.getCapacity() >= room) {
        out.clear();
        out.setSize(decodeBase64Core(in, count, out.getData()));
        return true;
    }
    // Decode into a fresh block so that out stays as it was when memory runs out.
    uint8_t* block = allocBytes(room);
    if (block == nullptr) return false;
    const uint32_t made = decodeBase64Core(in, count, block);
    out.takeData(block, room);
    out.setSize(made);
    return true;
}

uint8_t* ContentCoding::decodeBase64Raw(const char* text, uint32_t count, uint32_t& decodedCount) {
    decodedCount = 0;
    if (text == nullptr || count == 0) return nullptr;
    uint8_t* block = allocBytes(base64DecodeRoom(count));
    if (block == nullptr) return nullptr;
    const uint32_t made = decodeBase64Core(reinterpret_cast<const uint8_t*>(text), count, block);
    if (made == 0) {
        freeBytes(block);
        return nullptr;
    }
    decodedCount = made;
    return block;
}

bool ContentCoding::encodeBase32(const void* bytes, uint32_t count, StringBuffer& out) {
    auto whole = [](const uint8_t* p, uint32_t groups, uint32_t, char* o) {
        for (uint32_t g = 0; g < groups; ++g) {
            const uint64_t v = (uint64_t{p[0]} << 32) | (uint64_t{p[1]} << 24) | (uint64_t{p[2]} << 16) |
                               (uint64_t{p[3]} << 8) | p[4];
            for (uint32_t k = 0; k < 8; ++k) o[k] = kBase32[(v >> (35 - 5 * k)) & 31];
            o += 8;
            p += 5;
        }
    };
    // A final short group is padded with zero bits; the positions past its data are "=".
    auto tail = [](const uint8_t* p, uint32_t left, char* o) {
        uint8_t g[5] = {0, 0, 0, 0, 0};
        std::memcpy(g, p, left);
        const uint64_t v = (uint64_t{g[0]} << 32) | (uint64_t{g[1]} << 24) | (uint64_t{g[2]} << 16) |
                           (uint64_t{g[3]} << 8) | g[4];
        // Characters carrying data for 1-4 bytes.
        static constexpr uint32_t kChars[5] = {0, 2, 4, 5, 7};
        for (uint32_t k = 0; k < 8; ++k) o[k] = k < kChars[left] ? kBase32[(v >> (35 - 5 * k)) & 31] : '=';
    };
    return encodeInGroups<5, 8>(bytes, count, out, whole, tail);
}

bool ContentCoding::decodeBase32(const char* text, uint32_t count, DataBuffer& out) {
    if (text == nullptr) return true;
    const uint32_t groups = count / 8;
    if (groups == 0) return true;
    uint64_t room64 = static_cast<uint64_t>(groups) * 5;
    if (room64 > UINT32_MAX) return false;
    uint8_t* const base = out.room(static_cast<uint32_t>(room64));
    if (base == nullptr) return false;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    uint8_t* o = base;
    for (uint32_t g = 0; g < groups; ++g, in += 8) {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v = (v << 5) | (kBase32Decode[in[k] & 0x7F] & 31u);
        auto isPad = [&](int k) { return (in[k] & 0x7F) == '='; };
        uint32_t made = 5;
        if (isPad(7)) {
            if (isPad(5)) {
                made = !isPad(4) ? 3 : (isPad(2) ? 1 : 2);
            } else {
                made = 4;
            }
        }
        for (uint32_t k = 0; k < made; ++k) o[k] = static_cast<uint8_t>(v >> (32 - 8 * k));
        o += made;
    }
    out.commitTo(o);
    return true;
}

bool ContentCoding::encodeUrlRfc3986(const void* bytes, uint32_t count, StringBuffer& out) {
    return encodeUrlWith(kKeep3986, bytes, count, out);
}

bool ContentCoding::encodeUrlRfc1738(const void* bytes, uint32_t count, StringBuffer& out) {
    return encodeUrlWith(kKeep1738, bytes, count, out);
}

bool ContentCoding::encodeUrlRfc2396(const void* bytes, uint32_t count, StringBuffer& out) {
    return encodeUrlWith(kKeep2396, bytes, count, out);
}

bool ContentCoding::decodeUrl(const char* text, DataBuffer& out) {
    if (text == nullptr) return true;
    const size_t length = std::strlen(text);
    if (length == 0) return true;
    if (length > UINT32_MAX) return false;
    const uint32_t n = static_cast<uint32_t>(length);
    // The output is never longer than the text.
    uint8_t* const base = out.room(n);
    if (base == nullptr) return false;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    uint8_t* o = base;
    uint32_t i = 0;
    // While two more characters follow, an escape is always complete: decode without
    // branching on the character (escapes and plain bytes mix unpredictably in real text).
    for (; n - i >= 3;) {
        const uint32_t c = in[i];
        const uint32_t escapeMask = 0u - static_cast<uint32_t>(c == '%');
        const uint32_t escaped = urlDigit(in[i + 1]) * 16u + urlDigit(in[i + 2]);
        const uint32_t plain = c ^ ((c ^ ' ') & (0u - static_cast<uint32_t>(c == '+')));
        *o++ = static_cast<uint8_t>(plain ^ ((plain ^ escaped) & escapeMask));
        i += 1 + (escapeMask & 2);
    }
    for (; i < n; ++i) {
        const uint8_t c = in[i];
        if (c == '+') {
            *o++ = ' ';
        } else if (c == '%') {
            // An escape cut short by the end of the text ends the decoding and is dropped.
            if (n - i < 3) break;
            *o++ = static_cast<uint8_t>(urlDigit(in[i + 1]) * 16u + urlDigit(in[i + 2]));
            i += 2;
        } else {
            *o++ = c;
        }
    }
    out.commitTo(o);
    return true;
}

}  // namespace quidlex
