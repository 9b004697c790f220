// HTML text operations on UTF-8 bytes in a StringBuffer: encoding the four markup characters
// as entities, decoding character references, and stripping tags. StringBuffer's
// entityEncodeSimple, entityDecode, decodeEntitiesToCharset and stripHtml call these.
//
// Every operation sees the text up to its first NUL byte; the three that change the buffer keep
// the bytes from that NUL on as they are, decodeEntitiesToCharset leaves them out. All the characters the operations look for are ASCII, so multi-byte UTF-8
// characters pass through untouched. Out of memory (or a result past 4 GiB) gives false and
// leaves the buffer as it was.
//
// Decoding reads each character reference of the input once, left to right; the text a
// reference decodes to is never decoded again, so entityDecode undoes entityEncodeSimple for
// every text. References:
// - named: "&" name ";" with one of the six basic names (quot apos amp lt gt nbsp) or the
//   Latin-1 and typographic names of the named-entity table, matched case-sensitively; each
//   gives the UTF-8 form of its Windows-1252 character, nbsp and the spacing names a plain
//   space. Unknown names stay as they are.
// - numeric: "&#" decimal digits or "&#x" / "&#X" hexadecimal digits, 1 to 5 of them (leading
//   zeros count), then an optional ";" that is consumed when present. The value is the whole
//   digit run: 0 gives nothing, 1-255 the Windows-1252 character of that code, larger values
//   that character (U+10000 and above as a four-byte sequence or a surrogate pair). A
//   high-surrogate reference directly followed by a low-surrogate one gives the character of
//   the pair; a lone surrogate keeps its three-byte form, as the library's UTF-8 does. A run
//   of six or more digits, or none, leaves the reference as it is.
#pragma once

#include <cstdint>

namespace quidlex {

class DataBuffer;
class LogBase;
class StringBuffer;

class HtmlText {
public:
    // Named entities known to entityDecode besides the six basic ones.
    static constexpr uint32_t kNamedTableSize = 157;

    // & < > and the double quote become &amp; &lt; &gt; &quot;. The apostrophe stays.
    static bool entityEncodeSimple(StringBuffer& sb);

    // Decodes named and numeric references (above) into UTF-8. Decimal references of the
    // seven spacing and direction-format characters (8194, 8195, 8201, 8204-8207) give a
    // plain space, as their names do.
    static bool entityDecode(StringBuffer& sb);

    // Writes the text into out in the given code page (out emptied first), decoding the
    // numeric references (above) and nothing else. Text is converted from UTF-8 and decoded
    // characters from UTF-16 through EncodingConvert; consecutive references are converted
    // together. False only when memory runs out (out then as it was).
    static bool decodeEntitiesToCharset(const StringBuffer& in, DataBuffer& out, int codePage, LogBase& log);

    // Removes tags: from "<" to the ">" that ends it. Inside a tag, double or single quotes
    // open a quoted run in which ">" does not end the tag, and a backslash takes the next
    // byte literally (it neither ends a quote nor the tag). Text outside tags stays,
    // entities included; a tag that never closes drops the rest of the text.
    static bool stripHtml(StringBuffer& sb);

    // The Windows-1252 code of entry i of the named-entity table and its text ("&iexcl;"),
    // in table order; index past the end: code 0 and an empty text.
    static const char* namedEntityText(uint32_t i);
    static uint8_t namedEntityCode(uint32_t i);
};

}  // namespace quidlex
