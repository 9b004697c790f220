// The library's text string. It keeps one text in up to three forms at once: bytes in the
// process ANSI code page, UTF-8, and a wide form (UTF-16, or UTF-32 on request) in host byte
// order followed by one zero unit. Each form has a flag that says whether it is current.
// Setters write one form and make it alone current; getters produce the form asked for from
// another current form through EncodingConvert and cache it; operations that change the text
// work on one form and leave it alone current.
//
// Invariants: at least one form is current; a current form holds the whole text; a current
// wide form ends with its terminator (size 2 x units + 2, or 4 x units + 4). So every member
// sees the same text whichever forms are cached:
//  - the ANSI and UTF-8 forms are NUL-terminated text: made from a wide text that holds
//    U+0000, they hold it up to its first U+0000 and are not current (made afresh when asked
//    for); operations on them see the text up to there;
//  - a U+FEFF or U+FFFE that begins the text is a character in every form (EF BB BF at the
//    head of the UTF-8 form included): only the setters and appenders that decode bytes a
//    caller supplied take a leading mark for a mark.
//
// The ANSI code page is read from the platform layer at every conversion. Conversions never
// fail outward: whatever the engine produced is stored, and the only trace of a lossy
// conversion is that the ANSI form is not marked current.
//
// Null text arguments are accepted everywhere and act like empty text. Pointers returned by
// the getters point into the object and stay valid until the next operation on it.
// Running out of memory (or a size that would pass 4 GiB) makes a growing operation return
// false; the object then still satisfies the invariants. A form whose conversion ran out of
// memory part-way is not kept, so no getter cuts the text short: the form stays not current
// and the getter returns an empty text.
//
// Not safe for use by two threads at once: getters change the object (they cache forms).
#pragma once

#include <cstdint>

#include "text/DataBuffer.h"
#include "text/QuidlexObject.h"
#include "text/StringBuffer.h"

namespace quidlex {

class XString : public QuidlexObject {
public:
    XString();
    ~XString() override;

    XString(const XString&) = delete;
    XString& operator=(const XString&) = delete;

    // ---- construction and copying ----
    // Empty: ANSI and UTF-8 forms current and empty, wide form empty and not current, wide
    // encoding UTF-16. clear keeps the buffers' storage, clearAndFree releases it.
    void clear();
    void clearAndFree();
    // This becomes a copy of other (flags and all three buffers). Copying from itself does
    // nothing. False (and this cleared) when memory runs out.
    [[nodiscard]] bool copyFrom(const XString& other);
    // This takes over other's forms and flags without copying (nothing is allocated, so it
    // cannot fail); other is left empty. Taking from itself does nothing.
    void takeFrom(XString& other) noexcept;

    // ---- setters (replace the text) ----
    // Null or empty: clear. Else the ANSI form becomes the text and alone is current.
    [[nodiscard]] bool setFromAnsi(const char* text);
    // Null or empty: clear. Else one leading EF BB BF is skipped and the UTF-8 form becomes
    // the rest and alone is current.
    [[nodiscard]] bool setFromUtf8(const char* text);
    // The UTF-8 form takes over sb's contents without copying (one leading EF BB BF removed);
    // sb is left empty.
    [[nodiscard]] bool takeUtf8Sb(StringBuffer& sb);
    // The ANSI form takes over sb's contents without copying and alone is current (an empty sb
    // clears the text); sb is left empty. Never allocates.
    void takeAnsiSb(StringBuffer& sb);
    // clear, then appendUtf16 / appendUtf32.
    [[nodiscard]] bool setFromUtf16(const uint16_t* text);
    [[nodiscard]] bool setFromUtf32(const uint32_t* text);
    [[nodiscard]] bool setFromWide(const uint16_t* text) { return setFromUtf16(text); }
    // clearAndFree; then, when count > 0, the wide form becomes exactly count units followed
    // by one zero unit, current and UTF-16; nothing is removed (a leading U+FEFF and embedded
    // zero units stay). This is what the automation bridge stores.
    [[nodiscard]] bool setFromUtf16Exact(const uint16_t* units, uint32_t count);

    // ---- appenders (add at the end) ----
    // ANSI text: kept in the ANSI form when that is current, else converted to UTF-8.
    [[nodiscard]] bool appendAnsi(const char* text);
    // Exactly count bytes (null, count 0 or a first byte 0: nothing); trailing zero bytes
    // of the appended bytes are dropped.
    [[nodiscard]] bool appendAnsiN(const char* bytes, uint32_t count);
    // UTF-8 text; one leading EF BB BF skipped. The UTF-8 form becomes alone current, also
    // for an empty text (null changes nothing).
    [[nodiscard]] bool appendUtf8(const char* text);
    // count bytes of UTF-8; when count >= 3 and they begin with EF BB BF those are skipped.
    [[nodiscard]] bool appendUtf8N(const char* bytes, uint32_t count);
    // UTF-16 units (zero-terminated, or exactly count units with zero units included). A
    // first unit FEFF or FFFE is skipped; when the first unit left is zero nothing happens.
    // The UTF-16 form becomes alone current.
    [[nodiscard]] bool appendUtf16(const uint16_t* text);
    [[nodiscard]] bool appendUtf16N(const uint16_t* units, uint32_t count);
    // The same with 32-bit units and the marks 0000FEFF / FFFE0000; the UTF-32 form becomes
    // alone current. Counts whose byte size would pass 4 GiB fail (false, nothing changed).
    [[nodiscard]] bool appendUtf32(const uint32_t* text);
    [[nodiscard]] bool appendUtf32N(const uint32_t* units, uint32_t count);
    // Exactly count UTF-16 units, nothing skipped: a leading U+FEFF or U+FFFE and zero units
    // stay part of the text. The UTF-16 form becomes alone current.
    [[nodiscard]] bool appendUtf16Exact(const uint16_t* units, uint32_t count);
    [[nodiscard]] bool appendWide(const uint16_t* text) { return appendUtf16(text); }
    [[nodiscard]] bool appendWideN(const uint16_t* units, uint32_t count) { return appendUtf16N(units, count); }
    // Zero-terminated UTF-16 in little-endian byte order (no alignment required).
    [[nodiscard]] bool appendUtf16Le(const uint8_t* bytes);
    // Text in the named charset (null or blank name: "utf-8"; "ansi": the ANSI code page).
    // An unknown name appends nothing and gives false.
    [[nodiscard]] bool appendFromCharset(const char* text, const char* charset);
    // Appends other's text exactly as it holds it (a leading U+FEFF or U+FFFE and zero units
    // stay), in the form other holds it in: its wide form to the wide form, its UTF-8 bytes to
    // the UTF-8 form (bytes that are not UTF-8 kept), its ANSI bytes as appendAnsiN does. The
    // result is the same whichever forms this string has cached. other may be this string.
    [[nodiscard]] bool appendX(const XString& other);

    // ---- getters ----
    const char* getAnsi();
    const char* getUtf8();
    const uint16_t* getUtf16();
    const uint32_t* getUtf32();
    const uint16_t* getWide() { return getUtf16(); }
    // The UTF-16 form and its unit count without the terminator (embedded zeros included).
    const uint16_t* getUtf16WithCount(uint32_t& numUnits);
    // The UTF-8 form (the text up to its first U+0000) converted to code page toCp and
    // appended to out, a leading U+FEFF kept as a character. False when characters were lost
    // or memory ran out.
    bool convertUtf8FormTo(int toCp, DataBuffer& out);
    // True when the ANSI form is current after getAnsi (every character converted).
    [[nodiscard]] bool ensureAnsi();
    // The UTF-8 bytes and their size from one call. (getUtf8 and getSizeUtf8 each produce the
    // form when it is not current: when memory runs out in one and not in the other, the
    // pointer and the size belong to different texts. Take both from here.)
    const StringBuffer& getUtf8Sb();
    // getUtf8; then the wide and ANSI forms are released; the caller may change the
    // returned buffer in place (a leading EF BB BF in it is the character U+FEFF).
    StringBuffer& getUtf8SbForWriting();
    // The length: the ANSI byte count while the ANSI form is current, else UTF-16 units.
    int getNumChars();
    uint32_t getSizeAnsi();
    uint32_t getSizeUtf8();

    // ---- state (for inspection) ----
    bool isWideValid() const { return m_wideValid; }
    bool isAnsiValid() const { return m_ansiValid; }
    bool isUtf8Valid() const { return m_utf8Valid; }
    bool isWideUtf16() const { return m_wideIsUtf16; }
    const DataBuffer& wideBuffer() const { return m_wide; }
    const StringBuffer& ansiBuffer() const { return m_ansi; }
    const StringBuffer& utf8Buffer() const { return m_utf8; }

    // ---- whitespace and line endings ----
    // Run on the ANSI form when it is current and UTF-8 is not, else on the UTF-8 form.
    // Result: non-zero when the text changed (bytes removed, or for trimInside at least 1
    // when a CR, TAB or LF became a space); then the form used is alone current. 0: nothing
    // changed and the flags stay as they were.
    uint32_t trim();        // spaces and tabs at both ends
    uint32_t trim2();       // spaces, tabs, CR and LF at both ends
    uint32_t trimInside();  // CR, TAB, LF -> space, then runs of spaces -> one space
    uint32_t toCrlf();      // every CR removed, then every LF -> CR LF
    uint32_t toLf();        // every CR LF -> LF

    // ---- replacing (UTF-8 form, byte-exact, case-sensitive) ----
    // Empty or null find: no change (false / 0). Null replacement deletes.
    [[nodiscard]] bool replaceFirstUtf8(const char* find, const char* replacement);
    uint32_t replaceAllUtf8(const char* find, const char* replacement);
    [[nodiscard]] bool replaceLastUtf8(const char* find, const char* replacement);

    // ---- tests (one leading EF BB BF of the argument is skipped) ----
    bool containsUtf8(const char* text);                      // empty text: true; null: false
    bool beginsWithUtf8(const char* text, bool noCase);       // empty text: true; null: false
    bool endsWithUtf8(const char* text);                      // empty text: true; null: false
    bool matchesUtf8(const char* pattern, bool caseSensitive);  // '*' wildcard only
    // Position of the first occurrence in UTF-16 units; -1 when absent or null; 0 for an
    // empty text.
    int indexOfUtf8(const char* text);
    // Equality with case folded, character by character: ASCII letters A-Z, and other
    // well-formed UTF-8 sequences (four-byte ones included) by their code points lower-cased
    // through the UTF-16 lower-case table; stray bytes compare as bytes. An ASCII byte never
    // equals a non-ASCII one. Null: false.
    bool equalsUtf8NoCase(const char* text);
    bool equalsAnsiNoCase(const char* text);  // ASCII letters folded; false if not ANSI
    bool containsAnsiNoCase(const char* text);  // empty or null text: false
    bool containsUtf8NoCase(const char* text);  // the text converted to ANSI first

    // ---- cutting (UTF-16 form) ----
    // Removes the last n units; n >= the unit count empties the text; n <= 0 changes
    // nothing.
    void shortenChars(int n);

    // ---- single ANSI characters ----
    // The byte at index of the ANSI form; 0 for a negative index or one at or past the end.
    uint8_t ansiCharAt(int index);
    // The character whose ANSI code is the low byte of code (on the ANSI form when current and
    // its bytes are characters, else the matching UTF-16 unit in the UTF-16 form). A low byte
    // of 0, or one that is no character of the ANSI code page on its own, changes nothing.
    void removeAnsiChar(int code);
    void replaceAnsiChar(int code1, int code2);

private:
    bool produceUtf16();
    bool produceUtf32();
    bool produceAnsi();
    bool produceUtf8();
    // The current wide form converted to the other wide encoding (UTF-32 <-> UTF-16); the
    // output replaces the wide buffer.
    bool reencodeWide(bool toUtf16);
    // The common path of the wide appenders: count units of unitSize bytes (2 or 4), a
    // leading mark skipped and nothing appended when the first unit left is zero.
    bool appendWideUnits(const uint8_t* bytes, uint32_t count, uint32_t unitSize);
    // The units exactly as they are.
    bool appendWideExact(const uint8_t* bytes, uint32_t count, uint32_t unitSize);
    // UTF-8 bytes exactly as they are (a leading EF BB BF included).
    bool appendUtf8Exact(const char* bytes, uint32_t count);
    // True when the current wide form holds a zero unit (a text the 8-bit forms cannot hold).
    bool wideHoldsZero() const;
    // Whitespace operations: picks the form, runs op, fixes the flags.
    template <typename Op>
    uint32_t runOnAnsiOrUtf8(Op op);
    // Replace operations: produce UTF-8, copy arguments inside it, run op, fix the flags.
    template <typename Op>
    uint32_t replaceOnUtf8(const char* find, const char* replacement, Op op);
    // clear, then the zero-terminated wide text (which may lie in the wide buffer).
    bool setFromWideText(const uint8_t* text, uint32_t unitSize);
    // Whether single bytes of the ANSI form are whole characters (see removeAnsiChar).
    bool ansiBytesAreCharacters();
    void setEmptyFlags();  // ANSI and UTF-8 current, wide not current and UTF-16
    void utf8AloneCurrent();
    // The ANSI form alone current: the UTF-8 form emptied, the wide form released.
    void ansiAloneCurrent();

    bool m_wideValid;
    bool m_ansiValid;
    bool m_utf8Valid;
    bool m_wideIsUtf16;
    DataBuffer m_wide;
    StringBuffer m_ansi;
    StringBuffer m_utf8;
};

}  // namespace quidlex
