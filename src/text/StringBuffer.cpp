/*
 * Holds a growable byte string that starts in a small area inside the object and moves to a heap
 * block when it outgrows that. m_heap is null in the inline state, m_str points at the storage in
 * use, and a NUL follows the m_length counted bytes. When room is short, reserveExtra may move the
 * storage, so offsets rather than pointers must be carried across it. Contents can hold NUL bytes:
 * searches and end trims stop at the first, while appends and several byte loops work on m_length.
 * Larger rewrites build a second buffer and swap it in through takeSb.
 */
#include "text/StringBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/Platform.h"
#include "text/Alloc.h"
#include "text/Ascii.h"
#include "text/BaseUtil.h"
#include "text/DataBuffer.h"
#include "text/HtmlText.h"
#include "text/SubstringSearch.h"
#include "text/Utf8.h"
#include "text/WordForms.h"
#include "text/XString.h"

namespace quidlex {

namespace {

constexpr uint8_t kMarker = 0xAA;
// reserveExtra does not raise m_growBy past this many bytes. With the increment at this cap, half
// the length takes over as the reserve once the length passes 1,000,000.
constexpr uint32_t kMaxGrowBy = 500000;
constexpr uint32_t kHexChunk = 500;
constexpr uint32_t kOsErrorWorkSize = 1024;
constexpr uint32_t kUserNameMax = 400;

// Byte comparison of n bytes, optionally with ASCII letters folded.
bool sameBytes(const char* a, const char* b, size_t n, bool caseSensitive) {
    if (caseSensitive) return std::memcmp(a, b, n) == 0;
    return equalsIgnoringAsciiCase(a, b, n);
}

// Leftmost occurrence of needle (needleLen > 0) in hay[0, hayLen), or null; ASCII letters
// folded unless caseSensitive. Linear in hayLen whatever the two hold.
const char* findBytes(const char* hay, size_t hayLen, const char* needle, size_t needleLen,
                      bool caseSensitive) {
    const auto* h = reinterpret_cast<const uint8_t*>(hay);
    const auto* n = reinterpret_cast<const uint8_t*>(needle);
    const uint8_t* hit = caseSensitive ? findUnits(h, hayLen, n, needleLen)
                                       : findUnits(h, hayLen, n, needleLen, substring::AsciiFold{});
    return reinterpret_cast<const char*>(hit);
}

// Value of one hex digit in either case: 'f' is 102, folds to 70, and 70 - 55 gives 15. There is
// no error result: a byte that is no digit still yields a number, ':' for instance 58 - 55 = 3, so
// the caller has to cut the result down to a byte.
inline uint32_t hexValue(uint8_t c) {
    if (c <= '9') return static_cast<uint32_t>(c) - '0';  // wraps for bytes below '0'
    if (c >= 'a' && c <= 'f') c = static_cast<uint8_t>(c - 32);
    return static_cast<uint32_t>(c) - 55;  // wraps for bytes below '7'
}

}  // namespace

// ---------------------------------------------------------------- life cycle

StringBuffer::StringBuffer()
    : m_marker(kMarker), m_str(m_inline), m_heap(nullptr), m_capacity(0), m_length(0),
      m_growBy(kInitialGrowBy) {
    m_inline[0] = '\0';
}

// A constructor cannot report: without memory the buffer starts empty.
StringBuffer::StringBuffer(const char* text) : StringBuffer() { (void)append(text); }

StringBuffer::~StringBuffer() {
    if (m_heap != nullptr) freeBytes(m_heap);
    m_marker = 0;
    m_str = nullptr;
    m_heap = nullptr;
    m_capacity = 0;
    m_length = 0;
    m_growBy = 0;
}

// Moving allocates nothing, which is what lets it be noexcept: takeSb takes over the heap block or
// copies the inline bytes, and leaves the source empty but usable.
StringBuffer::StringBuffer(StringBuffer&& other) noexcept : StringBuffer() { takeSb(other); }

StringBuffer& StringBuffer::operator=(StringBuffer&& other) noexcept {
    if (&other != this) takeSb(other);
    return *this;
}

// With the increment at 0 and nothing stored yet, reserveExtra asks for the text plus its NUL: a
// 1,000-byte text that needs a block gets one of 1,001 bytes. The usual increment is put back
// afterwards so that later appends get spare room again. Null is returned when either the object
// or its block cannot be allocated.
StringBuffer* StringBuffer::createFromString(const char* text) {
    StringBuffer* sb = new (std::nothrow) StringBuffer();
    if (sb == nullptr) return nullptr;
    sb->m_growBy = 0;  // a block, where needed, holds exactly the text
    if (!sb->append(text)) {
        delete sb;
        return nullptr;
    }
    sb->m_growBy = kInitialGrowBy;
    return sb;
}

// ---------------------------------------------------------------- private helpers

bool StringBuffer::ensureRoom(uint32_t count) { return hasRoom(count) || reserveExtra(count); }

// Writes the closing NUL at m_str[length], so the storage must already have room for length + 1
// bytes. Bytes beyond the new end stay in place; nothing is freed.
void StringBuffer::setLength(uint32_t length) {
    m_length = length;
    m_str[length] = '\0';
}

// Drops the heap pointer without freeing it. The block must have been freed or handed to another
// owner before this call, or it leaks.
void StringBuffer::resetToInline() {
    m_heap = nullptr;
    m_str = m_inline;
    m_inline[0] = '\0';
    m_capacity = 0;
    m_length = 0;
    m_growBy = kInitialGrowBy;
}

// The end is inclusive, so a pointer at the closing NUL counts as inside as well. The addresses
// are compared as integers because ordering pointers to unrelated objects is unspecified in C++.
bool StringBuffer::pointsInto(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(m_str);
    return a >= b && a <= b + m_length;
}

// The search is bounded by m_length, so the closing NUL is not found and a text without embedded
// NULs gives its full length.
uint32_t StringBuffer::visibleLength() const {
    const void* nul = std::memchr(m_str, 0, m_length);
    return nul == nullptr ? m_length : static_cast<uint32_t>(static_cast<const char*>(nul) - m_str);
}

// Appends n bytes as they are, NULs included. The source may lie in this buffer's own contents:
// growing frees the old block, so its position is kept as an offset and turned back into an
// address in the new storage. On failure the contents are unchanged.
bool StringBuffer::appendRaw(const void* p, uint32_t n) {
    if (n == 0) return true;
    if (!hasRoom(n)) {
        bool alias = pointsInto(p);
        size_t offset = alias ? static_cast<size_t>(static_cast<const char*>(p) - m_str) : 0;
        if (!reserveExtra(n)) return false;
        if (alias) p = m_str + offset;
    }
    std::memmove(m_str + m_length, p, n);
    setLength(m_length + n);
    return true;
}

// ---------------------------------------------------------------- access

const char* StringBuffer::getString() const {
    checkMarker();
    return m_str;
}

uint32_t StringBuffer::getSize() const {
    checkMarker();
    return m_length;
}

uint8_t StringBuffer::charAt(uint32_t index) const {
    checkMarker();
    return index < m_length ? static_cast<uint8_t>(m_str[index]) : 0;
}

uint8_t StringBuffer::lastChar() const {
    checkMarker();
    return m_length > 0 ? static_cast<uint8_t>(m_str[m_length - 1]) : 0;
}

uint32_t StringBuffer::getCapacity() const { return m_capacity; }
uint32_t StringBuffer::getGrowBy() const { return m_growBy; }
bool StringBuffer::isInline() const { return m_heap == nullptr; }

// ---------------------------------------------------------------- building and storage

char* StringBuffer::appendRoom(uint32_t count) {
    checkMarker();
    // Reserves without changing the length. The caller writes up to count bytes at the returned
    // address and then reports them through commitAppend; a growing call in between could move the
    // storage and leave the address dangling.
    if (!ensureRoom(count)) return nullptr;
    return m_str + m_length;
}

void StringBuffer::commitAppend(uint32_t count) {
    checkMarker();
    // Writing past the reserved room has already corrupted the heap: stop rather than go on.
    if (!hasRoom(count)) std::abort();
    setLength(m_length + count);
}

// Makes room for count more bytes and the closing NUL, replacing the storage when it is too small.
// Pointers into the contents are invalid after such a move. On failure the old storage, length and
// contents are untouched, which the callers build on when they restore or keep the old text.
bool StringBuffer::reserveExtra(uint32_t count) {
    checkMarker();
    uint64_t used = static_cast<uint64_t>(m_length) + count;
    // The comparison is strict because one byte must be left for the NUL: a block of 100 bytes
    // holds at most 99 counted bytes.
    if (m_heap == nullptr ? used < kInlineSize : used < m_capacity) return true;
    // Past the increment's cap, at least half the current length more, so that a text built
    // by appends costs time linear in its length.
    const uint32_t grow = m_growBy < m_length / 2 ? m_length / 2 : m_growBy;
    // For example, a full text of 3,000,000 bytes with an increment of 500,000 that needs 1 more
    // byte gets 3,000,001 + 1,500,000 + 1 = 4,500,002 bytes. The sum is formed in 64 bits so that
    // the limit check below sees the true size.
    uint64_t size = used + grow + 1;
    if (size > UINT32_MAX) return false;  // 32-bit sizes: fail rather than wrap
    uint8_t* block = allocBytes(static_cast<uint32_t>(size));
    if (block == nullptr) return false;
    std::memcpy(block, m_str, m_length + 1);
    char* fresh = reinterpret_cast<char*>(block);
    if (m_heap == nullptr) {
        // The first move out of the inline area keeps the increment.
        m_heap = fresh;
        m_str = fresh;
        m_capacity = static_cast<uint32_t>(size);
        return true;
    }
    // The old block is freed only now, after its bytes and the NUL have been copied out of it.
    freeBytes(m_heap);
    m_heap = fresh;
    m_str = fresh;
    m_capacity = static_cast<uint32_t>(size);
    // From the second block on, the increment follows half the new capacity, up to the cap: a
    // block of 100,000 bytes makes the next increment 50,000.
    if (m_growBy < kMaxGrowBy && m_growBy < m_capacity) {
        uint32_t half = m_capacity / 2;
        m_growBy = half < kMaxGrowBy ? half : kMaxGrowBy;
    }
    return true;
}

// Gives back unused memory where that is worthwhile. It reports no failure: when the smaller block
// cannot be allocated, the present one stays in use. The address of the text may change in either
// branch.
void StringBuffer::shrinkToFit() {
    checkMarker();
    if (m_heap == nullptr) return;
    if (m_length < kInlineSize) {
        std::memcpy(m_inline, m_heap, m_length + 1);
        freeBytes(m_heap);
        m_heap = nullptr;
        m_str = m_inline;
        m_capacity = 0;
        return;
    }
    // A new block is worth the copy only when more than 256 bytes can be saved. The sum is widened
    // first so that it cannot wrap for lengths near 4 GiB.
    if (static_cast<uint64_t>(m_length) + 256 < m_capacity) {
        uint8_t* block = allocBytes(m_length + 1);
        if (block == nullptr) return;
        std::memcpy(block, m_heap, m_length + 1);
        freeBytes(m_heap);
        m_heap = reinterpret_cast<char*>(block);
        m_str = m_heap;
        m_capacity = m_length + 1;
    }
}

bool StringBuffer::append(const char* text) {
    checkMarker();
    if (text == nullptr || *text == '\0') return true;
    size_t n = std::strlen(text);
    if (n > UINT32_MAX) return false;
    auto count = static_cast<uint32_t>(n);
    if (hasRoom(count)) [[likely]] {
        // A text inside these contents ends at or before their end, so it cannot overlap
        // the bytes written after them.
        std::memcpy(m_str + m_length, text, count);
        setLength(m_length + count);
        return true;
    }
    return appendRaw(text, count);
}

// Appends binary or text bytes and then drops NULs from the end of the contents, so data that
// carries its own terminator does not count it: adding "ab" and two NULs to "x" gives length 3.
// NULs followed by other bytes are kept. Null or an empty range succeeds and changes nothing.
bool StringBuffer::appendBytes(const void* bytes, uint32_t count) {
    checkMarker();
    if (bytes == nullptr || count == 0) return true;
    if (!appendRaw(bytes, count)) return false;
    uint32_t n = m_length;
    while (n > 0 && m_str[n - 1] == '\0') --n;
    m_length = n;  // the bytes beyond are already 0
    return true;
}

// A buffer may be appended to itself: pointer and length are read before the call, and appendRaw
// finds the source again if the storage moves.
bool StringBuffer::appendSb(const StringBuffer& other) {
    other.checkMarker();
    return appendBytes(other.m_str, other.m_length);
}

bool StringBuffer::appendData(const DataBuffer& data) { return appendBytes(data.getData(), data.getSize()); }

// Unlike appendBytes, this keeps a NUL and counts it, as does appendCharN, so either can put NULs
// at the end of the contents.
bool StringBuffer::appendChar(uint8_t c) {
    checkMarker();
    if (!ensureRoom(1)) return false;
    m_str[m_length] = static_cast<char>(c);
    setLength(m_length + 1);
    return true;
}

bool StringBuffer::appendCharN(uint8_t c, uint32_t count) {
    checkMarker();
    if (count == 0) return true;
    if (!ensureRoom(count)) return false;
    std::memset(m_str + m_length, c, count);
    setLength(m_length + count);
    return true;
}

bool StringBuffer::setString(const char* text) {
    checkMarker();
    if (text == nullptr || *text == '\0') {
        clear();
        return true;
    }
    // This case must come before clear, which writes a NUL at the first byte: a text starting
    // there would then read as empty.
    if (pointsInto(text)) {
        // A tail of our own contents: move it to the front; no allocation needed.
        size_t n = std::strlen(text);
        std::memmove(m_str, text, n);
        setLength(static_cast<uint32_t>(n));
        m_growBy = kInitialGrowBy;
        return true;
    }
    // Clear, then append; when the append cannot grow, the old contents come back (the
    // block was not touched apart from its first byte).
    char first = m_str[0];
    uint32_t oldLength = m_length, oldGrowBy = m_growBy;
    clear();
    if (append(text)) return true;
    m_str[0] = first;
    m_length = oldLength;
    m_growBy = oldGrowBy;
    return false;
}

// Takes the other buffer's counted length rather than stopping at a NUL, so embedded NULs are
// copied while those at the end are dropped. An existing block is reused when it is large enough,
// and a failed append restores the old text and increment as in setString.
bool StringBuffer::setSb(const StringBuffer& other) {
    checkMarker();
    other.checkMarker();
    if (&other == this) return true;
    char first = m_str[0];
    uint32_t oldLength = m_length, oldGrowBy = m_growBy;
    clear();
    if (appendBytes(other.m_str, other.m_length)) return true;
    m_str[0] = first;
    m_length = oldLength;
    m_growBy = oldGrowBy;
    return false;
}

void StringBuffer::takeSb(StringBuffer& other) {
    checkMarker();
    other.checkMarker();
    // Taking from itself must stop here, because clearAndFree would destroy the contents before
    // they could be taken.
    if (&other == this) return;
    clearAndFree();
    if (other.m_heap != nullptr) {
        m_heap = other.m_heap;
        m_str = m_heap;
        m_capacity = other.m_capacity;
    } else {
        std::memcpy(m_inline, other.m_inline, other.m_length + 1);
    }
    m_length = other.m_length;
    m_growBy = other.m_growBy;
    // The source must forget the block now, or both destructors would free it.
    other.resetToInline();
}

bool StringBuffer::takeData(DataBuffer& data) {
    checkMarker();
    // The old contents go first, so they are lost even when the copy further down fails; the
    // DataBuffer keeps its bytes in that case.
    clearAndFree();
    uint32_t size = data.getSize();
    if (size < 2) return true;
    uint8_t* bytes = data.getData();
    bool terminated = bytes[size - 1] == 0;
    // The block can be adopted without copying only if the DataBuffer owns it and its last counted
    // byte is the NUL that this class needs after the text. That NUL is then left out of the
    // length: 6 bytes holding "hello" and a NUL give length 5. The detach has to follow, so that
    // the block has one owner.
    if (!data.isBorrowed() && terminated && data.getCapacity() >= size) {
        m_heap = reinterpret_cast<char*>(bytes);
        m_str = m_heap;
        m_capacity = data.getCapacity();
        m_length = size - 1;
        data.detach();
        return true;
    }
    // Memory the DataBuffer does not own, or text without its NUL: copy it.
    if (!appendRaw(bytes, terminated ? size - 1 : size)) return false;
    data.clearAndFree();
    return true;
}

// Hands the text to the caller as a heap block that the caller must free, and leaves this buffer
// empty. Inline text is copied to a new block first, since the inline area is part of the object.
// If that copy cannot be allocated, null and length 0 are returned and the contents stay.
char* StringBuffer::releaseBuffer(uint32_t* outLength) {
    checkMarker();
    char* block = m_heap;
    if (block == nullptr) {
        uint8_t* copy = allocBytes(m_length + 1);
        if (copy == nullptr) {
            if (outLength != nullptr) *outLength = 0;
            return nullptr;
        }
        std::memcpy(copy, m_inline, m_length + 1);
        block = reinterpret_cast<char*>(copy);
    }
    if (outLength != nullptr) *outLength = m_length;
    resetToInline();
    return block;
}

// Keeps a heap block for reuse and resets only the length and the increment; clearAndFree also
// gives the block back.
void StringBuffer::clear() {
    checkMarker();
    setLength(0);
    m_growBy = kInitialGrowBy;
}

void StringBuffer::clearAndFree() {
    checkMarker();
    if (m_heap != nullptr) freeBytes(m_heap);
    resetToInline();
}

// ---------------------------------------------------------------- trimming and shortening

namespace {

// Trims bytes accepted by isTrim at both ends of the visible text (up to the first NUL),
// which becomes the contents. Returns the bytes trimmed.
template <typename IsTrim>
uint32_t trimEnds(char* s, uint32_t visible, uint32_t& newLength, IsTrim isTrim) {
    // The end is trimmed first, so a text made up wholly of trimmed bytes ends with both marks at
    // 0 and nothing to move. For "  ab " the marks become 2 and 4, "ab" moves to the front, and 3
    // is returned. Bytes behind an embedded NUL are dropped by the caller's setLength but are not
    // part of the returned count.
    uint32_t start = 0, end = visible;
    while (end > 0 && isTrim(static_cast<uint8_t>(s[end - 1]))) --end;
    while (start < end && isTrim(static_cast<uint8_t>(s[start]))) ++start;
    if (start > 0) std::memmove(s, s + start, end - start);
    newLength = end - start;
    return visible - newLength;
}

}  // namespace

uint32_t StringBuffer::trimSpaceTab() {
    checkMarker();
    uint32_t newLength = 0;
    uint32_t removed = trimEnds(m_str, visibleLength(), newLength, [](uint8_t c) { return c == ' ' || c == '\t'; });
    setLength(newLength);
    return removed;
}

uint32_t StringBuffer::trimWhitespace() {
    checkMarker();
    uint32_t newLength = 0;
    uint32_t removed = trimEnds(m_str, visibleLength(), newLength, [](uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    });
    setLength(newLength);
    return removed;
}

// Turns CR, LF and tab into spaces and keeps the first space of a run, working in place as the
// write index cannot pass the read index. "a", CR, LF, tab, "b" becomes "a b" and returns 2. Runs
// at either end shrink to one space rather than vanish.
uint32_t StringBuffer::collapseWhitespace() {
    checkMarker();
    uint32_t w = 0;
    bool lastSpace = false;
    for (uint32_t r = 0; r < m_length; ++r) {
        char c = m_str[r];
        if (c == '\r' || c == '\t' || c == '\n') c = ' ';
        if (c == ' ' && lastSpace) continue;
        lastSpace = c == ' ';
        m_str[w++] = c;
    }
    uint32_t removed = m_length - w;
    setLength(w);
    return removed;
}

bool StringBuffer::truncateAtChar(uint8_t c) {
    checkMarker();
    // Only the counted bytes are searched, so with c = 0 an embedded NUL is found but the closing
    // one is not.
    const void* p = std::memchr(m_str, c, m_length);
    if (p == nullptr) return false;
    setLength(static_cast<uint32_t>(static_cast<const char*>(p) - m_str));
    return true;
}

void StringBuffer::shorten(uint32_t count) {
    checkMarker();
    // A count larger than the length empties the text instead of wrapping below zero.
    setLength(count >= m_length ? 0 : m_length - count);
}

uint32_t StringBuffer::removeChar(uint8_t c) {
    checkMarker();
    uint32_t w = 0;
    for (uint32_t r = 0; r < m_length; ++r)
        if (static_cast<uint8_t>(m_str[r]) != c) m_str[w++] = m_str[r];
    uint32_t removed = m_length - w;
    setLength(w);
    return removed;
}

// ---------------------------------------------------------------- replacing

uint32_t StringBuffer::replaceChar(uint8_t from, uint8_t to) {
    checkMarker();
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        if (static_cast<uint8_t>(m_str[i]) == from) {
            m_str[i] = static_cast<char>(to);
            ++count;
        }
    }
    return count;
}

void StringBuffer::replaceCharUtf8(uint8_t from, uint8_t to) {
    checkMarker();
    bool ascii = is7bit(0);
    if (from < 0x80) {
        // An ASCII character appears in UTF-8 only as its own byte.
        if (std::memchr(m_str, from, m_length) == nullptr) return;
        // Here one byte replaces one byte, so neither length nor encoding changes. If either the
        // text or the new character goes beyond ASCII, the characters can differ in byte count and
        // the slower conversion below is needed.
        if (ascii && to < 0x80) {
            replaceChar(from, to);
            return;
        }
    } else if (ascii) {
        return;  // a non-ASCII character cannot occur in ASCII text
    }
    // Characters beyond ASCII are multi-byte in UTF-8: replace them as characters.
    XString text;
    if (!text.setFromUtf8(m_str)) return;
    text.replaceAnsiChar(from, to);
    const char* result = text.getUtf8();
    // Memory ran out on the way back to UTF-8: keep the contents rather than store nothing.
    if (!text.isUtf8Valid()) return;
    (void)setString(result);  // a failed set leaves the contents as they were
}

// Replaces spanLen bytes at pos, which the caller must have found inside the contents. The place
// is given as an offset because making room may move the storage. On failure the contents are as
// before.
bool StringBuffer::replaceSpan(size_t pos, size_t spanLen, const char* replacement) {
    size_t replLen = std::strlen(replacement);
    if (replLen > UINT32_MAX) return false;
    // The replacement may lie inside these contents; keep a private copy then.
    StringBuffer copy;
    if (pointsInto(replacement)) {
        if (!copy.appendRaw(replacement, static_cast<uint32_t>(replLen))) return false;
        replacement = copy.m_str;
    }
    if (replLen > spanLen) {
        if (!ensureRoom(static_cast<uint32_t>(replLen - spanLen))) return false;
    }
    // The tail has to move before the replacement is written, or a longer replacement would
    // overwrite it. Replacing "one" by "three" in "one two" gives a tail of 7 - 0 - 3 = 4 bytes,
    // moved from offset 3 to 5, and a new length of 0 + 5 + 4 = 9.
    size_t tail = m_length - pos - spanLen;
    std::memmove(m_str + pos + replLen, m_str + pos + spanLen, tail);
    std::memcpy(m_str + pos, replacement, replLen);
    setLength(static_cast<uint32_t>(pos + replLen + tail));
    return true;
}

bool StringBuffer::replaceFirst(const char* find, const char* replacement) {
    checkMarker();
    if (find == nullptr || *find == '\0') return false;
    uint32_t visible = visibleLength();
    size_t findLen = std::strlen(find);
    const char* hit = findBytes(m_str, visible, find, findLen, true);
    if (hit == nullptr) return false;
    // With a null replacement the call is a mere test: it reports that the text was found and
    // changes nothing. An empty replacement deletes the match.
    if (replacement == nullptr) return true;
    return replaceSpan(static_cast<size_t>(hit - m_str), findLen, replacement);
}

bool StringBuffer::replaceLast(const char* find, const char* replacement) {
    checkMarker();
    if (find == nullptr || *find == '\0') return false;
    uint32_t visible = visibleLength();
    size_t findLen = std::strlen(find);
    const char* last = nullptr;
    // Walks through the matches from the left and remembers the latest. Each search starts after
    // the previous match, so overlapping ones are not seen: for "aa" in "aaa" the match at offset
    // 0 is the one replaced.
    for (const char* hit = findBytes(m_str, visible, find, findLen, true); hit != nullptr;) {
        last = hit;
        size_t next = static_cast<size_t>(hit - m_str) + findLen;
        hit = findBytes(m_str + next, visible - next, find, findLen, true);
    }
    if (last == nullptr) return false;
    if (replacement == nullptr) return true;
    return replaceSpan(static_cast<size_t>(last - m_str), findLen, replacement);
}

// Counts the matches, builds the result in a second buffer, then takes it over, so a failure on
// the way leaves the contents as they were. It returns 0 for such a failure as well as for no
// match. Both arguments may point into the contents, which are only read until the final takeSb. A
// null replacement deletes the matches.
uint32_t StringBuffer::replaceAll(const char* find, const char* replacement) {
    checkMarker();
    if (find == nullptr || *find == '\0') return 0;
    uint32_t visible = visibleLength();
    size_t findLen = std::strlen(find);
    const char* hit = findBytes(m_str, visible, find, findLen, true);
    if (hit == nullptr) return 0;
    size_t replLen = replacement == nullptr ? 0 : std::strlen(replacement);
    if (replLen > UINT32_MAX) return 0;
    // Count the matches first so that the result is reserved once: growing it step by step
    // costs a fresh block (and fresh pages) per step on large texts.
    uint64_t resultLen = m_length;
    for (const char* h = hit; h != nullptr;) {
        // Subtracting first cannot go below zero, since the matches do not overlap and together
        // fit in the text. The total is 64 bits wide, so a result too large for the length field
        // is caught below.
        resultLen = resultLen - findLen + replLen;
        size_t next = static_cast<size_t>(h - m_str) + findLen;
        h = findBytes(m_str + next, visible - next, find, findLen, true);
    }
    if (resultLen >= UINT32_MAX) return 0;
    StringBuffer result;
    if (!result.reserveExtra(static_cast<uint32_t>(resultLen))) return 0;
    uint32_t count = 0;
    size_t pos = 0;
    while (hit != nullptr) {
        size_t at = static_cast<size_t>(hit - m_str);
        if (!result.appendRaw(m_str + pos, static_cast<uint32_t>(at - pos))) return 0;
        if (!result.appendRaw(replacement, static_cast<uint32_t>(replLen))) return 0;
        ++count;
        pos = at + findLen;
        hit = findBytes(m_str + pos, visible - pos, find, findLen, true);
    }
    // Copies up to m_length, not just the visible part, so that bytes behind an embedded NUL
    // survive the replacement.
    if (!result.appendRaw(m_str + pos, static_cast<uint32_t>(m_length - pos))) return 0;
    takeSb(result);
    return count;
}

uint32_t StringBuffer::replaceAllWithChar(const char* find, uint8_t c) {
    checkMarker();
    if (find == nullptr || *find == '\0') return 0;
    size_t findLen = std::strlen(find);
    if (findLen == 1) return replaceChar(static_cast<uint8_t>(find[0]), c);
    uint32_t visible = visibleLength();
    // In place: the write position never passes the read position, and searches only read
    // bytes not yet written.
    uint32_t count = 0;
    // r is where reading goes on and w where writing goes on. For CR LF to LF in "a", CR, LF, "b",
    // CR, LF, "c", the first match leaves w = 2 and r = 3, the second w = 4 and r = 6; the tail
    // "c" then makes the length 4 + (7 - 6) = 5.
    size_t r = 0, w = 0;
    for (;;) {
        const char* hit = findBytes(m_str + r, visible - r, find, findLen, true);
        if (hit == nullptr) break;
        size_t at = static_cast<size_t>(hit - m_str);
        std::memmove(m_str + w, m_str + r, at - r);
        w += at - r;
        m_str[w++] = static_cast<char>(c);
        r = at + findLen;
        ++count;
    }
    if (count == 0) return 0;
    std::memmove(m_str + w, m_str + r, m_length - r);
    setLength(static_cast<uint32_t>(w + (m_length - r)));
    return count;
}

uint32_t StringBuffer::replaceAllWithCp1252Char(const char* find, uint32_t code) {
    checkMarker();
    if (code < 0x80) return replaceAllWithChar(find, static_cast<uint8_t>(code));
    if (code >= 0x100) return 0;
    uint32_t u = cp1252ToUnicode(static_cast<uint8_t>(code));
    // Zeroed so that the encoded bytes are followed by a NUL, which replaceAll needs to measure
    // the text. Windows-1252 characters lie below U+10000 and take at most three bytes in UTF-8:
    // 0xE9 becomes C3 A9.
    char utf8[4] = {};
    utf8::encode(u, utf8);
    return replaceAll(find, utf8);
}

// Drops every CR and writes a CR LF pair for each LF, so existing pairs do not double and a lone
// CR disappears. The return value is the number of CRs and LFs seen, not of changes made.
uint32_t StringBuffer::toCrlf() {
    checkMarker();
    uint32_t crs = 0, lfs = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        if (m_str[i] == '\r') ++crs;
        else if (m_str[i] == '\n') ++lfs;
    }
    if (lfs == 0) return removeChar('\r');
    // Build the result apart, so that a failed allocation leaves the contents as they were.
    uint64_t newLength = static_cast<uint64_t>(m_length) - crs + lfs;
    if (newLength >= UINT32_MAX) return 0;  // 32-bit sizes: fail rather than wrap
    StringBuffer result;
    if (!result.reserveExtra(static_cast<uint32_t>(newLength))) return 0;
    char* out = result.m_str;
    uint32_t w = 0;
    for (uint32_t i = 0; i < m_length; ++i) {
        char c = m_str[i];
        if (c == '\r') continue;
        if (c == '\n') out[w++] = '\r';
        out[w++] = c;
    }
    result.setLength(w);
    takeSb(result);
    return crs + lfs;
}

// Only CR LF pairs change; a CR without an LF after it stays.
uint32_t StringBuffer::toLf() { return replaceAllWithChar("\r\n", '\n'); }

// ---------------------------------------------------------------- case

void StringBuffer::toLowerCase() {
    checkMarker();
    uint32_t visible = visibleLength();
    for (uint32_t i = 0; i < visible; ++i) {
        auto c = static_cast<uint8_t>(m_str[i]);
        if (c < 0x80) m_str[i] = static_cast<char>(asciiLower(c));
        else if (c >= 0xC0 && c <= 0xDF) m_str[i] = static_cast<char>(c + 0x20);
    }
}

// ---------------------------------------------------------------- tests

bool StringBuffer::containsChar(uint8_t c) const {
    checkMarker();
    // Without this test memchr could report an embedded NUL only by chance of the bound; a NUL is
    // defined as not contained.
    if (c == 0) return false;
    return std::memchr(m_str, c, visibleLength()) != nullptr;
}

bool StringBuffer::contains(const char* text) const {
    checkMarker();
    if (text == nullptr) return false;
    if (*text == '\0') return true;
    return findBytes(m_str, visibleLength(), text, std::strlen(text), true) != nullptr;
}

// An empty text gives false here, whereas the case-sensitive contains gives true for it.
bool StringBuffer::containsNoCase(const char* text) const {
    checkMarker();
    if (text == nullptr || *text == '\0') return false;
    return findBytes(m_str, visibleLength(), text, std::strlen(text), false) != nullptr;
}

bool StringBuffer::beginsWith(const char* text) const {
    checkMarker();
    if (text == nullptr) return false;
    size_t n = std::strlen(text);
    return n <= visibleLength() && sameBytes(m_str, text, n, true);
}

bool StringBuffer::beginsWithNoCase(const char* text) const {
    checkMarker();
    if (text == nullptr) return false;
    size_t n = std::strlen(text);
    return n <= visibleLength() && sameBytes(m_str, text, n, false);
}

// Compares against the end of the counted bytes, so with an embedded NUL it looks behind that NUL,
// unlike beginsWith. An empty text matches.
bool StringBuffer::endsWith(const char* text) const {
    checkMarker();
    if (text == nullptr) return false;
    size_t n = std::strlen(text);
    if (n > m_length) return false;
    return sameBytes(m_str + m_length - n, text, n, true);
}

// Null stands for the empty text. The comparison ends at the first NUL, so bytes behind an
// embedded one play no part.
bool StringBuffer::equals(const char* text) const {
    checkMarker();
    if (text == nullptr) return m_length == 0;
    return std::strcmp(m_str, text) == 0;
}

bool StringBuffer::equalsNoCase(const char* text) const {
    checkMarker();
    if (text == nullptr) return m_length == 0;
    size_t n = std::strlen(text);
    return n == visibleLength() && sameBytes(m_str, text, n, false);
}

bool StringBuffer::equalsNoCaseN(const char* text, uint32_t length) const {
    checkMarker();
    if (length != m_length) return false;
    if (text == nullptr) return m_length == 0;
    if (m_length == 0) return false;
    return equalsNoCase(text);
}

// Only '*' is special and stands for any run of bytes, also an empty one. The part before the
// first '*' must match at the start, the part after the last at the end, and those between are
// looked up from left to right. Taking the leftmost hit is enough, because it leaves the most text
// for the parts that follow, so no backtracking is needed.
bool StringBuffer::matchesWildcard(const char* pattern, bool caseSensitive) const {
    checkMarker();
    const char* text = m_str;
    size_t textLen = visibleLength();
    // An empty text matches null, an empty pattern, or one made of asterisks alone.
    if (textLen == 0) {
        if (pattern == nullptr) return true;
        while (*pattern == '*') ++pattern;
        return *pattern == '\0';
    }
    if (pattern == nullptr || *pattern == '\0') return false;
    const char* star = std::strchr(pattern, '*');
    if (star == nullptr) {
        size_t n = std::strlen(pattern);
        return n == textLen && sameBytes(text, pattern, n, caseSensitive);
    }
    size_t prefix = static_cast<size_t>(star - pattern);
    if (prefix > textLen || !sameBytes(text, pattern, prefix, caseSensitive)) return false;
    text += prefix;
    textLen -= prefix;
    pattern = star;
    for (;;) {
        while (*pattern == '*') ++pattern;
        if (*pattern == '\0') return true;
        star = std::strchr(pattern, '*');
        if (star == nullptr) {
            size_t n = std::strlen(pattern);
            // The length test keeps the last part from reusing bytes already matched: "a*a" does
            // not match "a", because nothing is left after the prefix.
            return n <= textLen && sameBytes(text + textLen - n, pattern, n, caseSensitive);
        }
        size_t segLen = static_cast<size_t>(star - pattern);
        const char* hit = findBytes(text, textLen, pattern, segLen, caseSensitive);
        if (hit == nullptr) return false;
        // For "ab*cd*ef" on "abxcdyyef", the prefix leaves "xcdyyef"; "cd" is found at 1, so 1 + 2
        // = 3 bytes are used up and "yyef" remains, which ends in "ef" and matches.
        size_t consumed = static_cast<size_t>(hit - text) + segLen;
        text += consumed;
        textLen -= consumed;
        pattern = star;
    }
}

bool StringBuffer::is7bit(uint32_t count) const {
    checkMarker();
    // A count of 0 means the whole text, and a count past the end is cut back to it. An empty text
    // therefore gives true.
    uint32_t n = (count == 0 || count > m_length) ? m_length : count;
    for (uint32_t i = 0; i < n; ++i)
        if (static_cast<uint8_t>(m_str[i]) & 0x80) return false;
    return true;
}

// ---------------------------------------------------------------- conversions and system text

bool StringBuffer::decodeHexTo(DataBuffer& out) const {
    checkMarker();
    const auto* s = reinterpret_cast<const uint8_t*>(m_str);
    // Remembered because full chunks are appended along the way: if a later append fails, the
    // output is cut back to this size.
    uint32_t startSize = out.getSize();
    uint8_t chunk[kHexChunk];
    uint32_t filled = 0;
    uint32_t i = 0;
    bool ok = true;
    auto emit = [&](uint8_t b) {
        chunk[filled++] = b;
        if (filled == kHexChunk) {
            // Once an append has failed, the flag keeps later chunks from being appended after the
            // gap.
            ok = ok && out.append(chunk, filled);
            filled = 0;
        }
    };
    // With an odd number of digits the first one stands alone as a low half, which leaves whole
    // pairs for the loop: "abc" gives 0x0A and 0xBC.
    if (m_length % 2 == 1) emit(static_cast<uint8_t>(hexValue(s[i++]) & 0xFF));
    for (; i < m_length; i += 2)
        emit(static_cast<uint8_t>((hexValue(s[i]) * 16 + hexValue(s[i + 1])) & 0xFF));
    if (filled > 0) ok = ok && out.append(chunk, filled);
    if (!ok && out.getSize() > startSize) out.shorten(out.getSize() - startSize);
    return ok;
}

bool StringBuffer::appendOsErrorText(int code) {
    checkMarker();
    uint8_t* work = allocBytes(kOsErrorWorkSize);
    if (work == nullptr) return false;
    std::memset(work, 0, kOsErrorWorkSize);
    // Stays as the text when the system gives an empty message or building the message throws, so
    // something is appended in those cases too.
    work[0] = 'x';
    try {
        std::string text = platform::systemErrorText(code);
        // Cuts the message to 1,023 bytes, which leaves the last byte of the work area for the
        // NUL.
        size_t n = text.size() < kOsErrorWorkSize - 1 ? text.size() : kOsErrorWorkSize - 1;
        if (n > 0) {
            std::memcpy(work, text.data(), n);
            work[n] = 0;
        }
    } catch (...) {
        // No message text available: the work buffer keeps its "x".
    }
    bool ok = append(reinterpret_cast<const char*>(work));
    freeBytes(work);
    // The trim covers the whole buffer, so besides the message's line end it removes spaces at the
    // start of text that was there before.
    if (ok) trimWhitespace();
    return ok;
}

bool StringBuffer::appendLastOsError() {
    // The number is read before anything else, because the allocation in appendOsErrorText may
    // itself change the system's last error.
    int code = platform::lastErrorNumber();
    return appendOsErrorText(code);
}

bool StringBuffer::appendUserName() {
    checkMarker();
    try {
        const std::string& name = platform::userName();
        size_t n = name.size() < kUserNameMax ? name.size() : kUserNameMax;
        return appendBytes(name.data(), static_cast<uint32_t>(n));
    } catch (...) {
        return false;
    }
}

bool StringBuffer::setComputerName() {
    checkMarker();
    // The old text is dropped before the name is looked up, so a failure leaves the buffer empty.
    clearAndFree();
    try {
        const std::string& name = platform::computerName();
        return appendBytes(name.data(), static_cast<uint32_t>(name.size()));
    } catch (...) {
        return false;
    }
}

namespace {

// Decimal digits of value, NUL-terminated; returns the digits written.
uint32_t writeDecimal(uint64_t value, char* out) {
    // Twenty digits are enough for the largest 64-bit value, 18446744073709551615. The digits come
    // out lowest first and are reversed into out, which needs one more byte for the NUL.
    char digits[20];
    uint32_t n = 0;
    // The test is at the end so that 0 still gives one digit, "0".
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (uint32_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
    return n;
}

}  // namespace

uint32_t StringBuffer::uintToDecimal(uint32_t value, char* out) { return writeDecimal(value, out); }

uint32_t StringBuffer::intToDecimal(int32_t value, char* out) {
    if (value >= 0) return writeDecimal(static_cast<uint32_t>(value), out);
    out[0] = '-';
    // Negating in unsigned arithmetic also works for the lowest value, which has no positive
    // int32_t form: -2147483648 gives 2147483648. That is 11 characters with the sign, so out
    // needs 12 bytes for it.
    return 1 + writeDecimal(0u - static_cast<uint32_t>(value), out + 1);
}

uint32_t StringBuffer::int64ToDecimal(int64_t value, char* out) {
    if (value >= 0) return writeDecimal(static_cast<uint64_t>(value), out);
    out[0] = '-';
    // The same unsigned negation in 64 bits. The lowest value takes 20 characters with its sign,
    // so 21 bytes of out are enough.
    return 1 + writeDecimal(uint64_t{0} - static_cast<uint64_t>(value), out + 1);
}

// ---------------------------------------------------------------- HTML text and word forms

bool StringBuffer::entityEncodeSimple() {
    checkMarker();
    return HtmlText::entityEncodeSimple(*this);
}

bool StringBuffer::entityDecode() {
    checkMarker();
    return HtmlText::entityDecode(*this);
}

bool StringBuffer::decodeEntitiesToCharset(DataBuffer& out, int codePage, LogBase& log) const {
    checkMarker();
    return HtmlText::decodeEntitiesToCharset(*this, out, codePage, log);
}

bool StringBuffer::stripHtml() {
    checkMarker();
    return HtmlText::stripHtml(*this);
}

bool StringBuffer::pluralize() {
    checkMarker();
    return WordForms::pluralize(*this);
}

bool StringBuffer::unpluralize() {
    checkMarker();
    return WordForms::unpluralize(*this);
}

}  // namespace quidlex
