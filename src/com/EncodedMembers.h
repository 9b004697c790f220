// The operations behind AppendEncoded and GetEncoded of the String object and the
// String-functions object: an encoding step (by name) and a charset step around it.
//
// The String object names encodings through the full dispatcher (ClsEncode: any spelling of
// the sixteen modes, unknown names meaning base64). The String-functions object has a
// dispatcher of its own that knows four encodings by exact names (ASCII case ignored):
// "base64"/"base-64", "qp"/"quoted-printable", "hex"/"hexidecimal" and "url"; any other name
// decodes to no bytes and encodes to an empty text.
//
// Every operation returns false only when memory ran out; the text it was to change is then
// as it was.
#pragma once

#include <cstdint>

#include "com/BStr.h"
#include "com/ComStatus.h"

namespace quidlex {

class DataBuffer;
class XString;

namespace encodedmembers {

// String object: decodes str, converts the bytes from charset to UTF-8 (skipped for the
// charsets "utf-8" and "utf8" and the encodings "Q" and "B", whose decoders give UTF-8) and
// appends them up to their first NUL byte, a leading byte-order mark dropped. An unknown
// charset appends nothing.
bool appendEncoded(XString& text, XString& str, XString& encoding, XString& charset);
// String object: the text converted to charset, then encoded (Q and B words labelled with
// charset as given). An unknown charset gives an empty text.
bool getEncoded(XString& text, XString& encoding, XString& charset, XString& out);

// The String-functions dispatcher.
bool decodeFourNames(XString& str, XString& encoding, DataBuffer& out);
bool encodeFourNames(const DataBuffer& in, XString& encoding, XString& out);
// String-functions members: as the String object's, with that dispatcher, and the charset
// step taken for every encoding.
bool appendEncodedFourNames(XString& text, XString& str, XString& encoding, XString& charset);
bool getEncodedFourNames(XString& text, XString& encoding, XString& charset, XString& out);

// A member's text result: *out becomes the text unless an allocation failed since the count
// failuresBefore (then status::outOfMemory and *out as it was).
QxStatus textResult(XString& text, uint64_t failuresBefore, BStr* out);

}  // namespace encodedmembers
}  // namespace quidlex
