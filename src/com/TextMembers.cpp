#include "com/TextMembers.h"

#include <algorithm>
#include <cstring>

#include "charset/EncodingConvert.h"
#include "com/Bridge.h"
#include "com/XStringCom.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/Ascii.h"
#include "text/DataBuffer.h"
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
    piece.get().appendWideN(p + start, static_cast<uint32_t>(end - start));
    return getBstr(piece.get());
}

int32_t signedByte(uint8_t b) { return static_cast<int32_t>(static_cast<int8_t>(b)); }

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decodes bytes that begin with a byte-order mark; false when they have none.
bool loadByBom(XString& text, const uint8_t* p, uint32_t n) {
    int cp = 0;
    if (EncodingConvert::detectByteOrderMark(p, n, cp) == 0) return false;
    if (cp == kUtf8) {
        text.appendUtf8N(reinterpret_cast<const char*>(p), n);
        return true;
    }
    DataBuffer utf8;
    LogNull log;
    EncodingConvert conv;
    conv.EncConvert(cp, kUtf8, p, n, utf8, log);
    if (utf8.getSize()) text.appendUtf8N(reinterpret_cast<const char*>(utf8.getData()), utf8.getSize());
    return true;
}

}  // namespace

void append(XString& text, const BStr& s) {
    // The same as setFromBstr into a temporary and appendX of it: a temporary set from UTF-16
    // has only its wide form current, so appendX hands exactly these units to appendUtf16N
    // (and an empty one appends nothing). Going there directly saves the temporary.
    static_assert(sizeof(char16_t) == sizeof(uint16_t));
    text.appendUtf16N(reinterpret_cast<const uint16_t*>(s.data()), s.length());
}

void prepend(XString& text, const BStr& s) {
    XStringCom t;
    setFromBstr(t.get(), s);
    t.get().appendX(text);
    text.clearAndFree();
    text.appendX(t.get());
}

void replaceFirst(XString& text, const BStr& substr, const BStr& replacement) {
    XStringCom f, r;
    const char* find = utf8Of(f, substr);
    text.replaceFirstUtf8(find, utf8Of(r, replacement));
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
    if (p && i < end) rest.get().appendWideN(p + i, static_cast<uint32_t>(end - i));
    text.clearAndFree();
    text.appendX(rest.get());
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
    const char* cs = utf8Of(name, charset);
    DataBuffer scratch;
    LogNull log;
    EncodingConvert conv;
    conv.convertFromCharset(cs, kUtf8, bytes.getData(), bytes.getSize(), scratch, log);
    if (!scratch.appendByte(0)) return;
    XStringCom piece;
    piece.get().setFromUtf8(reinterpret_cast<const char*>(scratch.getData()));
    // The text changes only in this last step, which leaves it whole when it fails; an
    // allocation that failed on the way (the bytes, the charset name, the conversion) would
    // make the piece wrong, so nothing is appended then.
    if (allocFailureCount() != failuresBefore) return;
    text.appendX(piece.get());
}

bool emitMultibyte(XString& text, const BStr& charset, Variant* mbtext) {
    // Bytes and size from the one buffer: when the UTF-8 form cannot be built, both say empty.
    const StringBuffer& form = text.getUtf8Sb();
    const char* utf8 = form.getString();
    const uint32_t n = form.getSize();
    XStringCom name;
    const char* cs = utf8Of(name, charset);
    DataBuffer out;
    LogNull log;
    EncodingConvert conv;
    conv.convertToCharset(kUtf8, cs, reinterpret_cast<const uint8_t*>(utf8), n, out, log);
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
        text.appendUtf16Le(bytes.getData());
        return;
    }
    if (loadByBom(text, bytes.getData(), bytes.getSize())) return;
    if (!bytes.appendByte(0)) return;
    const char* doc = reinterpret_cast<const char*>(bytes.getData());
    StringBuffer charset;
    if (findXmlEncoding(doc, charset)) text.appendFromCharset(doc, charset.getString());
    else text.appendAnsi(doc);
}

}  // namespace textmembers
}  // namespace quidlex
