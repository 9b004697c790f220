#include "text/XString.h"

#include <cstring>

#include "charset/CodePageTables.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "platform/Platform.h"
#include "text/Alloc.h"
#include "text/Ascii.h"
#include "text/BaseUtil.h"
#include "text/SubstringSearch.h"
#include "text/Utf16.h"
#include "text/Utf8.h"

namespace quidlex {

namespace {

constexpr int kCpUtf8 = 65001;
constexpr int kCpUtf16 = isLittleEndianHost() ? 1200 : 1201;
constexpr int kCpUtf32 = isLittleEndianHost() ? 65005 : 65006;

const uint16_t kZero16[1] = {0};
const uint32_t kZero32[1] = {0};
const uint8_t kZeros[4] = {0, 0, 0, 0};

int acp() { return platform::ansiCodePage(); }

// Converts for a form. The verdict is what the forms have always been judged by: false when
// the conversion could not run or the target lacks a character; a dropped U+0000 in UTF-8 and
// bytes that the source does not map leave the form complete (it holds the text as read).
bool convert(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out) {
    if (len == 0) return true;
    EncodingConvert conv;
    LogNull log;
    ConversionLosses losses;
    (void)conv.convertCounted(fromCp, toCp, data, len, out, losses, log);  // judged below
    return !losses.failed && losses.cutOff == 0 && (toCp == kCpUtf8 || losses.unencodable == 0);
}

// Tells whether an allocation failed since construction: a conversion that ran out of memory
// returns what it had converted so far, and such a cut-off text must not become a form.
class AllocWatch {
public:
    bool failed() const { return allocFailureCount() != m_start; }

private:
    uint64_t m_start = allocFailureCount();
};

const uint8_t* bytesOf(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

bool startsWithUtf8Bom(const char* s, uint32_t n) {
    int marked = 0;
    return s != nullptr && EncodingConvert::leadingByteOrderMark(kCpUtf8, bytesOf(s), n, marked) != 0;
}

// Skips one leading EF BB BF of a NUL-terminated text (a NUL stops the comparison before
// it could read past the terminator).
const char* skipUtf8Bom(const char* s) {
    if (s == nullptr) return s;
    const uint32_t n = s[0] == 0 ? 0 : s[1] == 0 ? 1 : s[2] == 0 ? 2 : 3;
    return startsWithUtf8Bom(s, n) ? s + 3 : s;
}

bool inRange(const void* p, const void* begin, uint64_t size) {
    if (!p || !begin) return false;
    auto pp = reinterpret_cast<uintptr_t>(p);
    auto bb = reinterpret_cast<uintptr_t>(begin);
    return pp >= bb && pp - bb < size;
}

// An argument that may point into one of this object's own buffers is copied first, so that
// growing or replacing that buffer cannot pull the bytes from under the operation.
class ArgCopy {
public:
    ArgCopy() = default;
    ArgCopy(const ArgCopy&) = delete;
    ArgCopy& operator=(const ArgCopy&) = delete;
    ~ArgCopy() { freeBytes(m_block); }
    // Copies count bytes plus `pad` zero bytes; false when memory runs out.
    bool copy(const void* src, uint32_t count, uint32_t pad) {
        uint32_t total = 0;
        if (!addFits32(count, pad, total)) return false;
        m_block = allocBytes(total == 0 ? 1 : total);
        if (!m_block) return false;
        if (count) std::memcpy(m_block, src, count);
        std::memset(m_block + count, 0, pad);
        return true;
    }
    const uint8_t* data() const { return m_block; }

private:
    uint8_t* m_block = nullptr;
};

bool pointsInto(const void* p, const StringBuffer& sb) {
    return inRange(p, sb.getString(), static_cast<uint64_t>(sb.getSize()) + 1);
}

bool pointsInto(const void* p, const DataBuffer& db) {
    return inRange(p, db.getData(), db.getCapacity());
}

uint32_t strLen32(const char* s) {
    size_t n = std::strlen(s);
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

// Reserves n + n/16 + 4 bytes for an ANSI-to-UTF-8 conversion (skipped when that would pass
// 4 GiB: the conversion then grows the buffer itself).
void reserveForUtf8(DataBuffer& out, uint32_t n) {
    uint32_t room = 0;
    uint32_t half = 0;
    // Only a hint: the appends that follow grow the buffer as they need.
    if (addFits32(n, n / 16, half) && addFits32(half, 4, room)) (void)out.ensureCapacity(room);
}

// Number of units of size unitSize (2 or 4) before the first zero unit.
uint32_t unitLength(const uint8_t* p, uint32_t unitSize) {
    uint32_t n = 0;
    if (unitSize == 2) {
        for (;; ++n) {
            uint16_t u;
            std::memcpy(&u, p + static_cast<size_t>(n) * 2, 2);
            if (u == 0 || n == UINT32_MAX / 2) return n;
        }
    }
    for (;; ++n) {
        uint32_t u;
        std::memcpy(&u, p + static_cast<size_t>(n) * 4, 4);
        if (u == 0 || n == UINT32_MAX / 4) return n;
    }
}

uint32_t readUnit(const uint8_t* p, uint32_t unitSize) {
    if (unitSize == 2) {
        uint16_t u;
        std::memcpy(&u, p, 2);
        return u;
    }
    uint32_t u;
    std::memcpy(&u, p, 4);
    return u;
}

// Converts one of this object's own forms. The engine takes a byte-order mark at the head of
// its input for a mark (and a byte-swapped one for a request to swap the rest), but the first
// character of a form is always text: a U+FEFF or U+FFFE that begins the text, or EF BB BF that
// begins the UTF-8 form. Such a form gets one more mark of its own code page in front, which the
// engine then takes instead.
bool convertForm(int fromCp, int toCp, const uint8_t* data, uint32_t len, DataBuffer& out) {
    int effective = 0;
    if (fromCp == toCp) return out.append(data, len);  // the engine copies these as they are
    if (EncodingConvert::leadingByteOrderMark(fromCp, data, len, effective) == 0)
        return convert(fromCp, toCp, data, len, out);
    uint32_t markLen = 0;
    const uint8_t* mark = EncodingConvert::byteOrderMarkOf(fromCp, markLen);
    DataBuffer marked;
    if (!marked.append(mark, markLen) || !marked.append(data, len)) return false;
    return convert(fromCp, toCp, marked.getData(), marked.getSize(), out);
}

// The stored wide form (native order, `len` bytes without its terminator).
bool convertWide(bool utf16, const uint8_t* data, uint32_t len, int toCp, DataBuffer& out) {
    return convertForm(utf16 ? kCpUtf16 : kCpUtf32, toCp, data, len, out);
}

// The bytes of a wide text before its first zero unit: what the 8-bit forms can hold of it.
// hadZero tells whether a zero unit cut the text short.
uint32_t bytesBeforeZero(const uint8_t* data, uint32_t len, uint32_t unit, bool& hadZero) {
    hadZero = false;
    for (uint32_t i = 0; i + unit <= len; i += unit) {
        if (readUnit(data + i, unit) == 0) {
            hadZero = true;
            return i;
        }
    }
    return len;
}

// Decodes one UTF-8 sequence of 1 to 4 bytes (shortest form, no surrogates) at s, which is
// NUL-terminated. Returns its length and the code point, or 0 for an invalid byte.
uint32_t decodeUtf8Seq(const uint8_t* s, uint32_t& cp) {
    size_t avail = 1;  // the bytes before the terminator, as many as a sequence can use
    while (avail < 4 && s[avail - 1] != 0 && s[avail] != 0) ++avail;
    const int n = utf8::decode(s, avail, cp);
    if (n <= 0 || utf16::isSurrogate(cp)) {
        cp = 0;
        return 0;
    }
    return static_cast<uint32_t>(n);
}

uint32_t lowerCodePoint(uint32_t cp) { return cp <= 0xFFFF ? toLowerUtf16Unit(static_cast<uint16_t>(cp)) : cp; }

// True when every byte is below 0x80.
bool isAscii(const StringBuffer& sb) {
    const auto* p = bytesOf(sb.getString());
    uint8_t high = 0;
    for (uint32_t i = 0, n = sb.getSize(); i < n; ++i) high |= p[i];
    return high < 0x80;
}

bool isNameSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII case-insensitive equality of the n bytes at a with the NUL-terminated word.
bool nameIs(const char* a, uint32_t n, const char* word) {
    return equalsIgnoringAsciiCase(std::string_view(a, n), std::string_view(word));
}

}  // namespace

XString::XString() : m_wideValid(false), m_ansiValid(true), m_utf8Valid(true), m_wideIsUtf16(true) {}

XString::~XString() = default;

// ---------------------------------------------------------------------------------------------
// construction and copying

void XString::setEmptyFlags() {
    m_ansiValid = true;
    m_utf8Valid = true;
    m_wideValid = false;
    m_wideIsUtf16 = true;
}

void XString::clear() {
    m_ansi.clear();
    m_utf8.clear();
    m_wide.clear();
    setEmptyFlags();
}

void XString::clearAndFree() {
    m_ansi.clearAndFree();
    m_utf8.clearAndFree();
    m_wide.clearAndFree();
    setEmptyFlags();
}

bool XString::copyFrom(const XString& other) {
    if (&other == this) return true;
    m_wide.clear();
    if (!m_wide.appendDb(other.m_wide) || !m_ansi.setSb(other.m_ansi) || !m_utf8.setSb(other.m_utf8)) {
        clear();
        return false;
    }
    m_wideValid = other.m_wideValid;
    m_ansiValid = other.m_ansiValid;
    m_utf8Valid = other.m_utf8Valid;
    m_wideIsUtf16 = other.m_wideIsUtf16;
    return true;
}

void XString::takeFrom(XString& other) noexcept {
    if (&other == this) return;
    m_wide.takeDb(other.m_wide);
    m_ansi.takeSb(other.m_ansi);
    m_utf8.takeSb(other.m_utf8);
    m_wideValid = other.m_wideValid;
    m_ansiValid = other.m_ansiValid;
    m_utf8Valid = other.m_utf8Valid;
    m_wideIsUtf16 = other.m_wideIsUtf16;
    other.clearAndFree();
}

// ---------------------------------------------------------------------------------------------
// setters

bool XString::setFromAnsi(const char* text) {
    if (!text || !*text) {
        clear();
        return true;
    }
    if (!m_ansi.setString(text)) {
        clear();
        return false;
    }
    m_ansi.shrinkToFit();
    ansiAloneCurrent();
    return true;
}

bool XString::setFromUtf8(const char* text) {
    if (!text || !*text) {
        clear();
        return true;
    }
    text = skipUtf8Bom(text);
    if (!m_utf8.setString(text)) {
        clear();
        return false;
    }
    m_utf8.shrinkToFit();
    m_ansi.clearAndFree();
    m_wide.clearAndFree();
    m_utf8Valid = true;
    m_ansiValid = false;
    m_wideValid = false;
    return true;
}

bool XString::takeUtf8Sb(StringBuffer& sb) {
    if (&sb == &m_utf8) {
        // Already ours: just make it the text.
        getUtf8SbForWriting();
        return true;
    }
    bool ok = true;
    if (startsWithUtf8Bom(sb.getString(), sb.getSize())) {
        m_utf8.clear();
        ok = m_utf8.appendBytes(sb.getString() + 3, sb.getSize() - 3);
        sb.clear();
        if (!ok) m_utf8.clear();
    } else {
        m_utf8.takeSb(sb);
    }
    m_ansi.clear();
    m_wide.clearAndFree();
    m_utf8Valid = true;
    m_ansiValid = false;
    m_wideValid = false;
    return ok;
}

void XString::takeAnsiSb(StringBuffer& sb) {
    if (&sb == &m_ansi) return;
    if (sb.getSize() == 0) {
        clear();
        return;
    }
    m_ansi.takeSb(sb);
    ansiAloneCurrent();
}

bool XString::setFromWideText(const uint8_t* text, uint32_t unitSize) {
    ArgCopy copy;
    if (text && pointsInto(text, m_wide)) {
        // clear would empty the buffer the text lies in.
        uint32_t n = unitLength(text, unitSize);
        if (!copy.copy(text, n * unitSize, unitSize)) return false;
        text = copy.data();
    }
    clear();
    if (!text) return true;
    return appendWideUnits(text, unitLength(text, unitSize), unitSize);
}

bool XString::setFromUtf16(const uint16_t* text) {
    return setFromWideText(reinterpret_cast<const uint8_t*>(text), 2);
}

bool XString::setFromUtf32(const uint32_t* text) {
    return setFromWideText(reinterpret_cast<const uint8_t*>(text), 4);
}

bool XString::setFromUtf16Exact(const uint16_t* units, uint32_t count) {
    if (!units || count == 0) {
        clearAndFree();
        return true;
    }
    uint32_t bytes = 0;
    if (!addFits32(0, static_cast<uint64_t>(count) * 2, bytes) || bytes > UINT32_MAX - 2) {
        clearAndFree();
        return false;
    }
    ArgCopy copy;
    if (pointsInto(units, m_wide)) {
        if (!copy.copy(units, bytes, 0)) return false;
        units = reinterpret_cast<const uint16_t*>(copy.data());
    }
    clearAndFree();
    if (!m_wide.ensureCapacity(bytes + 2) || !m_wide.append(units, bytes) || !m_wide.append(kZeros, 2)) {
        clearAndFree();
        return false;
    }
    m_wideValid = true;
    m_wideIsUtf16 = true;
    m_ansiValid = false;
    m_utf8Valid = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// appenders

bool XString::appendAnsi(const char* text) {
    if (!text || !*text) return true;
    return appendAnsiN(text, strLen32(text));
}

bool XString::appendAnsiN(const char* bytes, uint32_t count) {
    if (!bytes || count == 0 || bytes[0] == 0) return true;
    if (m_ansiValid) {
        ArgCopy copy;
        if (pointsInto(bytes, m_ansi)) {
            if (!copy.copy(bytes, count, 0)) return false;
            bytes = reinterpret_cast<const char*>(copy.data());
        }
        if (!m_ansi.appendBytes(bytes, count)) return false;
        m_utf8Valid = false;
        m_wideValid = false;
        return true;
    }
    AllocWatch watch;
    DataBuffer out;
    reserveForUtf8(out, count);
    convert(acp(), kCpUtf8, bytesOf(bytes), count, out);
    if (watch.failed()) return false;
    return appendUtf8N(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

bool XString::appendUtf8(const char* text) {
    if (!text) return true;
    if (!*text) {
        // Nothing to add, but the UTF-8 form still becomes the only current one.
        if (!produceUtf8()) return false;
        utf8AloneCurrent();
        return true;
    }
    return appendUtf8N(text, strLen32(text));
}

bool XString::appendUtf8N(const char* bytes, uint32_t count) {
    if (!bytes || count == 0) return true;
    if (startsWithUtf8Bom(bytes, count)) {
        bytes += 3;
        count -= 3;
        if (count == 0) {
            // Nothing to add, but the UTF-8 form still becomes the only current one.
            if (!produceUtf8()) return false;
            utf8AloneCurrent();
            return true;
        }
    }
    return appendUtf8Exact(bytes, count);
}

bool XString::appendUtf8Exact(const char* bytes, uint32_t count) {
    if (!bytes || count == 0) return true;
    ArgCopy copy;
    if (pointsInto(bytes, m_utf8) || pointsInto(bytes, m_ansi) || pointsInto(bytes, m_wide)) {
        if (!copy.copy(bytes, count, 0)) return false;
        bytes = reinterpret_cast<const char*>(copy.data());
    }
    if (!produceUtf8()) return false;
    utf8AloneCurrent();
    return m_utf8.appendBytes(bytes, count);
}

bool XString::appendWideUnits(const uint8_t* bytes, uint32_t count, uint32_t unitSize) {
    if (!bytes || count == 0) return true;
    uint32_t first = readUnit(bytes, unitSize);
    bool isMark = unitSize == 2 ? (first == 0xFEFF || first == 0xFFFE) : (first == 0x0000FEFF || first == 0xFFFE0000u);
    if (isMark) {
        bytes += unitSize;
        --count;
        if (count == 0) return true;
    }
    if (readUnit(bytes, unitSize) == 0) return true;
    return appendWideExact(bytes, count, unitSize);
}

bool XString::appendUtf16Exact(const uint16_t* units, uint32_t count) {
    return appendWideExact(reinterpret_cast<const uint8_t*>(units), count, 2);
}

bool XString::appendWideExact(const uint8_t* bytes, uint32_t count, uint32_t unitSize) {
    if (!bytes || count == 0) return true;
    uint32_t nbytes = 0;
    if (!addFits32(0, static_cast<uint64_t>(count) * unitSize, nbytes)) return false;
    ArgCopy copy;
    if (pointsInto(bytes, m_wide) || pointsInto(bytes, m_utf8) || pointsInto(bytes, m_ansi)) {
        if (!copy.copy(bytes, nbytes, 0)) return false;
        bytes = copy.data();
    }
    bool utf16 = unitSize == 2;
    if (!(m_wideValid && m_wideIsUtf16 == utf16)) {
        if (!(utf16 ? produceUtf16() : produceUtf32())) return false;
    }
    m_ansiValid = false;
    m_utf8Valid = false;
    if (m_wide.getSize() >= unitSize) m_wide.shorten(unitSize);
    if (!m_wide.append(bytes, nbytes)) {
        (void)m_wide.append(kZeros, unitSize);  // the room of the old terminator is still there
        return false;
    }
    if (!m_wide.append(kZeros, unitSize)) {
        m_wide.shorten(nbytes);
        (void)m_wide.append(kZeros, unitSize);  // back in the room of the old terminator
        return false;
    }
    return true;
}

bool XString::appendUtf16(const uint16_t* text) {
    if (!text) return true;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    return appendWideUnits(p, unitLength(p, 2), 2);
}

bool XString::appendUtf16N(const uint16_t* units, uint32_t count) {
    return appendWideUnits(reinterpret_cast<const uint8_t*>(units), count, 2);
}

bool XString::appendUtf32(const uint32_t* text) {
    if (!text) return true;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    return appendWideUnits(p, unitLength(p, 4), 4);
}

bool XString::appendUtf32N(const uint32_t* units, uint32_t count) {
    return appendWideUnits(reinterpret_cast<const uint8_t*>(units), count, 4);
}

bool XString::appendUtf16Le(const uint8_t* bytes) {
    if (!bytes) return true;
    uint32_t n = unitLength(bytes, 2);
    if (isLittleEndianHost()) return appendWideUnits(bytes, n, 2);
    DataBuffer swapped;
    if (!swapped.append(bytes, n * 2) || !swapped.swapByteOrder16()) return false;
    return appendWideUnits(swapped.getData(), n, 2);
}

bool XString::appendFromCharset(const char* text, const char* charset) {
    if (!text) return true;
    const char* name = charset ? charset : "utf-8";
    uint32_t len = strLen32(name);
    while (len && isNameSpace(*name)) ++name, --len;
    while (len && isNameSpace(name[len - 1])) --len;
    if (len == 0 || nameIs(name, len, "utf-8")) return appendUtf8(text);
    if (nameIs(name, len, "ansi")) return appendAnsi(text);
    StringBuffer cs;
    if (!cs.appendBytes(name, len)) return false;
    AllocWatch watch;
    DataBuffer out;
    EncodingConvert conv;
    LogNull log;
    bool ok = conv.convertFromCharset(cs, kCpUtf8, bytesOf(text), strLen32(text), out, log);
    if (watch.failed()) return false;
    bool appended = appendUtf8N(reinterpret_cast<const char*>(out.getData()), out.getSize());
    return ok && appended;
}

bool XString::appendX(const XString& other) {
    if (&other == this) {
        XString copy;
        if (!copy.copyFrom(*this)) return false;
        return appendX(copy);
    }
    // other's text goes over exactly as it is (a leading U+FEFF or U+FFFE, zero units). Held in
    // its wide form, it goes to the wide form.
    const uint32_t size = other.m_wide.getSize();
    if (other.m_wideValid) {
        const uint32_t unit = other.m_wideIsUtf16 ? 2 : 4;
        if (size < 2 * unit) return true;
        return appendWideExact(other.m_wide.getData(), (size - unit) / unit, unit);
    }
    // Held in an 8-bit form, it goes to that form, bytes as they are: UTF-8 bytes that are not
    // UTF-8 stay in the UTF-8 form, and the ANSI form keeps its bytes when it is current. When
    // this string has only its wide form current, that form takes the text instead where this
    // gives the same result (other is ASCII, or ANSI that goes through the same conversion either
    // way), or where the 8-bit forms cannot hold this text (a U+0000 in it; other is then decoded
    // on the way in). A current UTF-8 form may hold bytes that the wide form lacks (bytes that
    // are not UTF-8), so it is never passed over: the result must not depend on which forms
    // this string happens to have cached.
    if (m_wideValid && !m_utf8Valid && !m_ansiValid &&
        (!other.m_utf8Valid || wideHoldsZero() || isAscii(other.m_utf8))) {
        XString wide;
        uint32_t n = 0;
        if (!wide.copyFrom(other)) return false;
        const uint16_t* units = wide.getUtf16WithCount(n);
        if (!wide.m_wideValid) return false;  // memory ran out
        return appendWideExact(reinterpret_cast<const uint8_t*>(units), n, 2);
    }
    if (other.m_utf8Valid) return appendUtf8Exact(other.m_utf8.getString(), other.m_utf8.getSize());
    return appendAnsiN(other.m_ansi.getString(), other.m_ansi.getSize());
}

bool XString::wideHoldsZero() const {
    const uint32_t unit = m_wideIsUtf16 ? 2 : 4;
    const uint32_t size = m_wide.getSize();
    if (size < 2 * unit) return false;
    bool hadZero = false;
    (void)bytesBeforeZero(m_wide.getData(), size - unit, unit, hadZero);
    return hadZero;
}

// ---------------------------------------------------------------------------------------------
// producing forms

bool XString::reencodeWide(bool toUtf16) {
    uint32_t fromUnit = toUtf16 ? 4 : 2;
    uint32_t toUnit = toUtf16 ? 2 : 4;
    AllocWatch watch;
    DataBuffer out;
    uint32_t size = m_wide.getSize();
    convertWide(!toUtf16, m_wide.getData(), size >= fromUnit ? size - fromUnit : 0, toUtf16 ? kCpUtf16 : kCpUtf32,
                out);
    if (watch.failed() || !out.append(kZeros, toUnit)) return false;
    m_wide.takeDb(out);
    m_wideIsUtf16 = toUtf16;
    return true;
}

bool XString::produceUtf16() {
    if (m_wideValid && m_wideIsUtf16) return true;
    if (m_wideValid) return reencodeWide(true);
    AllocWatch watch;
    m_wide.clear();
    if (m_utf8Valid)
        convertForm(kCpUtf8, kCpUtf16, bytesOf(m_utf8.getString()), m_utf8.getSize(), m_wide);
    else
        convertForm(acp(), kCpUtf16, bytesOf(m_ansi.getString()), m_ansi.getSize(), m_wide);
    if (watch.failed() || !m_wide.append(kZeros, 2)) {
        m_wide.clear();
        return false;
    }
    m_wideValid = true;
    m_wideIsUtf16 = true;
    return true;
}

bool XString::produceUtf32() {
    if (m_wideValid && !m_wideIsUtf16) return true;
    if (m_wideValid) return reencodeWide(false);
    AllocWatch watch;
    m_wide.clear();
    if (m_utf8Valid) {
        const uint8_t* u8 = bytesOf(m_utf8.getString());
        uint32_t n = m_utf8.getSize();
        // Illegal sequences lose just their bytes, so that both wide encodings hold the same
        // text as the UTF-8 form; only memory running out (watched below) fails the form.
        (void)convertForm(kCpUtf8, kCpUtf32, u8, n, m_wide);
    } else
        convertForm(acp(), kCpUtf32, bytesOf(m_ansi.getString()), m_ansi.getSize(), m_wide);
    if (watch.failed() || !m_wide.append(kZeros, 4)) {
        m_wide.clear();
        return false;
    }
    m_wideValid = true;
    m_wideIsUtf16 = false;
    return true;
}

bool XString::produceAnsi() {
    if (m_ansiValid) return true;
    AllocWatch watch;
    if (m_utf8Valid) {
        DataBuffer out;
        bool ok = convertForm(kCpUtf8, acp(), bytesOf(m_utf8.getString()), m_utf8.getSize(), out);
        if (watch.failed() || !out.appendByte(0)) {
            m_ansi.clear();
            return false;
        }
        if (!m_ansi.takeData(out)) {
            m_ansi.clear();
            return false;
        }
        m_ansiValid = ok;
        return ok;
    }
    // From the wide form, which is current here.
    uint32_t size = m_wide.getSize();
    uint32_t unit = m_wideIsUtf16 ? 2 : 4;
    m_ansi.clear();
    if (size <= 2 * unit - 1) return false;  // a lone terminator: the flag stays as it was
    // The ANSI form is text up to its first NUL: it holds a wide text only up to its first
    // U+0000 and, short of the whole, does not become current.
    bool hadZero = false;
    const uint32_t len = bytesBeforeZero(m_wide.getData(), size - unit, unit, hadZero);
    DataBuffer out;
    bool ok = convertWide(m_wideIsUtf16, m_wide.getData(), len, acp(), out) && !hadZero;
    if (watch.failed() || !m_ansi.appendData(out)) {
        m_ansi.clear();
        return false;
    }
    m_ansi.shrinkToFit();
    m_ansiValid = ok;
    return ok;
}

bool XString::produceUtf8() {
    if (m_utf8Valid) return true;
    AllocWatch watch;
    DataBuffer out;
    uint32_t len = 0;
    bool cutShort = false;
    if (m_ansiValid) {
        reserveForUtf8(out, m_ansi.getSize());
        convertForm(acp(), kCpUtf8, bytesOf(m_ansi.getString()), m_ansi.getSize(), out);
    } else {
        uint32_t size = m_wide.getSize();
        uint32_t unit = m_wideIsUtf16 ? 2 : 4;
        if (size < 2 * unit) {
            m_utf8.clear();
            m_utf8Valid = true;
            return true;
        }
        // The UTF-8 form is NUL-terminated text too: it holds the wide text up to its first
        // U+0000, is made afresh each time it is asked for, and never becomes current then.
        len = bytesBeforeZero(m_wide.getData(), size - unit, unit, cutShort);
        convertWide(m_wideIsUtf16, m_wide.getData(), len, kCpUtf8, out);
    }
    if (watch.failed() || !out.appendByte(0)) {
        m_utf8.clear();
        return false;
    }
    if (!m_utf8.takeData(out)) {
        m_utf8.clear();
        return false;
    }
    if (!m_ansiValid) m_utf8.shrinkToFit();
    m_utf8Valid = !cutShort;
    return true;
}

// ---------------------------------------------------------------------------------------------
// getters

const char* XString::getAnsi() {
    produceAnsi();
    return m_ansi.getString();
}

const char* XString::getUtf8() {
    if (!produceUtf8()) return "";
    return m_utf8.getString();
}

const uint16_t* XString::getUtf16() {
    if (!produceUtf16() || m_wide.getSize() < 2) return kZero16;
    return reinterpret_cast<const uint16_t*>(m_wide.getData());
}

const uint32_t* XString::getUtf32() {
    if (!produceUtf32() || m_wide.getSize() < 4) return kZero32;
    return reinterpret_cast<const uint32_t*>(m_wide.getData());
}

const uint16_t* XString::getUtf16WithCount(uint32_t& numUnits) {
    const uint16_t* p = getUtf16();
    numUnits = (p == kZero16) ? 0 : (m_wide.getSize() - 2) / 2;
    return p;
}

bool XString::convertUtf8FormTo(int toCp, DataBuffer& out) {
    AllocWatch watch;
    if (!produceUtf8()) return false;
    return convertForm(kCpUtf8, toCp, bytesOf(m_utf8.getString()), m_utf8.getSize(), out) && !watch.failed();
}

bool XString::ensureAnsi() {
    produceAnsi();
    return m_ansiValid;
}

const StringBuffer& XString::getUtf8Sb() {
    produceUtf8();
    return m_utf8;
}

StringBuffer& XString::getUtf8SbForWriting() {
    if (produceUtf8()) {
        m_wide.clearAndFree();
        m_ansi.clearAndFree();
        utf8AloneCurrent();
    }
    return m_utf8;
}

int XString::getNumChars() {
    if (m_ansiValid) return m_ansi.getSize() > INT32_MAX ? INT32_MAX : static_cast<int>(m_ansi.getSize());
    if (!m_wideValid) produceUtf16();
    uint32_t size = m_wide.getSize();
    if (!m_wideValid) return 0;
    if (m_wideIsUtf16) return size < 2 ? 0 : static_cast<int>((size - 2) / 2);
    return size < 4 ? 0 : static_cast<int>((size - 4) / 4);
}

uint32_t XString::getSizeAnsi() {
    produceAnsi();
    return m_ansi.getSize();
}

uint32_t XString::getSizeUtf8() {
    if (!produceUtf8()) return 0;
    return m_utf8.getSize();
}

// ---------------------------------------------------------------------------------------------
// whitespace and line endings

void XString::utf8AloneCurrent() {
    m_utf8Valid = true;
    m_ansiValid = false;
    m_wideValid = false;
}

void XString::ansiAloneCurrent() {
    m_utf8.clear();
    m_wide.clearAndFree();
    m_ansiValid = true;
    m_utf8Valid = false;
    m_wideValid = false;
}

// The StringBuffer operations see their text up to the first NUL and keep only that part, so
// a form holding a NUL (a U+0000 that came in through UTF-32) can shrink while the operation
// reports no change; a change of size counts as a change too.
template <typename Op>
uint32_t XString::runOnAnsiOrUtf8(Op op) {
    if (!m_utf8Valid && m_ansiValid) {
        uint32_t before = m_ansi.getSize();
        uint32_t n = op(m_ansi);
        if (n == 0 && m_ansi.getSize() != before) n = 1;
        if (n) {
            m_utf8Valid = false;
            m_wideValid = false;
        }
        return n;
    }
    if (!produceUtf8()) return 0;
    uint32_t before = m_utf8.getSize();
    uint32_t n = op(m_utf8);
    if (n == 0 && m_utf8.getSize() != before) n = 1;
    if (n) utf8AloneCurrent();
    return n;
}

uint32_t XString::trim() {
    return runOnAnsiOrUtf8([](StringBuffer& sb) { return sb.trimSpaceTab(); });
}

uint32_t XString::trim2() {
    return runOnAnsiOrUtf8([](StringBuffer& sb) { return sb.trimWhitespace(); });
}

uint32_t XString::trimInside() {
    // collapseWhitespace counts the bytes it removed; a CR, TAB or LF that just became a
    // space changes the text too, and then the other forms must stop being current.
    return runOnAnsiOrUtf8([](StringBuffer& sb) {
        bool controls = std::memchr(sb.getString(), '\r', sb.getSize()) || std::memchr(sb.getString(), '\t', sb.getSize()) ||
                        std::memchr(sb.getString(), '\n', sb.getSize());
        uint32_t removed = sb.collapseWhitespace();
        return removed ? removed : (controls ? 1u : 0u);
    });
}

uint32_t XString::toCrlf() {
    return runOnAnsiOrUtf8([](StringBuffer& sb) { return sb.toCrlf(); });
}

uint32_t XString::toLf() {
    return runOnAnsiOrUtf8([](StringBuffer& sb) { return sb.toLf(); });
}

// ---------------------------------------------------------------------------------------------
// replacing

// The UTF-8 form is produced and op runs on it; find and replacement may point into it, so
// such arguments are copied first. A null replacement deletes; a non-zero result (a change)
// leaves the UTF-8 form alone current.
template <typename Op>
uint32_t XString::replaceOnUtf8(const char* find, const char* replacement, Op op) {
    if (!find || !*find) return 0;
    if (!produceUtf8()) return 0;
    ArgCopy c1, c2;
    if (pointsInto(find, m_utf8)) {
        if (!c1.copy(find, strLen32(find), 1)) return 0;
        find = reinterpret_cast<const char*>(c1.data());
    }
    if (replacement && pointsInto(replacement, m_utf8)) {
        if (!c2.copy(replacement, strLen32(replacement), 1)) return 0;
        replacement = reinterpret_cast<const char*>(c2.data());
    }
    uint32_t n = op(m_utf8, find, replacement ? replacement : "");
    if (n) utf8AloneCurrent();
    return n;
}

bool XString::replaceFirstUtf8(const char* find, const char* replacement) {
    return replaceOnUtf8(find, replacement, [](StringBuffer& sb, const char* f, const char* r) {
        return sb.replaceFirst(f, r) ? 1u : 0u;
    }) != 0;
}

uint32_t XString::replaceAllUtf8(const char* find, const char* replacement) {
    return replaceOnUtf8(find, replacement,
                         [](StringBuffer& sb, const char* f, const char* r) { return sb.replaceAll(f, r); });
}

bool XString::replaceLastUtf8(const char* find, const char* replacement) {
    return replaceOnUtf8(find, replacement, [](StringBuffer& sb, const char* f, const char* r) {
        return sb.replaceLast(f, r) ? 1u : 0u;
    }) != 0;
}

// ---------------------------------------------------------------------------------------------
// tests

bool XString::containsUtf8(const char* text) {
    if (!text) return false;
    text = skipUtf8Bom(text);
    if (!*text) return true;
    produceUtf8();
    return m_utf8.contains(text);
}

bool XString::beginsWithUtf8(const char* text, bool noCase) {
    if (!text) return false;
    text = skipUtf8Bom(text);
    if (!*text) return true;
    produceUtf8();
    return noCase ? m_utf8.beginsWithNoCase(text) : m_utf8.beginsWith(text);
}

bool XString::endsWithUtf8(const char* text) {
    if (!text) return false;
    text = skipUtf8Bom(text);
    if (!*text) return true;
    produceUtf8();
    return m_utf8.endsWith(text);
}

bool XString::matchesUtf8(const char* pattern, bool caseSensitive) {
    if (!pattern) return false;
    pattern = skipUtf8Bom(pattern);
    produceUtf8();
    return m_utf8.matchesWildcard(pattern, caseSensitive);
}

int XString::indexOfUtf8(const char* text) {
    if (!text) return -1;
    XString needle;
    const char* rest = skipUtf8Bom(text);
    if (!needle.appendUtf8Exact(rest, strLen32(rest))) return -1;  // one mark skipped, not two
    const uint16_t* n = needle.getUtf16();
    const uint16_t* h = getUtf16();
    uint32_t nl = unitLength(reinterpret_cast<const uint8_t*>(n), 2);
    uint32_t hl = unitLength(reinterpret_cast<const uint8_t*>(h), 2);
    if (nl == 0) return 0;
    const uint16_t* hit = findUnits(h, hl, n, nl);
    if (!hit || hit - h > INT32_MAX) return -1;
    return static_cast<int>(hit - h);
}

bool XString::equalsUtf8NoCase(const char* text) {
    if (!text) return false;
    text = skipUtf8Bom(text);
    produceUtf8();
    const char* self = m_utf8.getString();
    if (text == self) return true;
    // Sequence by sequence: ASCII bytes fold A-Z, other well-formed sequences (four-byte ones
    // included) compare by their lower-cased code points, stray bytes compare as bytes.
    const auto* a = reinterpret_cast<const uint8_t*>(self);
    const auto* b = reinterpret_cast<const uint8_t*>(text);
    for (;;) {
        if (*b == 0) return *a == 0;
        if (*a == 0) return false;
        if (*a < 0x80 && *b < 0x80) {
            if (asciiLower(static_cast<char>(*a)) != asciiLower(static_cast<char>(*b))) return false;
            ++a, ++b;
            continue;
        }
        if (*a < 0x80 || *b < 0x80) return false;
        uint32_t ca = 0, cb = 0;
        uint32_t la = decodeUtf8Seq(a, ca);
        uint32_t lb = decodeUtf8Seq(b, cb);
        if (la == 0 || lb == 0) {
            if (la != lb || *a != *b) return false;
            ++a, ++b;
            continue;
        }
        if (lowerCodePoint(ca) != lowerCodePoint(cb)) return false;
        a += la;
        b += lb;
    }
}

bool XString::equalsAnsiNoCase(const char* text) {
    if (!text) return false;
    if (!produceAnsi()) return false;
    return m_ansi.equalsNoCase(text);
}

bool XString::containsAnsiNoCase(const char* text) {
    if (!text || !*text) return false;
    produceAnsi();
    return m_ansi.containsNoCase(text);
}

bool XString::containsUtf8NoCase(const char* text) {
    if (!text || !*text) return false;
    XString t;
    if (!t.setFromUtf8(text)) return false;
    return containsAnsiNoCase(t.getAnsi());
}

// ---------------------------------------------------------------------------------------------
// cutting

void XString::shortenChars(int n) {
    if (n < 0) return;
    if (!produceUtf16()) return;
    uint32_t size = m_wide.getSize();
    uint32_t units = size < 2 ? 0 : (size - 2) / 2;
    if (static_cast<uint32_t>(n) >= units) {
        clear();
        return;
    }
    if (n == 0) return;
    m_wide.shorten(static_cast<uint32_t>(n) * 2 + 2);
    (void)m_wide.append(kZeros, 2);  // fits in the room just freed
    m_wideValid = true;
    m_ansiValid = false;
    m_utf8Valid = false;
}

// ---------------------------------------------------------------------------------------------
// single ANSI characters

uint8_t XString::ansiCharAt(int index) {
    produceAnsi();
    if (index < 0 || static_cast<uint32_t>(index) >= m_ansi.getSize()) return 0;
    return m_ansi.charAt(static_cast<uint32_t>(index));
}

// Whether changing single bytes of the ANSI form changes the same characters as changing their
// units in the UTF-16 form: in a single-byte code page every byte is one character; in the others
// (double-byte, GB18030, UTF-8) a byte may be part of a longer character, unless the form is
// ASCII.
bool XString::ansiBytesAreCharacters() {
    const CodePageInfo* cp = CodePageTables::info(acp());
    return (cp != nullptr && cp->kind == CodePageKind::Single) || isAscii(m_ansi);
}

namespace {

// The first two UTF-16 units of a short ANSI text (0 where it has fewer).
void ansiUnits(const char* bytes, uint16_t& u1, uint16_t& u2) {
    u1 = u2 = 0;
    XString t;
    if (!t.appendAnsi(bytes)) return;
    uint32_t n = 0;
    const uint16_t* tu = t.getUtf16WithCount(n);
    u1 = n >= 1 ? tu[0] : 0;
    u2 = n >= 2 ? tu[1] : 0;
}

}  // namespace

// Both change the ANSI form in place when it is current and its bytes are whole characters,
// else the UTF-16 units of the character that the ANSI code gives, so that the result is the
// same whichever forms are cached.
void XString::removeAnsiChar(int code) {
    auto b = static_cast<uint8_t>(code & 0xFF);
    if (b == 0) return;
    if (m_ansiValid && ansiBytesAreCharacters()) {
        m_ansi.removeChar(b);
        ansiAloneCurrent();
        return;
    }
    const char one[2] = {static_cast<char>(b), 0};
    uint16_t u = 0, unused = 0;
    ansiUnits(one, u, unused);
    if (!produceUtf16()) return;
    (void)m_wide.removeUtf16Unit(u);  // the wide form owns its block: nothing to copy, nothing to fail
    m_ansiValid = false;
    m_utf8Valid = false;
}

void XString::replaceAnsiChar(int code1, int code2) {
    auto b1 = static_cast<uint8_t>(code1 & 0xFF);
    auto b2 = static_cast<uint8_t>(code2 & 0xFF);
    if (b1 == 0 || b2 == 0) return;
    // A replacement byte that is no character of the ANSI code page on its own (unmapped, or a
    // lead byte) changes nothing: the UTF-16 form has no unit for it, and in the ANSI form it
    // would make the replaced characters vanish.
    const char replacement[2] = {static_cast<char>(b2), 0};
    uint16_t v2 = 0, unused = 0;
    ansiUnits(replacement, v2, unused);
    if (v2 == 0) return;
    if (m_ansiValid && ansiBytesAreCharacters()) {
        m_ansi.replaceChar(b1, b2);
        ansiAloneCurrent();
        return;
    }
    const char two[3] = {static_cast<char>(b1), static_cast<char>(b2), 0};
    uint16_t u1 = 0, u2 = 0;
    ansiUnits(two, u1, u2);
    if (!produceUtf16()) return;
    (void)m_wide.replaceUtf16Unit(u1, u2);  // the wide form owns its block: nothing to fail
    m_ansiValid = false;
    m_utf8Valid = false;
}

}  // namespace quidlex
