#include "com/TextMembers.h"

#include <algorithm>
#include <cstring>

#include "charset/CharsetNames.h"
#include "charset/EncodingConvert.h"
#include "com/Bridge.h"
#include "com/XStringCom.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/Ascii.h"
#include "text/DataBuffer.h"
#include "text/ByteOrder.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {
namespace textmembers {

namespace {

constexpr int kUtf8 = 65001;

// The UTF-8 form of a string argument, held by the caller's holder.
const char* utf8Of(XStringCom& holder, const BStr& s) {
    setFromBstr(holder.get(), s);
    return holder.get().getUtf8();
}

// The length in UTF-16 units, the unit of every position these members take. (getNumChars
// reports the ANSI byte count while the ANSI form is current, which differs under a
// double-byte ANSI code page and would cut double-byte characters in the wrong place.)
int64_t unitCount(XString& text) {
    uint32_t units = 0;
    text.getUtf16WithCount(units);
    return units;
}

// A new string of the units [start, end) of the text's UTF-16 form, the range first clamped
// to the text. The units go through appendWideN, so a range that starts with a byte-order
// mark loses it and one that starts with a zero unit gives nothing.
BStr unitRange(XString& text, int64_t start, int64_t end) {
    uint32_t units = 0;
    const uint16_t* p = text.getUtf16WithCount(units);
    start = std::max<int64_t>(start, 0);
    end = std::min<int64_t>(end, units);
    if (!p || start >= end) return BStr::empty();
    XStringCom piece;
    // Memory running out shows in the allocation count checked around the member.
    (void)piece.get().appendWideN(p + start, static_cast<uint32_t>(end - start));
    return getBstr(piece.get());
}

int32_t signedByte(uint8_t b) { return static_cast<int32_t>(static_cast<int8_t>(b)); }

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decodes n bytes in code page cp and appends the text up to its first U+0000. One byte-order
// mark at their head is a mark (it may also set the byte order); bytes the code page does not
// map and ill-formed UTF-8 are dropped. The bytes go to UTF-16 first, so that nothing
// undecodable reaches a form of the text and every form holds the same text.
bool appendDecoded(XString& text, int cp, const uint8_t* p, uint32_t n) {
    constexpr int kUtf16Host = isLittleEndianHost() ? 1200 : 1201;
    DataBuffer wide;
    int effective = cp;
    const uint32_t mark = EncodingConvert::leadingByteOrderMark(cp, p, n, effective);
    if (effective == kUtf16Host) {
        // The engine copies a conversion to the same code page as it is, mark and all.
        if (!wide.append(p + mark, (n - mark) & ~1u)) return false;
    } else {
        LogNull log;
        EncodingConvert conv;
        // Lossy text is kept as converted; the verdict is not this result.
        (void)conv.EncConvert(cp, kUtf16Host, p, n, wide, log);
    }
    const uint32_t count = wide.getSize() / 2;
    const uint8_t* units = wide.getData();
    uint32_t kept = 0;
    for (uint16_t u = 1; kept < count; ++kept) {
        std::memcpy(&u, units + 2 * kept, 2);
        if (u == 0) break;
    }
    return text.appendUtf16Exact(reinterpret_cast<const uint16_t*>(units), kept);
}

// Decodes bytes that begin with a byte-order mark; false when they have none.
bool loadByBom(XString& text, const uint8_t* p, uint32_t n) {
    int cp = 0;
    if (EncodingConvert::detectByteOrderMark(p, n, cp) == 0) return false;
    appendDecoded(text, cp, p, n);
    return true;
}

}  // namespace

void append(XString& text, const BStr& s) {
    // The units exactly as they are: a leading U+FEFF or U+FFFE and zero units stay part of
    // the text.
    static_assert(sizeof(char16_t) == sizeof(uint16_t));
    // Memory running out shows in the allocation count checked around the member.
    (void)text.appendUtf16Exact(reinterpret_cast<const uint16_t*>(s.data()), s.length());
}

void prepend(XString& text, const BStr& s) {
    // The piece's units, then the text's, both exactly as they are, built apart and taken
    // over, so that a leading U+0000, U+FEFF or U+FFFE on either side stays where it was.
    uint32_t n = 0;
    const uint16_t* units = text.getUtf16WithCount(n);
    if (!text.isWideValid()) return;  // memory ran out
    XStringCom t;
    if (!setFromBstr(t.get(), s) || !t.get().appendUtf16Exact(units, n)) return;
    text.takeFrom(t.get());
}

void replaceFirst(XString& text, const BStr& substr, const BStr& replacement) {
    XStringCom f, r;
    const char* find = utf8Of(f, substr);
    // Memory running out shows in the allocation count checked around the member.
    (void)text.replaceFirstUtf8(find, utf8Of(r, replacement));
}

void replaceAll(XString& text, const BStr& substr, const BStr& replacement) {
    XStringCom f, r;
    const char* find = utf8Of(f, substr);
    text.replaceAllUtf8(find, utf8Of(r, replacement));
}

int32_t contains(XString& text, const BStr& substr) {
    XStringCom s;
    return text.containsUtf8(utf8Of(s, substr)) ? 1 : 0;
}

int32_t beginsWith(XString& text, const BStr& substr) {
    XStringCom s;
    return text.beginsWithUtf8(utf8Of(s, substr), false) ? 1 : 0;
}

int32_t endsWith(XString& text, const BStr& substr) {
    XStringCom s;
    return text.endsWithUtf8(utf8Of(s, substr)) ? 1 : 0;
}

int32_t matches(XString& text, const BStr& pattern, int32_t caseSensitive) {
    XStringCom s;
    return text.matchesUtf8(utf8Of(s, pattern), caseSensitive != 0) ? 1 : 0;
}

void chopAfter(XString& text, const BStr& findStr) {
    XStringCom f;
    const int64_t i = text.indexOfUtf8(utf8Of(f, findStr));
    if (i < 0) return;
    int64_t e = i + unitCount(f.get());
    if (e <= 0) {
        text.clearAndFree();
        return;
    }
    const int64_t len = unitCount(text);
    e = std::min(e, len);
    if (len != e) text.shortenChars(static_cast<int>(len - e));
}

void chopBefore(XString& text, const BStr& findStr) {
    XStringCom f;
    const int64_t i = text.indexOfUtf8(utf8Of(f, findStr));
    if (i <= 0) return;
    uint32_t units = 0;
    const uint16_t* p = text.getUtf16WithCount(units);
    const int64_t end = units;
    XStringCom rest;
    if (!p || i >= end || !rest.get().appendUtf16Exact(p + i, static_cast<uint32_t>(end - i))) return;
    text.takeFrom(rest.get());
}

void shorten(XString& text, int32_t numChars) {
    if (numChars > 0) text.shortenChars(numChars);
}

BStr left(XString& text, int32_t numChars) {
    if (numChars <= 0) return BStr::empty();
    const int64_t len = unitCount(text);
    XStringCom copy;
    if (!copy.get().copyFrom(text)) return BStr::empty();
    const int64_t n = std::min<int64_t>(numChars, len);
    if (len != n) copy.get().shortenChars(static_cast<int>(len - n));
    return getBstr(copy.get());
}

BStr right(XString& text, int32_t numChars) {
    if (numChars <= 0) return BStr::empty();
    const int64_t len = unitCount(text);
    const int64_t n = std::min<int64_t>(numChars, len);
    return unitRange(text, len - n, len);
}

BStr mid(XString& text, int32_t idx, int32_t numChars) {
    if (numChars <= 0) return BStr::empty();
    const int64_t len = unitCount(text);
    if (idx > len) return BStr::empty();
    // A negative idx starts the range before the text; only the part inside it is taken.
    const int64_t start = idx;
    const int64_t end = start + std::min<int64_t>(numChars, len - start);
    return unitRange(text, start, end);
}

int32_t strComp(XString& text, const BStr& other, int32_t caseSensitive) {
    XStringCom o;
    setFromBstr(o.get(), other);
    const uint8_t* a = reinterpret_cast<const uint8_t*>(text.getAnsi());
    const uint8_t* b = reinterpret_cast<const uint8_t*>(o.get().getAnsi());
    for (;; ++a, ++b) {
        uint8_t ca = *a, cb = *b;
        if (caseSensitive == 0) {
            ca = asciiLower(ca);
            cb = asciiLower(cb);
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

int32_t ansiCharAt(XString& text, int32_t index) { return signedByte(text.ansiCharAt(index)); }

int32_t lastAnsiChar(XString& text) {
    // The last byte of the ANSI form itself. Indexing it by the length in UTF-16 units would
    // pick a byte inside the text, or none, whenever the two counts differ (double-byte
    // characters, characters the code page lacks).
    text.getAnsi();
    return signedByte(text.ansiBuffer().lastChar());
}

void appendMultibyte(XString& text, const Variant& mbtext, const BStr& charset) {
    const uint64_t failuresBefore = allocFailureCount();
    DataBuffer bytes;
    variantToBytes(bytes, mbtext, nullptr);
    XStringCom name;
    StringBuffer cs;
    if (!cs.append(utf8Of(name, charset))) return;
    const int cp = CharsetNames::charsetToCodePage(cs);
    if (cp == 0) return;
    XStringCom piece;
    appendDecoded(piece.get(), cp, bytes.getData(), bytes.getSize());
    // The text changes only in this last step, which leaves it whole when it fails; an
    // allocation that failed on the way (the bytes, the charset name, the conversion) would
    // make the piece wrong, so nothing is appended then.
    if (allocFailureCount() != failuresBefore) return;
    (void)text.appendX(piece.get());  // memory running out shows in the allocation count checked around the member
}

bool emitMultibyte(XString& text, const BStr& charset, Variant* mbtext) {
    XStringCom name;
    StringBuffer cs;
    if (!cs.append(utf8Of(name, charset))) return false;
    const int cp = CharsetNames::charsetToCodePage(cs);
    DataBuffer out;
    if (cp != 0) {
        text.convertUtf8FormTo(cp, out);
        // Bytes that begin with what a decoder of this charset takes for a byte-order mark (a
        // text starting with U+FEFF, or U+FFFE in UTF-16 and UTF-32) get the charset's own mark
        // in front, so that decoding them gives the text back with its first character.
        int effective = 0;
        uint32_t markLen = 0;
        const uint8_t* mark = EncodingConvert::byteOrderMarkOf(cp, markLen);
        if (EncodingConvert::leadingByteOrderMark(cp, out.getData(), out.getSize(), effective) != 0) {
            DataBuffer marked;
            if (!marked.append(mark, markLen) || !marked.appendDb(out)) return false;
            out.takeDb(marked);
        }
    }
    return bytesToVariant(out, mbtext);
}

bool findXmlEncoding(const char* doc, StringBuffer& name) {
    if (!doc) return false;
    static const char kWord[] = "encoding";
    const size_t wordLen = sizeof(kWord) - 1;
    const char* p = doc;
    for (;; ++p) {
        if (*p == 0) return false;
        size_t k = 0;
        while (k < wordLen && p[k] && asciiLower(p[k]) == kWord[k]) ++k;
        if (k == wordLen) break;
    }
    p = std::strchr(p + wordLen, '=');
    if (!p) return false;
    ++p;
    while (isXmlSpace(*p)) ++p;
    if (*p == '"') ++p;
    if (*p == '\'') ++p;
    const char* v = p;
    while (*p && *p != '"' && *p != '\'') ++p;
    if (*p == 0 || p == v) return false;
    return name.appendBytes(v, static_cast<uint32_t>(p - v));
}

void loadXmlDoc(XString& text, const Variant& xmlDoc) {
    text.clearAndFree();
    DataBuffer bytes;
    bool wasString = false;
    variantToBytes(bytes, xmlDoc, &wasString);
    if (wasString) {
        if (!bytes.appendByte(0) || !bytes.appendByte(0)) return;
        // Memory running out shows in the allocation count checked around the member.
        (void)text.appendUtf16Le(bytes.getData());
        return;
    }
    if (loadByBom(text, bytes.getData(), bytes.getSize())) return;
    if (!bytes.appendByte(0)) return;
    const char* doc = reinterpret_cast<const char*>(bytes.getData());
    StringBuffer charset;
    if (!findXmlEncoding(doc, charset)) {
        (void)text.appendAnsi(doc);  // memory running out shows in the allocation count checked around the member
        return;
    }
    // A declared name of white space alone means UTF-8; an unknown name gives no text.
    charset.trimWhitespace();
    const int cp = charset.getSize() == 0 ? kUtf8 : CharsetNames::charsetToCodePage(charset);
    if (cp != 0) appendDecoded(text, cp, bytes.getData(), static_cast<uint32_t>(std::strlen(doc)));
}

}  // namespace textmembers
}  // namespace quidlex
