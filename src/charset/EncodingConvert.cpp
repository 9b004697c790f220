#include "charset/EncodingConvert.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "charset/CharsetNames.h"
#include "charset/CodePageConverter.h"
#include "charset/Japanese.h"
#include "charset/Korean.h"
#include "log/LogBase.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"
#include "text/Utf8.h"

namespace quidlex {

namespace {

constexpr int kCpUtf16Le = 1200;
constexpr int kCpUtf16Be = 1201;
constexpr int kCpUtf7 = 65000;
constexpr int kCpUtf8 = 65001;
constexpr int kCpUtf32Le = 65005;
constexpr int kCpUtf32Be = 65006;
constexpr int kCpMacArabic = 10004;
constexpr int kCpShiftJis = 932;
constexpr int kCpKorean = 949;
constexpr int kCpIso2022Kr = 50225;

// ISO-2022-JP and its two variants, all three converted alike.
constexpr bool isIso2022Jp(int cp) { return cp == 50220 || cp == 50221 || cp == 50222; }

// Extra room reserved past the computed bound so that the vector fast paths may store a
// whole block even when only part of it is kept.
constexpr uint32_t kVectorSlack = 64;

// Room for n more bytes at the end of out, or null when memory runs out or the length would
// pass 4 GiB. Grows by at least half the current length so that repeated appends stay linear.
uint8_t* reserveTail(DataBuffer& out, uint64_t n) {
    const uint64_t size = out.getSize();
    const uint64_t need = size + n;
    if (need > UINT32_MAX) return nullptr;
    if (out.getCapacity() < need || out.isBorrowed()) {
        uint64_t grown = size + size / 2;
        if (grown < need) grown = need;
        if (grown > UINT32_MAX) grown = UINT32_MAX;
        if (!out.ensureCapacity(static_cast<uint32_t>(grown))) {
            if (grown == need || !out.ensureCapacity(static_cast<uint32_t>(need))) return nullptr;
        }
        if (out.isBorrowed() || out.getCapacity() < need) return nullptr;
    }
    uint8_t* data = out.getData();
    return data == nullptr ? nullptr : data + size;
}

// Marks written bytes at the end of out (after reserveTail) as part of its contents.
void commitTail(DataBuffer& out, const uint8_t* tailStart, const uint8_t* tailEnd) {
    out.setSize(out.getSize() + static_cast<uint32_t>(tailEnd - tailStart));
}

// Collects output in a fixed local block and appends it to the output when full, so that
// byte-at-a-time encoders make few appends. On a failed append the output is put back to its
// length at construction.
class StagedOutput {
public:
    explicit StagedOutput(DataBuffer& out) : m_out(out), m_startSize(out.getSize()) {}
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    void put(uint8_t b) {
        if (m_count == sizeof(m_block)) flush();
        m_block[m_count++] = b;
    }
    void put4(const uint8_t* b) {
        if (m_count + 4 > sizeof(m_block)) flush();
        std::memcpy(m_block + m_count, b, 4);
        m_count += 4;
    }
    // Appends what is staged; false when memory ran out at any point (the output is then back
    // to its former length).
    bool finish() {
        flush();
        if (!m_ok) m_out.shorten(m_out.getSize() - m_startSize);
        return m_ok;
    }

private:
    void flush() {
        if (m_count != 0 && m_ok && !m_out.append(m_block, m_count)) m_ok = false;
        m_count = 0;
    }

    DataBuffer& m_out;
    uint32_t m_startSize;
    uint32_t m_count = 0;
    bool m_ok = true;
    uint8_t m_block[512];
};

// ---------------------------------------------------------------------------------------
// UTF-8 -> UTF-16LE

// An upper bound of the UTF-16 bytes that n UTF-8 bytes decode to: every byte that is not a
// trail byte gives at most one unit, a four-byte lead two.
uint64_t utf16BoundOfUtf8(const uint8_t* p, uint32_t n) {
    uint64_t units = n;  // minus the trail bytes, plus the four-byte leads
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i trailLimit = _mm_set1_epi8(static_cast<char>(0xC0 - 0x100));
    const __m128i fourLead = _mm_set1_epi8(static_cast<char>(0xF0 - 0x100));
    while (n - i >= 16) {
        // Per-lane counters of 8 bits, summed before they can overflow.
        __m128i trail = zero;
        __m128i lead4 = zero;
        for (int k = 0; k < 255 && n - i >= 16; ++k, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            trail = _mm_sub_epi8(trail, _mm_cmplt_epi8(v, trailLimit));  // 0x80..0xBF, signed
            lead4 = _mm_sub_epi8(lead4, _mm_cmpeq_epi8(_mm_max_epu8(v, fourLead), v));
        }
        const __m128i t = _mm_sad_epu8(trail, zero);
        const __m128i f = _mm_sad_epu8(lead4, zero);
        units -= static_cast<uint64_t>(_mm_cvtsi128_si32(t)) + static_cast<uint64_t>(_mm_extract_epi16(t, 4));
        units += static_cast<uint64_t>(_mm_cvtsi128_si32(f)) + static_cast<uint64_t>(_mm_extract_epi16(f, 4));
    }
#endif
    for (; i < n; ++i) {
        const uint8_t b = p[i];
        units -= static_cast<uint64_t>((b & 0xC0) == 0x80);
        units += static_cast<uint64_t>(b >= 0xF0);
    }
    return units * 2;
}

// Decodes n UTF-8 bytes into d (room checked by the caller); returns the end of the output.
uint8_t* decodeUtf8(const uint8_t* p, uint32_t n, uint8_t* d) {
    const uint8_t* const end = p + n;
    while (p < end) {
        const uint8_t c = *p;
        if (c < 0x80) {
#if defined(__SSE2__)
            if (end - p >= 16) {
                // Widen a block of 16 bytes and keep the units up to the first non-ASCII byte.
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(v));
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(v, zero));
                // The common all-ASCII case takes a predicted branch with a constant step, so
                // that the next load does not wait for this block's mask.
                if (mask == 0) {
                    p += 16;
                    d += 32;
                    continue;
                }
                const uint32_t ascii = static_cast<uint32_t>(std::countr_zero(mask));
                p += ascii;
                d += 2 * ascii;
                continue;
            }
#endif
            d[0] = c;
            d[1] = 0;
            d += 2;
            ++p;
            continue;
        }
        if (c >= 0xE0 && c <= 0xEF) {
            // Runs of three-byte sequences (CJK text): one test of lead and trail bits each.
            const uint8_t* const runStart = p;
            while (end - p >= 4) {
                const uint32_t w = loadLe32(p);
                // Not a lead E0..EF with two trail bytes, or E0 followed by 80..9F (overlong).
                if ((w & 0xC0C0F0u) != 0x8080E0u || (w & 0xE0FFu) == 0x80E0u) break;
                storeLe16(d, ((w & 0x0Fu) << 12) | ((w >> 2) & 0x0FC0u) | ((w >> 16) & 0x3Fu));
                d += 2;
                p += 3;
            }
            if (p != runStart) continue;
        }
        uint32_t cp;
        const int seq = utf8::decode(p, static_cast<size_t>(end - p), cp);
        if (seq <= 0) {
            // Invalid, overlong or cut short: skip this one byte and go on with the next.
            ++p;
            continue;
        }
        p += seq;
        if (cp < 0x10000) {
            storeLe16(d, cp);
            d += 2;
        } else {
            storeLe16(d, 0xD800u + ((cp - 0x10000u) >> 10));
            storeLe16(d + 2, 0xDC00u + (cp & 0x3FFu));
            d += 4;
        }
    }
    return d;
}

// ---------------------------------------------------------------------------------------
// UTF-16LE -> UTF-8

// An upper bound of the UTF-8 bytes that n units encode to (exact but for U+0000, which
// takes none instead of the 1 counted, and surrogate pairs, which take 4 instead of 6).
uint64_t utf8BoundOfUtf16(const uint8_t* p, uint32_t units) {
    // 3 bytes a unit, minus one for each of: below U+0080, below U+0800.
    uint64_t bytes = 3 * static_cast<uint64_t>(units);
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i high7 = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i high11 = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i ones = _mm_set1_epi16(1);
    while (units - i >= 8) {
        // Per-lane counters of 16 bits (each -1 per hit), summed before they can overflow.
        __m128i acc = zero;
        for (int k = 0; k < 8192 && units - i >= 8; ++k, i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * static_cast<size_t>(i)));
            acc = _mm_add_epi16(acc, _mm_cmpeq_epi16(_mm_and_si128(v, high7), zero));
            acc = _mm_add_epi16(acc, _mm_cmpeq_epi16(_mm_and_si128(v, high11), zero));
        }
        // -acc per lane is at most 2 x 8192, which fits a signed 16-bit lane.
        const __m128i sums = _mm_madd_epi16(acc, ones);
        int32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), sums);
        bytes -= static_cast<uint64_t>(-(static_cast<int64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3]));
    }
#endif
    for (; i < units; ++i) {
        const uint16_t u = loadLe16(p + 2 * static_cast<size_t>(i));
        bytes -= static_cast<uint64_t>(u < 0x80) + static_cast<uint64_t>(u < 0x800);
    }
    return bytes;
}

// Encodes the units from i up to stop into d (room checked by the caller) and returns the end
// of the output; i ends at stop, or one past it when a pair straddles stop. A high surrogate
// may look at the unit after it as long as that lies before units.
uint8_t* encodeUtf8(const uint8_t* p, uint32_t& iRef, uint32_t stop, uint32_t units, uint8_t* d) {
    uint32_t i = iRef;
    while (i < stop) {
#if defined(__SSE2__)
        if (stop - i >= 8) {
            // Classify a block of 8 units: all 0x0001..0x007F, all 0x0001..0x07FF, or all
            // three-byte units outside the surrogate range; each class has a branch-free path.
            const uint8_t* const block = p + 2 * static_cast<size_t>(i);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
            const __m128i zero = _mm_setzero_si128();
            const __m128i isZero = _mm_cmpeq_epi16(v, zero);
            const __m128i below80 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
            const __m128i top5 = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
            const __m128i below800 = _mm_cmpeq_epi16(top5, zero);
            const uint32_t notAscii = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(isZero, _mm_xor_si128(below80, _mm_set1_epi16(-1)))));
            if (notAscii == 0) {  // constant step, as in decodeUtf8
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
                i += 8;
                d += 8;
                continue;
            }
            const uint32_t notTwo = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(isZero, _mm_xor_si128(below800, _mm_set1_epi16(-1)))));
            if (notTwo == 0) {
                // Mixed one- and two-byte units (Latin, Greek, Cyrillic, Hebrew, Arabic text).
                for (int k = 0; k < 8; ++k) {
                    const uint32_t u = loadLe16(block + 2 * k);
                    const bool two = u >= 0x80;
                    const uint32_t pair = (0xC0u | (u >> 6)) | ((0x80u | (u & 0x3Fu)) << 8);
                    storeLe16(d, two ? pair : u);
                    d += 1 + static_cast<uint32_t>(two);
                }
                i += 8;
                continue;
            }
            const __m128i surrogate = _mm_cmpeq_epi16(top5, _mm_set1_epi16(static_cast<short>(0xD800)));
            const uint32_t notThree = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(below800, surrogate)));
            if (notThree == 0) {
                for (int k = 0; k < 8; ++k) {
                    // One four-byte store per unit; the fourth byte is overwritten next.
                    const uint32_t u = loadLe16(block + 2 * k);
                    storeLe32(d, (0xE0u | (u >> 12)) | ((0x80u | ((u >> 6) & 0x3Fu)) << 8) |
                                     ((0x80u | (u & 0x3Fu)) << 16));
                    d += 3;
                }
                i += 8;
                continue;
            }
            if ((notAscii & 3u) == 0) {
                // An ASCII prefix: keep its bytes, then the unit after it goes the long way.
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
                const uint32_t ascii = static_cast<uint32_t>(std::countr_zero(notAscii)) / 2;
                i += ascii;
                d += ascii;
            }
        }
#endif
        uint32_t u = loadLe16(p + 2 * static_cast<size_t>(i));
        ++i;
        if (u == 0) continue;  // U+0000 writes nothing
        if (u >= 0xD800 && u <= 0xDBFF && i < units) {
            const uint32_t low = loadLe16(p + 2 * static_cast<size_t>(i));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                u = 0x10000u + ((u - 0xD800u) << 10) + (low - 0xDC00u);
                ++i;
            }
        }
        // Unpaired surrogates take their three-byte form like any other unit.
        d += utf8::encode(u, d);
    }
    iRef = i;
    return d;
}

// ---------------------------------------------------------------------------------------
// UTF-32 -> UTF-8

inline uint32_t loadUtf32(const uint8_t* p, bool bigEndian) { return bigEndian ? loadBe32(p) : loadLe32(p); }

// count values; false only when memory ran out (nothing appended then).
bool utf32ValuesToUtf8(const uint8_t* p, uint32_t count, bool bigEndian, DataBuffer& out) {
    uint64_t bound = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t v = loadUtf32(p + 4 * static_cast<size_t>(i), bigEndian);
        bound += v < 0x200000 ? utf8::encodedLength(v) : 3;
    }
    if (bound == 0) return true;
    uint8_t* const start = reserveTail(out, bound);
    if (start == nullptr) return false;
    uint8_t* d = start;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t v = loadUtf32(p + 4 * static_cast<size_t>(i), bigEndian);
        d += utf8::encode(v < 0x200000 ? v : utf8::kReplacement, d);
    }
    commitTail(out, start, d);
    return true;
}

// ---------------------------------------------------------------------------------------
// UTF-7 tables: the characters written directly, and the base64 value of each ASCII byte.

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Utf7Tables {
    bool direct[128];
    int8_t base64[128];
};

constexpr Utf7Tables makeUtf7Tables() {
    Utf7Tables t{};
    for (int i = 0; i < 128; ++i) {
        t.direct[i] = false;
        t.base64[i] = -1;
    }
    const char directChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:? \t\r\n";
    for (int i = 0; directChars[i] != 0; ++i) t.direct[static_cast<unsigned char>(directChars[i])] = true;
    for (int i = 0; i < 64; ++i) t.base64[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    return t;
}

constexpr Utf7Tables kUtf7 = makeUtf7Tables();

// ---------------------------------------------------------------------------------------
// Mac Arabic: bytes that duplicate neutral characters and digits for right-to-left text.

constexpr bool inMacArabicRtlSet(uint8_t b) {
    return b == 0x81 || b == 0x8C || b == 0x93 || b == 0x98 || b == 0x9B || (b >= 0xA0 && b <= 0xA4) ||
           (b >= 0xA6 && b <= 0xAB) || (b >= 0xAD && b <= 0xBA) || (b >= 0xBC && b <= 0xBE) || b == 0xC0 ||
           (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD);
}

constexpr uint8_t foldMacArabicByte(uint8_t b) {
    if (b >= 0xB0 && b <= 0xB9) return static_cast<uint8_t>(b - 0x80);
    if (b >= 0xA0 && b <= 0xAF && b != 0xA5 && b != 0xAC) return static_cast<uint8_t>(b - 0x80);
    switch (b) {
        case 0xBA: case 0xBC: case 0xBD: case 0xBE:
        case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
        case 0xFB: case 0xFC: case 0xFD:
            return static_cast<uint8_t>(b - 0x80);
        case 0x81:
            return 0xA0;
        default:
            return b;
    }
}

}  // namespace

void EncodingConvert::reorderMacArabic(uint8_t* p, uint32_t n) {
    if (p == nullptr) return;
    uint32_t i = 0;
    while (i < n) {
        if (!inMacArabicRtlSet(p[i])) {
            ++i;
            continue;
        }
        uint32_t j = i + 1;
        while (j < n && inMacArabicRtlSet(p[j])) ++j;
        for (uint32_t a = i, b = j - 1; a < b; ++a, --b) {
            const uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
        i = j;
    }
    for (uint32_t k = 0; k < n; ++k) p[k] = foldMacArabicByte(p[k]);
}

namespace {

bool appendByteOrderMark(int codePage, DataBuffer& out) {
    static const uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
    static const uint8_t kUtf16LeMark[] = {0xFF, 0xFE};
    static const uint8_t kUtf16BeMark[] = {0xFE, 0xFF};
    switch (codePage) {
        case kCpUtf8: return out.append(kUtf8Mark, 3);
        case kCpUtf16Le: return out.append(kUtf16LeMark, 2);
        case kCpUtf16Be: return out.append(kUtf16BeMark, 2);
        default: return true;
    }
}

}  // namespace

EncodingConvert::~EncodingConvert() = default;

// ---------------------------------------------------------------------------------------
// Byte-order marks

namespace {

struct ByteOrderMark {
    int codePage;
    uint32_t length;
    uint8_t bytes[4];
};

// UTF-32LE's mark comes before UTF-16LE's, whose two bytes begin it.
constexpr ByteOrderMark kMarks[] = {
    {kCpUtf32Le, 4, {0xFF, 0xFE, 0x00, 0x00}}, {kCpUtf32Be, 4, {0x00, 0x00, 0xFE, 0xFF}},
    {kCpUtf16Le, 2, {0xFF, 0xFE}},             {kCpUtf16Be, 2, {0xFE, 0xFF}},
    {kCpUtf8, 3, {0xEF, 0xBB, 0xBF}},
};

// The Unicode form a code page belongs to (8, 16 or 32), or 0 for the others.
constexpr int unicodeFamily(int codePage) {
    switch (codePage) {
        case kCpUtf8: return 8;
        case kCpUtf16Le: case kCpUtf16Be: return 16;
        case kCpUtf32Le: case kCpUtf32Be: return 32;
        default: return 0;
    }
}

bool hasMark(const ByteOrderMark& m, const uint8_t* data, uint32_t len) {
    return data != nullptr && len >= m.length && std::memcmp(data, m.bytes, m.length) == 0;
}

}  // namespace

uint32_t EncodingConvert::detectByteOrderMark(const uint8_t* data, uint32_t len, int& codePage) {
    codePage = 0;
    for (const ByteOrderMark& m : kMarks) {
        if (hasMark(m, data, len)) {
            codePage = m.codePage;
            return m.length;
        }
    }
    return 0;
}

uint32_t EncodingConvert::leadingByteOrderMark(int codePage, const uint8_t* data, uint32_t len, int& effective) {
    effective = codePage;
    const int family = unicodeFamily(codePage);
    if (family == 0) return 0;
    for (const ByteOrderMark& m : kMarks) {
        if (unicodeFamily(m.codePage) == family && hasMark(m, data, len)) {
            effective = m.codePage;
            return m.length;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// The frame

bool EncodingConvert::EncConvert(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                 LogBase& log) {
    const bool verbose = log.verboseLogging();
    LogContextExitor ctx(log, "EncConvert", verbose);
    if (verbose) {
        log.logDataLong("fromCodePage", fromCp);
        log.logDataLong("toCodePage", toCp);
    }
    if (data == nullptr) len = 0;
    if (toCp == 0) toCp = fromCp;
    if (fromCp == 0) fromCp = toCp;
    if (fromCp == toCp) return out.append(data, len);

    // Mac Arabic: a transformed copy stands for the input from here on.
    DataBuffer macArabicCopy;
    if (fromCp == kCpMacArabic && len != 0) {
        if (!macArabicCopy.append(data, len)) return false;
        reorderMacArabic(macArabicCopy.getData(), len);
        data = macArabicCopy.getData();
    }

    // ---- ISO-2022 sources: decoded to Shift-JIS (932) or 949, then converted from there.
    if (isIso2022Jp(fromCp) || fromCp == kCpIso2022Kr) {
        const bool japanese = fromCp != kCpIso2022Kr;
        if (verbose && japanese) log.logInfo("Converting from iso-2022-*");
        // Clean text goes to UTF-8 in one pass with the same result; the rest takes the steps.
        if (toCp == kCpUtf8 && (japanese ? Japanese().decodeIso2022JpToUtf8(data, len, out, log)
                                         : Korean().decodeIso2022KrToUtf8(data, len, out, log))) {
            return true;
        }
        DataBuffer scratch;
        const bool decoded = japanese ? Japanese().decodeIso2022Jp(data, len, scratch)
                                      : Korean().decodeIso2022Kr(data, len, scratch);
        if (scratch.getSize() == 0) return decoded;
        const int pivotCp = japanese ? kCpShiftJis : kCpKorean;
        if (toCp == pivotCp) return out.appendDb(scratch) && decoded;
        return EncConvert(pivotCp, toCp, scratch.getData(), scratch.getSize(), out, log) && decoded;
    }
    // ---- ISO-2022 targets: the text is made Shift-JIS (932) or 949 first, then encoded.
    if (isIso2022Jp(toCp) || toCp == kCpIso2022Kr) {
        const bool japanese = toCp != kCpIso2022Kr;
        if (fromCp == kCpUtf8 && (japanese ? Japanese().encodeUtf8ToIso2022Jp(data, len, out, log)
                                           : Korean().encodeUtf8ToIso2022Kr(data, len, out, log))) {
            return true;
        }
        DataBuffer scratch;
        const bool ok = convert_a(fromCp, japanese ? kCpShiftJis : kCpKorean, data, len, scratch, log);
        if (scratch.getSize() == 0) return ok;
        const bool encoded = japanese ? Japanese().encodeIso2022Jp(scratch.getData(), scratch.getSize(), out)
                                      : Korean().encodeIso2022Kr(scratch.getData(), scratch.getSize(), out);
        return ok && encoded;
    }
    // ---- end of the ISO-2022 steps.

    switch (toCp) {
        case kCpUtf7: {
            DataBuffer utf16;
            if (!convert_a(fromCp, kCpUtf16Le, data, len, utf16, log)) return false;
            return utf16ToUtf7(utf16, out);
        }
        case kCpUtf32Le:
        case kCpUtf32Be: {
            DataBuffer utf8;
            if (!convert_a(fromCp, kCpUtf8, data, len, utf8, log)) return false;
            return utf8ToUtf32(toCp == kCpUtf32Be, utf8, out);
        }
        case kCpUtf16Be: {
            DataBuffer utf16;
            const bool ok = convert_a(fromCp, kCpUtf16Le, data, len, utf16, log);
            const uint32_t even = utf16.getSize() & ~1u;
            if (even == 0) return ok;
            uint8_t* const d = reserveTail(out, even);
            if (d == nullptr) return false;
            const uint8_t* s = utf16.getData();
            for (uint32_t i = 0; i < even; i += 2) {
                d[i] = s[i + 1];
                d[i + 1] = s[i];
            }
            commitTail(out, d, d + even);
            return ok;
        }
        default:
            return convert_a(fromCp, toCp, data, len, out, log);
    }
}

// ---------------------------------------------------------------------------------------
// The pivot step

bool EncodingConvert::convert_a(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                LogBase& log) {
    if (data == nullptr || len == 0) return true;
    const bool verbose = log.verboseLogging();
    LogContextExitor ctx(log, "convert_a", verbose);

    // Byte-order marks: removed from the input; they decide the byte order of UTF-16/32.
    int marked = fromCp;
    const uint32_t mark = leadingByteOrderMark(fromCp, data, len, marked);
    const bool bigEndian = marked == kCpUtf16Be || marked == kCpUtf32Be;
    data += mark;
    len -= mark;
    if (len == 0) return true;
    if (fromCp == toCp) return out.append(data, len);

    // Normalise the Unicode sources to UTF-16LE or UTF-8.
    DataBuffer normalised;
    switch (fromCp) {
        case kCpUtf16Le:
        case kCpUtf16Be:
            if (bigEndian) {
                const uint32_t even = len & ~1u;
                if (even < 2) return true;
                uint8_t* d = reserveTail(normalised, static_cast<uint64_t>(even) + 4);
                if (d == nullptr) return false;
                for (uint32_t i = 0; i < even; i += 2) {
                    d[i] = data[i + 1];
                    d[i + 1] = data[i];
                }
                commitTail(normalised, d, d + even);
                data = normalised.getData();
                len = even;
            }
            fromCp = kCpUtf16Le;
            break;
        case kCpUtf32Le:
        case kCpUtf32Be:
            if (bigEndian && len < 4) return true;
            if (!utf32ValuesToUtf8(data, len / 4, bigEndian, normalised)) return false;
            data = normalised.getData();
            len = normalised.getSize();
            fromCp = kCpUtf8;
            break;
        case kCpUtf7: {
            // Malformed runs still decode as far as they go; the routing result stands.
            utf7ToUtf16(data, len, normalised);
            data = normalised.getData();
            len = normalised.getSize();
            fromCp = kCpUtf16Le;
            break;
        }
        default:
            break;
    }

    // Route through the UTF-16LE pivot.
    if (fromCp == kCpUtf16Le) {
        // Whole units only: a little-endian-marked 1201 source may end in half a unit.
        if (toCp == kCpUtf16Le) return out.append(data, len & ~1u);
        if (toCp == kCpUtf8) return convertFromUnicode(data, len, out, log);
        return convertFromUnicodeHC(toCp, data, len, out, log);
    }
    if (toCp == kCpUtf16Le) {
        if (fromCp == kCpUtf8) return convertToUnicode(data, len, out, log);
        return convertToUnicodeHC(fromCp, data, len, out, log);
    }
    if (fromCp == kCpUtf8 && toCp == kCpUtf8) return out.append(data, len);

    DataBuffer pivot;
    bool firstOk;
    if (fromCp == kCpUtf8) {
        if (verbose) log.logInfo("Converting from utf-8 using utf-16 as a pivot table...");
        firstOk = convertToUnicode(data, len, pivot, log);
    } else {
        if (verbose) {
            log.logInfo(toCp == kCpUtf8 ? "Converting to utf-8 using utf-16 as a pivot table..."
                                        : "Converting by using utf-16 as a pivot table...");
        }
        firstOk = convertToUnicodeHC(fromCp, data, len, pivot, log);
    }
    // A first stage that failed without producing anything (no converter for the source, or
    // no memory) converted none of a non-empty input: that is a failure, not an empty success.
    if (!firstOk && pivot.getSize() == 0) return false;
    if (toCp == kCpUtf8) return convertFromUnicode(pivot.getData(), pivot.getSize(), out, log);
    return convertFromUnicodeHC(toCp, pivot.getData(), pivot.getSize(), out, log);
}

// ---------------------------------------------------------------------------------------
// UTF-8 <-> UTF-16LE

bool EncodingConvert::convertToUnicode(const uint8_t* utf8, uint32_t len, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "convertToUnicode", log.verboseLogging());
    if (utf8 == nullptr || len == 0) return true;
    const uint64_t bound = utf16BoundOfUtf8(utf8, len);
    if (bound == 0) return true;
    uint8_t* const start = reserveTail(out, bound + kVectorSlack);
    if (start == nullptr) return false;
    commitTail(out, start, decodeUtf8(utf8, len, start));
    return true;
}

bool EncodingConvert::convertFromUnicode(const uint8_t* utf16le, uint32_t len, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "convertFromUnicode", log.verboseLogging());
    if (utf16le == nullptr || len == 0) return true;
    const bool whole = (len & 1u) == 0;
    const uint32_t units = len / 2;
    if (units == 0) return whole;

    // Short texts are measured whole. Longer ones reserve what a measured leading sample
    // scales to, plus a margin, and are encoded in chunks that grow the output only when the
    // rest of the text turns out to need more.
    constexpr uint32_t kSampleUnits = 4096;
    constexpr uint32_t kChunkUnits = 4096;
    if (units <= kSampleUnits) {
        uint8_t* const start = reserveTail(out, utf8BoundOfUtf16(utf16le, units) + kVectorSlack);
        if (start == nullptr) return false;
        uint32_t i = 0;
        commitTail(out, start, encodeUtf8(utf16le, i, units, units, start));
        return whole;
    }
    const uint64_t sample = utf8BoundOfUtf16(utf16le, kSampleUnits);
    const uint64_t estimate = sample * units / kSampleUnits + units / 8;
    const uint32_t startSize = out.getSize();
    if (reserveTail(out, estimate + 3 * kChunkUnits + kVectorSlack) == nullptr) return false;
    uint32_t i = 0;
    while (i < units) {
        const uint32_t stop = units - i > kChunkUnits ? i + kChunkUnits : units;
        const uint64_t need = 3 * static_cast<uint64_t>(stop - i) + kVectorSlack;
        if (out.getCapacity() - out.getSize() < need && reserveTail(out, need) == nullptr) {
            out.shorten(out.getSize() - startSize);
            return false;
        }
        uint8_t* const d = out.getData() + out.getSize();
        commitTail(out, d, encodeUtf8(utf16le, i, stop, units, d));
    }
    return whole;
}

// ---------------------------------------------------------------------------------------
// Code-page converters

bool EncodingConvert::convertToUnicodeHC(int codePage, const uint8_t* data, uint32_t len, DataBuffer& out,
                                         LogBase& log) {
    return CodePageConverter::toUnicode(codePage, data, len, out, log);
}

bool EncodingConvert::convertFromUnicodeHC(int codePage, const uint8_t* utf16le, uint32_t len, DataBuffer& out,
                                           LogBase& log) {
    return CodePageConverter::fromUnicode(codePage, utf16le, len, out, log);
}

// ---------------------------------------------------------------------------------------
// UTF-32

bool EncodingConvert::isLegalUtf8(const uint8_t* bytes, uint32_t len) {
    if (bytes == nullptr || len < 1 || len > 4) return false;
    const uint8_t lead = bytes[0];
    if (len >= 4 && (bytes[3] < 0x80 || bytes[3] > 0xBF)) return false;
    if (len >= 3 && (bytes[2] < 0x80 || bytes[2] > 0xBF)) return false;
    if (len >= 2) {
        const uint8_t second = bytes[1];
        if (second > 0xBF) return false;
        switch (lead) {
            case 0xE0: if (second < 0xA0) return false; break;
            case 0xF0: if (second < 0x90) return false; break;
            // A second byte below 0x80 is no trail byte, after 0xF4 as after any lead.
            case 0xF4: if (second < 0x80 || second > 0x8F) return false; break;
            default: if (second < 0x80) return false; break;
        }
    }
    if (lead >= 0x80 && lead < 0xC2) return false;
    return lead <= 0xF4;
}

bool EncodingConvert::utf8ToUtf32(bool bigEndian, const DataBuffer& utf8, DataBuffer& out) {
    return utf8ToUtf32(bigEndian, utf8.getData(), utf8.getSize(), out);
}

bool EncodingConvert::utf8ToUtf32(bool bigEndian, const uint8_t* utf8, uint32_t len, DataBuffer& out) {
    static constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                             0x03C82080u, 0xFA082080u, 0x82082080u};
    if (utf8 == nullptr || len == 0) return true;
    StagedOutput staged(out);
    bool legal = true;
    uint32_t i = 0;
    while (i < len) {
        const uint8_t lead = utf8[i];
        const uint32_t trail = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
        if (len - i < trail + 1 || !isLegalUtf8(utf8 + i, trail + 1)) {
            legal = false;
            break;
        }
        uint32_t v = 0;
        for (uint32_t k = 0; k <= trail; ++k) v = (v << 6) + utf8[i + k];
        v -= kOffsets[trail];
        if (v > 0x7FFFFFFFu) v = 0xFFFD;
        const uint8_t le[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 24)};
        const uint8_t be[4] = {le[3], le[2], le[1], le[0]};
        staged.put4(bigEndian ? be : le);
        i += trail + 1;
    }
    return staged.finish() && legal;
}

bool EncodingConvert::utf32ToUtf8(const uint8_t* utf32le, uint32_t numValues, DataBuffer& out) {
    if (utf32le == nullptr || numValues == 0) return false;
    return utf32ValuesToUtf8(utf32le, numValues, false, out);
}

// ---------------------------------------------------------------------------------------
// UTF-7

bool EncodingConvert::utf16ToUtf7(const DataBuffer& utf16le, DataBuffer& out) {
    return utf16ToUtf7(utf16le.getData(), utf16le.getSize(), out);
}

bool EncodingConvert::utf16ToUtf7(const uint8_t* utf16le, uint32_t len, DataBuffer& out) {
    if (utf16le == nullptr) return true;
    const uint32_t units = len / 2;
    uint32_t i = 0;
    if (units != 0 && loadLe16(utf16le) == 0xFEFF) i = 1;
    StagedOutput staged(out);
    bool inRun = false;
    uint32_t bits = 0;   // pending bits, right-aligned
    uint32_t nBits = 0;  // how many
    auto closeRun = [&]() {
        if (nBits != 0) {
            staged.put(static_cast<uint8_t>(kBase64Alphabet[(bits << (6 - nBits)) & 0x3F]));
            nBits = 0;
            bits = 0;
        }
        staged.put('-');
        inRun = false;
    };
    for (; i < units; ++i) {
        const uint32_t u = loadLe16(utf16le + 2 * i);
        if (u < 0x80 && kUtf7.direct[u]) {
            if (inRun) closeRun();
            staged.put(static_cast<uint8_t>(u));
            continue;
        }
        if (u == '+' && !inRun) {
            staged.put('+');
            staged.put('-');
            continue;
        }
        if (!inRun) {
            staged.put('+');
            inRun = true;
        }
        bits = (bits << 16) | u;
        nBits += 16;
        while (nBits >= 6) {
            nBits -= 6;
            staged.put(static_cast<uint8_t>(kBase64Alphabet[(bits >> nBits) & 0x3F]));
        }
        bits &= (1u << nBits) - 1;
    }
    if (inRun) closeRun();
    return staged.finish();
}

bool EncodingConvert::utf7ToUtf16(const DataBuffer& utf7, DataBuffer& out) {
    return utf7ToUtf16(utf7.getData(), utf7.getSize(), out);
}

bool EncodingConvert::utf7ToUtf16(const uint8_t* utf7, uint32_t len, DataBuffer& out) {
    if (utf7 == nullptr) len = 0;
    StagedOutput staged(out);
    bool clean = true;
    bool inRun = false;
    bool anyBase64 = false;  // a base64 byte since the opening "+"
    bool anyUnit = false;    // a unit written by this run
    uint32_t bits = 0;
    uint32_t nBits = 0;
    auto putUnit = [&](uint32_t u) {
        staged.put(static_cast<uint8_t>(u));
        staged.put(static_cast<uint8_t>(u >> 8));
    };
    // Closes the open run at byte b (-1 for the end of the input); true when b was consumed.
    auto closeRun = [&](int b) -> bool {
        inRun = false;
        bool consumed = false;
        if (b == '-') {
            consumed = true;
            if (!anyBase64) {
                putUnit('+');
                anyUnit = true;
            }
        }
        if (!anyUnit) clean = false;
        if ((bits & ((1u << nBits) - 1)) != 0) clean = false;
        bits = 0;
        nBits = 0;
        return consumed;
    };
    for (uint32_t i = 0; i < len; ++i) {
        const uint8_t b = utf7[i];
        if (inRun) {
            const int v = b < 0x80 ? kUtf7.base64[b] : -1;
            if (v >= 0) {
                anyBase64 = true;
                bits = ((bits << 6) | static_cast<uint32_t>(v)) & 0x3FFFFFu;
                nBits += 6;
                if (nBits >= 16) {
                    nBits -= 16;
                    putUnit((bits >> nBits) & 0xFFFF);
                    anyUnit = true;
                }
                continue;
            }
            if (closeRun(b)) continue;
        }
        if (b == '+') {
            inRun = true;
            anyBase64 = false;
            anyUnit = false;
            bits = 0;
            nBits = 0;
        } else if (b != 0) {
            if (b > 0x7F) clean = false;
            putUnit(b);
        }
    }
    if (inRun) closeRun(-1);
    return staged.finish() && clean;
}

// ---------------------------------------------------------------------------------------
// By-name forms

bool EncodingConvert::convertFromCharset(const char* charset, int toCp, const uint8_t* data, uint32_t len,
                                         DataBuffer& out, LogBase& log) {
    // A name that cannot be copied must not fall back to the empty name (the ANSI code page).
    StringBuffer name;
    if (!name.append(charset)) return false;
    return convertFromCharset(name, toCp, data, len, out, log);
}

bool EncodingConvert::convertFromCharset(StringBuffer& charset, int toCp, const uint8_t* data, uint32_t len,
                                         DataBuffer& out, LogBase& log) {
    const int fromCp = CharsetNames::charsetToCodePage(charset);
    if (fromCp == 0) return false;
    return EncConvert(fromCp, toCp, data, len, out, log);
}

bool EncodingConvert::convertToCharset(int fromCp, const char* charset, const uint8_t* data, uint32_t len,
                                       DataBuffer& out, LogBase& log) {
    StringBuffer name;
    if (!name.append(charset)) return false;
    return convertToCharset(fromCp, name, data, len, out, log);
}

bool EncodingConvert::convertToCharset(int fromCp, StringBuffer& charset, const uint8_t* data, uint32_t len,
                                       DataBuffer& out, LogBase& log) {
    const int toCp = CharsetNames::charsetToCodePage(charset);
    if (toCp == 0) return false;
    return EncConvert(fromCp, toCp, data, len, out, log);
}

bool EncodingConvert::convertToCharsetWithBom(int fromCp, StringBuffer& charset, const uint8_t* data, uint32_t len,
                                              DataBuffer& out, LogBase& log) {
    const int toCp = CharsetNames::charsetToCodePage(charset);
    if (toCp == 0) return false;
    return convertWithBom(fromCp, toCp, data, len, out, log);
}

bool EncodingConvert::convertWithBom(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out,
                                     LogBase& log) {
    if (toCp == 0) toCp = fromCp;
    const bool markOk = appendByteOrderMark(toCp, out);
    const bool ok = EncConvert(fromCp, toCp, data, len, out, log);
    return markOk && ok;
}

}  // namespace quidlex
