#include "encoding/ContentCoding.h"

#include <array>
#include <bit>
#include <cstring>

#include "charset/CharsetNames.h"
#include "charset/EncodingConvert.h"
#include "encoding/Base64Kernels.h"
#include "encoding/ChunkWriter.h"
#include "encoding/QpBlockDecoder.h"
#include "text/Alloc.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/Simd.h"
#include "text/StringBuffer.h"

namespace quidlex {

namespace {

constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567=";
constexpr char kHexUpper[] = "0123456789ABCDEF";

constexpr uint32_t kChunk = ChunkWriter<StringBuffer>::kChunk;
using TextWriter = ChunkWriter<StringBuffer>;

// Reserves room for total more characters in out; false when the sum would pass 4 GiB or
// memory ran out.
bool reserveText(StringBuffer& out, uint64_t total) {
    uint32_t sum = 0;
    // The terminator needs one byte beyond the contents.
    if (!addFits32(out.getSize(), total + 1, sum)) return false;
    return out.reserveExtra(static_cast<uint32_t>(total));
}

// The frame of the base32 encoder: count bytes in groups of In bytes become groups of Out
// characters. whole(p, groups, avail, o) writes the characters of `groups` whole groups read
// from p, where avail bytes are readable; tail(p, left, o) writes the padded final group of
// left (1 to In - 1) bytes. The whole output is reserved once and staged a chunk at a time.
template <uint32_t In, uint32_t Out, typename Whole, typename Tail>
bool encodeInGroups(const void* bytes, uint32_t count, StringBuffer& out, Whole whole, Tail tail) {
    if (bytes == nullptr || count == 0) return true;
    const uint64_t total = (static_cast<uint64_t>(count) + In - 1) / In * Out;
    if (!reserveText(out, total)) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    TextWriter w(out);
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

// Writes the characters straight into out's room: one reservation, no staging.
bool encodeBase64With(bool modified, const void* bytes, uint32_t count, StringBuffer& out) {
    if (bytes == nullptr || count == 0) return true;
    const uint64_t total = Base64Kernels::encodedSize(count);
    if (total > UINT32_MAX) return false;
    char* room = out.appendRoom(static_cast<uint32_t>(total));
    if (room == nullptr) return false;
    Base64Kernels::encode(static_cast<const uint8_t*>(bytes), count, room, modified);
    out.commitAppend(static_cast<uint32_t>(total));
    return true;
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
    TextWriter w(out);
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
    return encodeBase64With(false, bytes, count, out);
}

bool ContentCoding::encodeModBase64(const void* bytes, uint32_t count, StringBuffer& out) {
    return encodeBase64With(true, bytes, count, out);
}

bool ContentCoding::decodeBase64(const char* text, uint32_t count, DataBuffer& out) {
    if (text == nullptr || count == 0) {
        out.clear();
        return true;
    }
    const uint32_t room = Base64Kernels::decodeRoom(count);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    if (!out.isBorrowed() && out.getCapacity() >= room) {
        out.clear();
        out.setSize(Base64Kernels::decode(in, count, out.getData()));
        return true;
    }
    // Decode into a fresh block so that out stays as it was when memory runs out.
    uint8_t* block = allocBytes(room);
    if (block == nullptr) return false;
    const uint32_t made = Base64Kernels::decode(in, count, block);
    out.takeData(block, room);
    out.setSize(made);
    return true;
}

uint8_t* ContentCoding::decodeBase64Raw(const char* text, uint32_t count, uint32_t& decodedCount) {
    decodedCount = 0;
    if (text == nullptr || count == 0) return nullptr;
    uint8_t* block = allocBytes(Base64Kernels::decodeRoom(count));
    if (block == nullptr) return nullptr;
    const uint32_t made = Base64Kernels::decode(reinterpret_cast<const uint8_t*>(text), count, block);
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

// ---------------------------------------------------------------------------------------------
// Quoted-printable and header encoded words.

namespace {

// Byte classes of the quoted-printable encoder.
enum QpClass : uint8_t { kQpPlain = 0, kQpBlank = 1, kQpCr = 2, kQpEscape = 3 };

constexpr std::array<uint8_t, 256> makeQpClasses() {
    std::array<uint8_t, 256> t{};
    for (uint32_t c = 0; c < 256; ++c) {
        t[c] = (c >= 33 && c <= 126 && c != '=') ? kQpPlain : kQpEscape;
    }
    t[' '] = kQpBlank;
    t['\t'] = kQpBlank;
    t['\r'] = kQpCr;
    return t;
}

constexpr std::array<uint8_t, 256> kQpClasses = makeQpClasses();

// Hex digit values (either case); 0xFF for every other byte.
constexpr std::array<uint8_t, 256> makeHexValues() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = 0xFF;
    for (uint8_t i = 0; i < 10; ++i) t['0' + i] = i;
    for (uint8_t i = 0; i < 6; ++i) {
        t['A' + i] = static_cast<uint8_t>(10 + i);
        t['a' + i] = static_cast<uint8_t>(10 + i);
    }
    return t;
}

constexpr std::array<uint8_t, 256> kHexValues = makeHexValues();

inline bool isHex(uint8_t c) { return kHexValues[c] != 0xFF; }

// The number of bytes equal to b.
uint32_t countByte(const uint8_t* p, uint32_t n, uint8_t b) {
    uint32_t found = 0;
    uint32_t i = 0;
#if QX_USE_SSE2
    // Per byte lane, minus the matches of up to 255 blocks; then the lanes summed.
    const __m128i want = _mm_set1_epi8(static_cast<char>(b));
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
        const uint32_t blocks = (n - i) / 16 < 255 ? (n - i) / 16 : 255;
        __m128i lanes = zero;
        for (uint32_t k = 0; k < blocks; ++k, i += 16) {
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), want));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        found += static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i) found += p[i] == b;
    return found;
}

inline uint8_t hexPair(uint8_t hi, uint8_t lo) { return static_cast<uint8_t>(kHexValues[hi] << 4 | kHexValues[lo]); }
inline bool isF(uint8_t c) { return c == 'F' || c == 'f'; }

// The most a step of the quoted-printable and Q-word encoders writes: two soft breaks and an
// escape.
constexpr uint32_t kQpStep = 16;
// Bytes the branch-free inner loop of the encoder takes before it asks for room again.
constexpr uint32_t kQpFastBytes = 256;

// Per byte, its two upper-case hex digits as a little-endian 16-bit value.
constexpr std::array<uint16_t, 256> makeHexPairs() {
    std::array<uint16_t, 256> t{};
    for (uint32_t c = 0; c < 256; ++c) {
        t[c] = static_cast<uint16_t>(static_cast<uint8_t>(kHexUpper[c >> 4]) |
                                     (static_cast<uint8_t>(kHexUpper[c & 15]) << 8));
    }
    return t;
}

constexpr std::array<uint16_t, 256> kHexPairs = makeHexPairs();

inline char* putEscape(char* o, uint8_t c) {
    o[0] = '=';
    o[1] = kHexUpper[c >> 4];
    o[2] = kHexUpper[c & 15];
    return o + 3;
}

inline char* putSoftBreak(char* o) {
    o[0] = '=';
    o[1] = '\r';
    o[2] = '\n';
    return o + 3;
}

// Whether the bytes after index i of p (count bytes) are CR LF.
inline bool crlfAfter(const uint8_t* p, uint32_t count, uint32_t i) {
    return count - i >= 3 && p[i + 1] == '\r' && p[i + 2] == '\n';
}

// Per byte of a Q word's inside: what the decoder does with it.
enum QTextClass : uint8_t { kQCopy = 0, kQSpace = 1, kQEquals = 2, kQDrop = 3 };

constexpr std::array<uint8_t, 256> makeQTextClasses() {
    std::array<uint8_t, 256> t{};
    for (uint32_t c = 0; c < 256; ++c) {
        const bool copy = (c >= 33 && c <= 126 && c != '=' && c != '?' && c != '_') || c >= 160;
        t[c] = copy ? kQCopy : kQDrop;
    }
    t['_'] = kQSpace;
    t[' '] = kQSpace;
    t['='] = kQEquals;
    return t;
}

constexpr std::array<uint8_t, 256> kQTextClasses = makeQTextClasses();

// Decodes the inside of a Q word into o (at least n bytes); returns the bytes made.
uint32_t decodeQTextCore(const uint8_t* in, uint32_t n, uint8_t* o) {
    uint8_t* const start = o;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = in[i];
        switch (kQTextClasses[c]) {
        case kQCopy: *o++ = c; break;
        case kQSpace: *o++ = ' '; break;
        case kQEquals:
            if (n - i >= 3 && isHex(in[i + 1]) && isHex(in[i + 2])) {
                *o++ = hexPair(in[i + 1], in[i + 2]);
                i += 2;
            } else {
                *o++ = '=';
            }
            break;
        default: break;
        }
    }
    return static_cast<uint32_t>(o - start);
}

// Bytes kept in a Q word (printable ASCII but "=", "?" and "_"); "," is decided by the caller.
constexpr std::array<uint8_t, 256> makeQWordKeep() {
    std::array<uint8_t, 256> t{};
    for (uint32_t c = 33; c <= 126; ++c) t[c] = (c != '=' && c != '?' && c != '_') ? 1 : 0;
    return t;
}

constexpr std::array<uint8_t, 256> kQWordKeep = makeQWordKeep();

inline bool isBlank(uint8_t c) { return c == ' ' || c == '\t'; }
inline bool isFoldingSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The position of the next "=?" at or after from, or n.
uint32_t findWordStart(const uint8_t* s, uint32_t n, uint32_t from) {
    while (from + 1 < n) {
        const void* eq = std::memchr(s + from, '=', n - from - 1);
        if (eq == nullptr) break;
        const uint32_t at = static_cast<uint32_t>(static_cast<const uint8_t*>(eq) - s);
        if (s[at + 1] == '?') return at;
        from = at + 1;
    }
    return n;
}

// The position of the next "?=" at or after from, or n.
uint32_t findWordEnd(const uint8_t* s, uint32_t n, uint32_t from) {
    while (from + 1 < n) {
        const void* q = std::memchr(s + from, '?', n - from - 1);
        if (q == nullptr) break;
        const uint32_t at = static_cast<uint32_t>(static_cast<const uint8_t*>(q) - s);
        if (s[at + 1] == '=') return at;
        from = at + 1;
    }
    return n;
}

// One encoded word found in a header text: its charset and encoded text as byte ranges.
struct EncodedWord {
    uint32_t charsetBegin, charsetEnd;
    uint32_t textBegin, textEnd;
    bool base64;
    uint32_t end;  // just after the closing "?="
};

// Parses the encoded word whose "=?" is at `at`; false when the text ends before it is
// complete.
bool parseEncodedWord(const uint8_t* s, uint32_t n, uint32_t at, EncodedWord& w) {
    w.charsetBegin = at + 2;
    const void* q = std::memchr(s + w.charsetBegin, '?', n - w.charsetBegin);
    if (q == nullptr) return false;
    w.charsetEnd = static_cast<uint32_t>(static_cast<const uint8_t*>(q) - s);
    // The letter, its "?" and at least one more character.
    if (n - w.charsetEnd < 4 || s[w.charsetEnd + 2] != '?') return false;
    const uint8_t letter = s[w.charsetEnd + 1];
    w.base64 = letter == 'B' || letter == 'b';
    w.textBegin = w.charsetEnd + 3;
    w.textEnd = findWordEnd(s, n, w.textBegin);
    if (w.textEnd == n) return false;
    w.end = w.textEnd + 2;
    return true;
}

// Appends the decoded bytes of one word to out as UTF-8.
bool appendDecodedWord(const uint8_t* s, const EncodedWord& w, StringBuffer& out, LogBase& log) {
    const uint32_t n = w.textEnd - w.textBegin;
    if (n == 0) return true;
    const char* text = reinterpret_cast<const char*>(s + w.textBegin);
    uint32_t made = 0;
    const uint64_t failuresBefore = allocFailureCount();
    uint8_t* bytes = w.base64 ? ContentCoding::decodeBase64Raw(text, n, made)
                              : ContentCoding::decodeQText(text, n, made);
    // No block: nothing was decoded, or memory ran out.
    if (bytes == nullptr) return allocFailureCount() == failuresBefore;
    StringBuffer charset;
    bool ok = charset.appendBytes(s + w.charsetBegin, w.charsetEnd - w.charsetBegin);
    if (ok) {
        if (charset.equalsNoCase("8bit") || charset.equalsNoCase("utf-8")) {
            ok = out.appendBytes(bytes, made);
        } else {
            StringBuffer probe;
            ok = probe.setSb(charset);
            if (ok && CharsetNames::isKnownCharset(probe)) {
                DataBuffer utf8;
                EncodingConvert conv;
                // Lossy text is kept as converted; the verdict is not this result.
                (void)conv.convertFromCharset(charset.getString(), 65001, bytes, made, utf8, log);
                ok = allocFailureCount() == failuresBefore && out.appendData(utf8);
            } else if (ok) {
                ok = out.appendBytes(bytes, made);
            }
        }
    }
    freeBytes(bytes);
    return ok;
}

}  // namespace

bool ContentCoding::encodeQuotedPrintable(const void* bytes, uint32_t count, StringBuffer& out) const {
    if (bytes == nullptr || count == 0) return true;
    // Lines shorter than an escape and its soft break cannot be kept; 4 is the least that works.
    const uint32_t lineLength = m_lineLength < 4 ? 4u : static_cast<uint32_t>(m_lineLength);
    const uint32_t maxColumn = lineLength - 1;    // characters before the soft-break "="
    const uint32_t breakColumn = lineLength - 3;  // an escape from here on goes to a new line
    // Mostly-ASCII text grows little; the stage appends the rest as it comes.
    if (!reserveText(out, static_cast<uint64_t>(count) + count / 16 + 16)) return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    TextWriter w(out);
    uint32_t column = 0;
    // Inside a line, away from its end and from CR, every byte is either copied or escaped,
    // and the choice is made without a branch (text and binary data mix the two unpredictably).
    const uint32_t fastColumn = breakColumn - 2;  // after three more characters a line still fits
    // The decoder reads "=FF" and four more "F" as one sign-extended byte ("=FFFFFFE9"), so an
    // "F" right after an escaped 0xFF is escaped too and the bytes read back as they were.
    bool afterFF = false;
#if QX_USE_SSE2
    uint32_t blockFrom = 0;  // where the next 16-byte block may start
#endif
    for (uint32_t i = 0; i < count; ++i) {
        if (column != 0 && column <= fastColumn && count - i > 2 && p[i] != '\r') {
            // Three characters a byte, and the block store and the 4-byte store may write
            // up to 16 beyond.
            char* o = w.room(kQpFastBytes * 3 + 16);
            const uint32_t end = count - 2 - i > kQpFastBytes ? i + kQpFastBytes : count - 2;
            do {
#if QX_USE_SSE2
                // Sixteen bytes of printable ASCII and spaces (no "=") are copied as they are
                // while the line has room for them; a space right before a CR is left to the
                // byte-by-byte step, which looks for CR LF.
                // When a block holds other bytes, its plain start is copied and the rest goes
                // byte by byte.
                if (i >= blockFrom && column + 16 < maxColumn && end - i >= 16 && !afterFF) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)),
                                                            _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
                    const __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')), printable);
                    const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(plain));
                    uint32_t k = m == 0xFFFF ? 16u : static_cast<uint32_t>(__builtin_ctz(~m));
                    if (k != 0 && p[i + k - 1] == ' ' && p[i + k] == '\r') --k;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
                    o += k;
                    column += k;
                    if (k == 16) {
                        i += 16;
                        continue;
                    }
                    blockFrom = i + 16;
                    i += k;
                    if (column > fastColumn || p[i] == '\r') break;
                }
#endif
                const uint8_t c = p[i];
                // Escaped: the escape class, a blank before CR LF, an "F" after an escaped 0xFF.
                const uint32_t cls = kQpClasses[c];
                const uint32_t crlfNext = static_cast<uint32_t>(p[i + 1] == '\r') & static_cast<uint32_t>(p[i + 2] == '\n');
                const uint32_t e = static_cast<uint32_t>(cls == kQpEscape) |
                                   (static_cast<uint32_t>(cls == kQpBlank) & crlfNext) |
                                   (static_cast<uint32_t>(afterFF) & static_cast<uint32_t>((c | 0x20) == 'f'));
                const uint32_t mask = 0u - e;
                // The copied byte, or "=" and the two digits, in one 4-byte store (the chunk
                // has room beyond).
                const uint32_t first = c ^ ((c ^ '=') & mask);
                const uint32_t word = first | (uint32_t{kHexPairs[c]} << 8);
                storeLe32(reinterpret_cast<uint8_t*>(o), word);
                o += 1 + 2 * e;
                column += 1 + 2 * e;
                afterFF = c == 0xFF;
                ++i;
            } while (i < end && column <= fastColumn && p[i] != '\r');
            w.advanceTo(o);
            --i;
            continue;
        }
        char* o = w.room(kQpStep);
        const uint8_t c = p[i];
        const bool escapeF = afterFF && isF(c);
        afterFF = c == 0xFF;
        if (escapeF) {
            if (column >= breakColumn) {
                o = putSoftBreak(o);
                column = 0;
            }
            o = putEscape(o, c);
            column += 3;
        } else if (column == 0 && (c == '.' || (c == 'F' && count - i >= 5 && std::memcmp(p + i + 1, "rom ", 4) == 0))) {
            // A line starting with "." or "From " is read specially by mail transports.
            o = putEscape(o, c);
            column = 3;
        } else {
            switch (kQpClasses[c]) {
            case kQpPlain:
                *o++ = static_cast<char>(c);
                ++column;
                break;
            case kQpBlank:
                if (i + 1 == count || crlfAfter(p, count, i)) {
                    // Trailing blanks would be stripped on the way; escaped they survive.
                    if (column >= breakColumn) {
                        o = putSoftBreak(o);
                        column = 0;
                    }
                    o = putEscape(o, c);
                    column += 3;
                } else {
                    *o++ = static_cast<char>(c);
                    ++column;
                }
                break;
            case kQpCr:
                if (i + 1 < count && p[i + 1] == '\n') {
                    *o++ = '\r';
                    *o++ = '\n';
                    ++i;
                    column = 0;
                    w.advanceTo(o);
                    continue;
                }
                [[fallthrough]];
            default:
                if (column >= breakColumn) {
                    o = putSoftBreak(o);
                    column = 0;
                }
                o = putEscape(o, c);
                column += 3;
                break;
            }
        }
        if (column >= maxColumn && !crlfAfter(p, count, i)) {
            o = putSoftBreak(o);
            column = 0;
        }
        w.advanceTo(o);
    }
    return w.finish();
}

bool ContentCoding::decodeQuotedPrintable(const char* text, uint32_t count, DataBuffer& out) {
    if (text == nullptr || count == 0) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    if (const void* nul = std::memchr(p, 0, count)) count = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - p);
    if (count == 0) return false;
    // Every line shrinks or keeps its length, and one ending in LF gains at most one byte
    // (LF becomes CR LF); the block copies below may write up to kOutputSlack bytes beyond.
    const uint64_t room = uint64_t{count} + countByte(p, count, '\n') + QpBlockDecoder::kOutputSlack;
    if (room > UINT32_MAX) return false;
    uint8_t* const base = out.room(room);
    if (base == nullptr) return false;
    uint8_t* o = base;
    // The output of the current line starts at lineStart; below keep it holds decoded escapes
    // and kept "=" that trailing blanks must not be trimmed through.
    uint8_t* lineStart = o;
    uint8_t* keep = o;
    // Drops the line's trailing blanks and CR (a line of nothing but blanks and CR loses only
    // its trailing CR). The blanks and CR of the input are copied as they are, so they can be
    // taken back from the output.
    // A line may also start right after an LF that the block copy kept with its line (see
    // below): an LF in the output at or after keep is one of those.
    auto trimLine = [&] {
        uint8_t* t = o;
        while (t > keep && (isBlank(t[-1]) || t[-1] == '\r')) --t;
        if (t == lineStart || (t > keep && t[-1] == '\n')) {
            uint8_t* const start = t;
            t = o;
            while (t > start && t[-1] == '\r') --t;
        }
        o = t;
    };
    uint32_t i = 0;
#if QX_USE_SSE2
    const QpBlockDecoder::Kernel kernel = QpBlockDecoder::kernel();
    // Where the kernel is tried again after it left a block to the rules below, and how far
    // past that block: further each time it stops soon again (text whose every line has
    // trailing blanks, say), back to the next block once it takes a long run.
    uint32_t retryAt = 2;
    uint32_t backoff = 16;
#endif
    for (;;) {
#if QX_USE_SSE2
        // Sixteen bytes at a time up to the next "=" or LF. An LF after a CR that follows
        // anything but a blank or another CR ends its line in CR LF with nothing to trim: the
        // input bytes are already the output, so the block copy keeps them (this is how text
        // with CR LF line breaks arrives).
        const __m128i equals = _mm_set1_epi8('=');
        const __m128i lineFeed = _mm_set1_epi8('\n');
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i tab = _mm_set1_epi8('\t');
        while (count - i >= 16) {
            // Blocks of plain bytes, plain escapes, soft breaks and line ends with nothing to
            // trim go through the block kernel where the processor has one; the rest is taken
            // below.
            if (kernel != nullptr && i >= retryAt) {
                QpBlockDecoder::State st{i, o, lineStart, keep};
                kernel(p, count, st);
                backoff = st.i - i >= 256 ? 16 : (backoff < 1024 ? backoff * 2 : backoff);
                i = st.i;
                o = st.o;
                lineStart = st.lineStart;
                keep = st.keep;
                if (count - i < 16) break;
                retryAt = i + backoff;
            }
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i lf = _mm_cmpeq_epi8(v, lineFeed);
            __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, equals), lf);
            if (i >= 2) {
                const __m128i before1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
                const __m128i before2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 2));
                const __m128i trimmable = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(before2, space), _mm_cmpeq_epi8(before2, tab)),
                    _mm_cmpeq_epi8(before2, carriageReturn));
                const __m128i plainEnd =
                    _mm_andnot_si128(trimmable, _mm_and_si128(lf, _mm_cmpeq_epi8(before1, carriageReturn)));
                special = _mm_andnot_si128(plainEnd, special);
            }
            uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(special));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            if (m == 0) {
                o += 16;
                i += 16;
                continue;
            }
            // The specials of the block are taken from its mask: a plain escape and an "="
            // CR LF soft break are decoded here and the run after them is copied with one more
            // store; anything else (an LF, "=FF", a lone "=", the end of the text near) goes to
            // the byte-by-byte step below with i on it.
            const uint32_t block = i;
            uint32_t pos = 0;  // where the run being copied starts, from the block's start
            bool general = false;
            for (;;) {
                const uint32_t k = static_cast<uint32_t>(__builtin_ctz(m));
                o += k - pos;
                i = block + k;
                if (p[i] != '=' || count - i < 3) {
                    general = true;
                    break;
                }
                const uint8_t c1 = p[i + 1];
                const uint8_t c2 = p[i + 2];
                if (isHex(c1) && isHex(c2) && !(isF(c1) && isF(c2))) {
                    *o++ = hexPair(c1, c2);
                    keep = o;
                } else if (c1 == '\r' && c2 == '\n') {
                    lineStart = keep = o;
                } else {
                    general = true;
                    break;
                }
                pos = k + 3;
                i = block + pos;
                m &= ~((2u << (k + 2)) - 1u);
                if (pos >= 16) break;
                if (count - i < 16) {
                    general = true;
                    break;
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
                if (m == 0) {
                    o += 16 - pos;
                    i = block + 16;
                    break;
                }
            }
            if (general) break;
        }
#endif
        while (i < count && p[i] != '=' && p[i] != '\n') *o++ = p[i++];
        if (i == count) break;
        if (p[i] == '\n') {
            trimLine();
            *o++ = '\r';
            *o++ = '\n';
            lineStart = keep = o;
            ++i;
            continue;
        }
        // "=" and two hex digits; "=FF" and four more "F" is a byte written sign-extended.
        if (count - i >= 3 && isHex(p[i + 1]) && isHex(p[i + 2])) {
            if (count - i >= 9 && isF(p[i + 1]) && isF(p[i + 2]) && isF(p[i + 3]) && isF(p[i + 4]) && isF(p[i + 5]) &&
                isF(p[i + 6]) && isHex(p[i + 7]) && isHex(p[i + 8])) {
                *o++ = hexPair(p[i + 7], p[i + 8]);
                i += 9;
            } else {
                *o++ = hexPair(p[i + 1], p[i + 2]);
                i += 3;
            }
            keep = o;
            continue;
        }
        // "=" with only blanks and CR after it on its line is a soft line break; "=" CR LF
        // is the usual one.
        if (count - i >= 3 && p[i + 1] == '\r' && p[i + 2] == '\n') {
            lineStart = keep = o;
            i += 3;
            continue;
        }
        uint32_t j = i + 1;
        while (j < count && (isBlank(p[j]) || p[j] == '\r')) ++j;
        if (j == count || p[j] == '\n') {
            if (j == count) {
                keep = o;  // the blanks before the "=" stay
                break;
            }
            lineStart = keep = o;
            i = j + 1;
            continue;
        }
        *o++ = '=';
        keep = o;
        ++i;
    }
    trimLine();
    out.commitTo(o);
    return true;
}

bool ContentCoding::encodeQWord(const void* bytes, uint32_t count, const char* charset, StringBuffer& out) const {
    if (bytes == nullptr || count == 0) return true;
    const uint32_t startLength = out.getSize();
    const char* label = (charset == nullptr || *charset == 0) ? "utf-8" : charset;
    if (!out.append("=?") || !out.append(label) || !out.append("?Q?")) {
        out.shorten(out.getSize() - startLength);
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    TextWriter w(out);
    for (uint32_t i = 0; i < count; ++i) {
        char* o = w.room(kQpStep);
        const uint8_t c = p[i];
        if (kQWordKeep[c] && !(c == ',' && m_qEscapeComma)) *o++ = static_cast<char>(c);
        else if (c == ' ') *o++ = '_';
        else o = putEscape(o, c);
        w.advanceTo(o);
    }
    std::memcpy(w.room(2), "?=", 2);
    w.advance(2);
    if (!w.finish()) {
        out.shorten(out.getSize() - startLength);
        return false;
    }
    return true;
}

bool ContentCoding::encodeBWord(const void* bytes, uint32_t count, const char* charset, StringBuffer& out) {
    if (bytes == nullptr || count == 0) return true;
    const uint32_t startLength = out.getSize();
    if (out.append("=?") && out.append(charset) && out.append("?B?") && encodeBase64(bytes, count, out) &&
        out.append("?=")) {
        return true;
    }
    out.shorten(out.getSize() - startLength);
    return false;
}

bool ContentCoding::decodeHeaderWords(StringBuffer& text, LogBase& log) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text.getString());
    const uint32_t n = text.getSize();
    StringBuffer out;
    if (!out.reserveExtra(n)) return false;
    bool ok = true;
    bool afterWord = false;
    uint32_t pos = 0;
    // Leading spaces and tabs of the whole text are not kept.
    while (pos < n && isBlank(s[pos])) ++pos;
    while (ok) {
        const uint32_t at = findWordStart(s, n, pos);
        EncodedWord w{};
        const bool complete = at < n && parseEncodedWord(s, n, at, w);
        // The plain text before the word (or before the end). Only white space between two
        // encoded words is dropped, and the spaces and tabs after the last one.
        bool onlySpace = true;
        for (uint32_t i = pos; i < at && onlySpace; ++i) onlySpace = isFoldingSpace(s[i]);
        if (afterWord && onlySpace && (complete || at == n)) {
            // Between two words all of it goes; after the last word its spaces and tabs.
            if (!complete) {
                while (pos < at && isBlank(s[pos])) ++pos;
                ok = out.appendBytes(s + pos, at - pos);
            }
        } else {
            ok = out.appendBytes(s + pos, at - pos);
        }
        if (!ok || at == n) break;
        if (!complete) {
            // An encoded word cut short is plain text, and so is everything after it.
            ok = out.appendBytes(s + at, n - at);
            break;
        }
        ok = appendDecodedWord(s, w, out, log);
        afterWord = true;
        pos = w.end;
    }
    if (!ok) return false;
    text.takeSb(out);
    return true;
}

uint8_t* ContentCoding::decodeQText(const char* text, uint32_t count, uint32_t& decodedCount) {
    decodedCount = 0;
    if (text == nullptr || count == 0 || count == UINT32_MAX) return nullptr;
    uint8_t* block = allocBytes(count + 1);
    if (block == nullptr) return nullptr;
    const uint32_t made = decodeQTextCore(reinterpret_cast<const uint8_t*>(text), count, block);
    block[made] = 0;
    decodedCount = made;
    return block;
}

}  // namespace quidlex
