// The bridge between the automation values (BStr, Variant) and the library's text values
// (XString, StringBuffer, DataBuffer), and the host check that the file members consult.
#pragma once

#include <cstdint>

#include "com/BStr.h"
#include "com/HostSite.h"
#include "com/Variant.h"

namespace quidlex {

class XString;
class StringBuffer;
class DataBuffer;

// Makes target hold exactly the source text: cleared and freed first; a null or empty source
// leaves it empty; otherwise the wide form becomes the source's units plus a zero unit and alone
// is current. Nothing is removed: a leading U+FEFF, embedded zero units and lone surrogates stay.
// False (target empty) only when memory runs out.
bool setFromBstr(XString& target, const BStr& source);

// A new string with the text's UTF-16 form (without the terminator). Never null: when there
// is no text, or memory runs out, the result is the empty string.
BStr getBstr(XString& text);

// A new string with the buffer's bytes converted from the process ANSI code page to UTF-16.
// Never null.
BStr getBstr(const StringBuffer& sb);

// Appends the variant's bytes to out, by the rules (in this order): arrays of variants
// (0x200C) and references to them (0x600C) element by element; a variant or object by
// reference is followed once; other by-reference forms give string units or array data;
// arrays give their raw data (or their variant elements one by one); strings their UTF-16LE
// units (wasString set); signed/unsigned bytes and booleans one byte; 16-bit values 2 bytes and
// 32-bit values 4 bytes, little-endian; an object its default member's value; anything else
// nothing. *wasString (when given) tells whether the top-level bytes came from a string.
// Nesting is followed to a fixed depth (deeper elements give nothing), so that a cyclic or
// hostile value cannot exhaust the stack. False when out could not grow (out keeps what was
// appended up to then).
bool variantToBytes(DataBuffer& out, const Variant& v, bool* wasString = nullptr);

// out becomes a byte array (type 0x2011, one dimension, lower bound 0) holding a copy of all
// the input bytes, zero bytes allowed. out is cleared first; false (out left empty) when memory
// runs out.
bool bytesToVariant(const DataBuffer& in, Variant* out);

// True only when the holder has a site whose service provider answers the web-browser
// application service.
bool isSitedInWebBrowser(const SiteHolder& holder);

}  // namespace quidlex
