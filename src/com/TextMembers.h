// The text operations behind the members that the String object and the String-functions
// object share. Each works on the XString it is given: the String object passes m_text, the
// String-functions object a temporary made from inStr. Keeping one implementation makes the two
// objects agree by construction.
//
// Bounds (see CQxString.h): counts and positions are clamped to the text; nothing reads or
// writes outside it, and index arithmetic is done in 64 bits.
#pragma once

#include <cstdint>

#include "com/BStr.h"
#include "com/Variant.h"

namespace quidlex {

class XString;
class StringBuffer;

namespace textmembers {

// The units of s after / before the text, exactly as they are (a leading U+0000, U+FEFF or
// U+FFFE stays part of the text).
void append(XString& text, const BStr& s);
void prepend(XString& text, const BStr& s);

void replaceFirst(XString& text, const BStr& substr, const BStr& replacement);
void replaceAll(XString& text, const BStr& substr, const BStr& replacement);

int32_t contains(XString& text, const BStr& substr);
int32_t beginsWith(XString& text, const BStr& substr);
int32_t endsWith(XString& text, const BStr& substr);
int32_t matches(XString& text, const BStr& pattern, int32_t caseSensitive);

// Keeps the text up to and including the first occurrence of findStr (an empty findStr
// empties the text); unchanged when findStr does not occur.
void chopAfter(XString& text, const BStr& findStr);
// Keeps the text from the first occurrence of findStr on; unchanged when it does not occur
// or occurs at the very start.
void chopBefore(XString& text, const BStr& findStr);
// numChars <= 0: unchanged.
void shorten(XString& text, int32_t numChars);

BStr left(XString& text, int32_t numChars);
BStr right(XString& text, int32_t numChars);
BStr mid(XString& text, int32_t idx, int32_t numChars);

// Compares the ANSI forms of text and other (up to their first zero byte) as unsigned bytes,
// folding A-Z onto a-z unless caseSensitive is non-zero: -1, 0 or 1.
int32_t strComp(XString& text, const BStr& other, int32_t caseSensitive);
// The byte of the ANSI form, widened as a signed 8-bit value (0xE9 gives -23).
int32_t ansiCharAt(XString& text, int32_t index);
// The last byte of the ANSI form, widened the same way; 0 for an empty form.
int32_t lastAnsiChar(XString& text);

// Converts the variant's bytes from the named charset and appends the text up to its first
// NUL; an unknown charset appends nothing.
void appendMultibyte(XString& text, const Variant& mbtext, const BStr& charset);
// The text (up to its first U+0000) converted to the named charset as a byte array, with no
// byte-order mark unless the bytes would begin with one: a text starting with U+FEFF (or U+FFFE
// in UTF-16 and UTF-32) gets the charset's mark in front, so that decoding the bytes keeps that
// character. An unknown charset gives an array of length 0. False only when memory runs out.
bool emitMultibyte(XString& text, const BStr& charset, Variant* mbtext);

// Replaces the text with an XML document. A string variant is taken as UTF-16. Bytes that
// begin with a byte-order mark (UTF-32LE/BE, UTF-16LE/BE, UTF-8) are decoded in that form, up
// to the first U+0000 (ill-formed UTF-8 bytes are dropped).
// Other bytes are taken up to their first zero byte and decoded by their encoding declaration,
// or as the process ANSI code page when there is none.
void loadXmlDoc(XString& text, const Variant& xmlDoc);

// The value of the encoding declaration of a NUL-terminated document: the first "encoding"
// (ASCII letters in any case), then the next '=', white space, one optional double quote, one
// optional single quote, and the value up to the next quote. True (name appended) only when the
// value ended at a quote and is not empty.
bool findXmlEncoding(const char* doc, StringBuffer& name);

}  // namespace textmembers
}  // namespace quidlex
