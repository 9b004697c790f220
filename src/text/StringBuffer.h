// The library's growable 8-bit string: a length-counted, always NUL-terminated run of bytes
// holding ANSI text, UTF-8 text or raw bytes. Up to 81 content bytes live in an inline area
// inside the object; longer contents live in an owned heap block (from allocBytes).
//
// Sizes are 32-bit. Every growing operation returns false when memory runs out or when the
// result would pass 4 GiB, and then leaves the buffer exactly as it was. Operations check the
// integrity marker on entry; a destroyed or overwritten object stops the process.
//
// Operations built on NUL-terminated handling (searches, comparisons, replaces of substrings,
// trimSpaceTab, trimWhitespace, toLowerCase) see the text up to its first NUL; replaceChar,
// removeChar, truncateAtChar, collapseWhitespace, is7bit and decodeHexTo see all bytes.
// Letter-dependent operations fold ASCII letters only and do not depend on any locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/QuidlexObject.h"

namespace quidlex {

class DataBuffer;
class LogBase;

class StringBuffer : public QuidlexObject {
public:
    static constexpr uint32_t kInlineSize = 82;     // 81 content bytes + terminator
    static constexpr uint32_t kInitialGrowBy = 202;

    StringBuffer();
    // Empty, then append(text); text may be null. A failed allocation leaves it empty.
    explicit StringBuffer(const char* text);
    ~StringBuffer() override;

    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;
    // Moving takes the other's contents (as takeSb); the other is left empty and inline.
    StringBuffer(StringBuffer&& other) noexcept;
    StringBuffer& operator=(StringBuffer&& other) noexcept;

    // A new heap object holding exactly the text (a heap block, where needed, is exactly
    // length + 1 bytes); null when memory runs out. Delete it with delete.
    static StringBuffer* createFromString(const char* text);

    // ---- access ----
    const char* getString() const;  // never null
    uint32_t getSize() const;
    uint8_t charAt(uint32_t index) const;  // 0 when index >= length
    uint8_t lastChar() const;              // 0 when empty
    uint32_t getCapacity() const;          // heap block size; 0 while inline
    uint32_t getGrowBy() const;            // the increment of the next reallocation
    bool isInline() const;

    // ---- building and storage ----
    // Null or empty text: true, nothing changes.
    [[nodiscard]] bool append(const char* text);
    // Null or count 0: true. Appends count bytes, then drops every NUL byte at the end of
    // the contents.
    [[nodiscard]] bool appendBytes(const void* bytes, uint32_t count);
    [[nodiscard]] bool appendSb(const StringBuffer& other);
    [[nodiscard]] bool appendData(const DataBuffer& data);
    [[nodiscard]] bool appendChar(uint8_t c);  // 0 included
    [[nodiscard]] bool appendCharN(uint8_t c, uint32_t count);
    // Replaces the contents with the text (which may lie inside this buffer). Both reset
    // the growth increment; when the new contents cannot get room, the old ones stay.
    [[nodiscard]] bool setString(const char* text);
    [[nodiscard]] bool setSb(const StringBuffer& other);
    // clearAndFree, then takes over the other's contents, block and growth increment; the
    // other is left empty and inline.
    void takeSb(StringBuffer& other);
    // clearAndFree; then, when the DataBuffer holds at least 2 bytes (text followed by one
    // NUL), adopts its block and detaches the DataBuffer. A borrowed block, or one without
    // the closing NUL, is copied instead (then the DataBuffer is emptied); false only when
    // that copy runs out of memory (the DataBuffer then keeps its bytes).
    [[nodiscard]] bool takeData(DataBuffer& data);
    // Hands the heap block (or, for inline contents, a new copy of length + 1 bytes) to the
    // caller, who frees it with freeBytes; the length goes to *outLength when given. The
    // buffer is left empty and inline. Null (buffer unchanged) when the copy fails.
    char* releaseBuffer(uint32_t* outLength);
    void clear();         // length 0, keeps the block, increment back to 202
    void clearAndFree();  // frees the block, back to inline
    [[nodiscard]] bool reserveExtra(uint32_t count);
    // Room for count bytes straight after the contents, for a caller that writes its output
    // in place: null when memory ran out or the size would pass 4 GiB (the buffer is then as
    // it was). The contents change only when commitAppend(n) adds the first n bytes written
    // there (n at most the count reserved; no NUL dropping) and terminates them.
    [[nodiscard]] char* appendRoom(uint32_t count);
    void commitAppend(uint32_t count);
    void shrinkToFit();

    // ---- trimming and shortening (results: bytes removed) ----
    // The two trims work on the text before the first NUL, which becomes the contents.
    uint32_t trimSpaceTab();
    uint32_t trimWhitespace();
    uint32_t collapseWhitespace();
    bool truncateAtChar(uint8_t c);  // false, unchanged, when c is absent
    void shorten(uint32_t count);
    uint32_t removeChar(uint8_t c);

    // ---- replacing (byte-exact; results: replacements made) ----
    uint32_t replaceChar(uint8_t from, uint8_t to);
    // from and to are characters of the process ANSI code page; the contents are UTF-8.
    // ASCII pairs are replaced byte for byte; otherwise the contents are replaced character
    // by character through XString (a leading byte-order mark is dropped).
    void replaceCharUtf8(uint8_t from, uint8_t to);
    // False when find is null, empty or absent; a null replacement changes nothing (true),
    // an empty one removes the match. replaceLast takes the last of the non-overlapping
    // matches found from the start.
    [[nodiscard]] bool replaceFirst(const char* find, const char* replacement);
    [[nodiscard]] bool replaceLast(const char* find, const char* replacement);
    // Non-overlapping, left to right; the replacement (null = empty) is never searched.
    // Builds the result in a second buffer and moves it in. 0 also when memory runs out.
    uint32_t replaceAll(const char* find, const char* replacement);
    uint32_t replaceAllWithChar(const char* find, uint8_t c);
    // code < 0x80: that byte; 0x80-0xFF: the UTF-8 form of the Windows-1252 character
    // (undefined codes stand for the C1 control of that value); 0x100 or more: nothing.
    uint32_t replaceAllWithCp1252Char(const char* find, uint32_t code);
    // Every CR removed, then every LF becomes CR LF; result: CRs removed + LFs replaced.
    uint32_t toCrlf();
    uint32_t toLf();  // every CR LF becomes LF

    // ---- HTML text and word forms (HtmlText, WordForms) ----
    // Each returns false, the buffer unchanged, when memory runs out.
    [[nodiscard]] bool entityEncodeSimple();  // & < > " as entities
    [[nodiscard]] bool entityDecode();        // named and numeric character references decoded once
    // The text in the code page, numeric references decoded; out is emptied first.
    [[nodiscard]] bool decodeEntitiesToCharset(DataBuffer& out, int codePage, LogBase& log) const;
    [[nodiscard]] bool stripHtml();    // tags removed
    [[nodiscard]] bool pluralize();    // English plural of the last word
    [[nodiscard]] bool unpluralize();  // English singular of the last word

    // ---- case ----
    // A-Z to a-z; bytes 0xC0-0xDF gain 0x20 (0xD7 and 0xDF included); others unchanged.
    void toLowerCase();

    // ---- tests ----
    bool containsChar(uint8_t c) const;
    bool contains(const char* text) const;
    bool containsNoCase(const char* text) const;
    bool beginsWith(const char* text) const;
    bool beginsWithNoCase(const char* text) const;
    bool endsWith(const char* text) const;
    bool equals(const char* text) const;
    bool equalsNoCase(const char* text) const;
    bool equalsNoCaseN(const char* text, uint32_t length) const;
    // '*' stands for any run of bytes (the empty run included); no other byte is special.
    bool matchesWildcard(const char* pattern, bool caseSensitive) const;
    bool is7bit(uint32_t count) const;  // count 0 = all bytes

    // ---- conversions and system text ----
    // Appends the bytes of the hexadecimal text (all bytes, none rejected; an odd count
    // puts the first digit alone in the first byte) to out; false, with out's bytes as
    // they were, when out could not grow.
    [[nodiscard]] bool decodeHexTo(DataBuffer& out) const;
    // Appends the system's message text of an error code, then trims white space at both
    // ends of the whole contents. False when memory runs out.
    [[nodiscard]] bool appendOsErrorText(int code);
    [[nodiscard]] bool appendLastOsError();
    [[nodiscard]] bool appendUserName();
    // Replaces the contents with the computer's name as UTF-8.
    [[nodiscard]] bool setComputerName();

    // Decimal forms, NUL-terminated; results: characters written (without the NUL).
    // out holds at least 12 bytes for the 32-bit forms and 21 for the 64-bit form.
    static uint32_t intToDecimal(int32_t value, char* out);
    static uint32_t uintToDecimal(uint32_t value, char* out);
    static uint32_t int64ToDecimal(int64_t value, char* out);

private:
    // Inline so that the hot paths pay no call for them.
    void checkMarker() const {
        if (m_marker != 0xAA) [[unlikely]] std::abort();
    }
    bool hasRoom(uint32_t count) const {
        uint64_t need = static_cast<uint64_t>(m_length) + count + 1;
        return need <= (m_heap == nullptr ? kInlineSize : m_capacity);
    }
    bool ensureRoom(uint32_t count);
    void setLength(uint32_t length);
    void resetToInline();
    bool pointsInto(const void* p) const;
    // Appends n bytes (which may lie inside this buffer) and terminates; no NUL dropping.
    bool appendRaw(const void* p, uint32_t n);
    // Replaces the spanLen bytes at pos by the replacement (which may lie inside this
    // buffer); false, unchanged, when memory runs out.
    bool replaceSpan(size_t pos, size_t spanLen, const char* replacement);
    uint32_t visibleLength() const;  // bytes before the first NUL

    uint8_t m_marker;
    char* m_str;
    char m_inline[kInlineSize];
    char* m_heap;
    uint32_t m_capacity;
    uint32_t m_length;
    uint32_t m_growBy;
};

}  // namespace quidlex
