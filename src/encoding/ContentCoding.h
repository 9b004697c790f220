// The byte-to-text content codecs: base64 (standard and modified alphabets), base32, the URL
// percent-encodings with their shared decoder, quoted-printable and the encoded words of mail
// headers ("=?charset?Q?...?=" and "=?charset?B?...?="). Encoders append text to a StringBuffer;
// decoders write bytes to a DataBuffer or return a new block. A null pointer or a zero count
// produces no output. Every operation returns false only when memory ran out or a size would
// pass 4 GiB; the output is then left as it was.
//
// The decoders are deliberately tolerant (they decode what they can and never reject input):
//  - base64 stops at the first "=" or NUL byte and skips every byte outside its alphabet;
//  - base32 reads whole groups of eight characters and ignores a shorter final group;
//  - the URL decoder accepts any character as a digit after "%" and drops an escape that the
//    end of the text cuts short;
//  - the quoted-printable decoder copies an "=" that no hex digits follow;
//  - the header-word decoder keeps an encoded word it cannot complete as plain text.
#pragma once

#include <cstdint>

namespace quidlex {

class StringBuffer;
class DataBuffer;
class LogBase;

class ContentCoding {
public:
    ContentCoding() = default;
    virtual ~ContentCoding() = default;

    // Settings of the quoted-printable and Q encoded-word encoders.
    int32_t m_lineLength = 76;
    bool m_qEscapeComma = false;

    // Base64 without line breaks, padded with "=" (the modified alphabet pads with "=" too).
    static bool encodeBase64(const void* bytes, uint32_t count, StringBuffer& out);
    static bool encodeModBase64(const void* bytes, uint32_t count, StringBuffer& out);
    // Replaces the contents of out with the decoded bytes.
    static bool decodeBase64(const char* text, uint32_t count, DataBuffer& out);
    // A new block (free it with freeBytes) holding the decoded bytes, their number in
    // decodedCount; null with decodedCount 0 when nothing was decoded or memory ran out.
    static uint8_t* decodeBase64Raw(const char* text, uint32_t count, uint32_t& decodedCount);

    static bool encodeBase32(const void* bytes, uint32_t count, StringBuffer& out);
    // Appends to out.
    static bool decodeBase32(const char* text, uint32_t count, DataBuffer& out);

    // Percent-encoding: letters, digits and the set's extra characters are copied, every
    // other byte becomes "%" and two upper-case hex digits (a space becomes "%20").
    //   RFC 3986: - . , _ ~      RFC 1738: $ - _ . + ! * ' ( ) ,      RFC 2396: - _ . ! ~ * ' ( )
    static bool encodeUrlRfc3986(const void* bytes, uint32_t count, StringBuffer& out);
    static bool encodeUrlRfc1738(const void* bytes, uint32_t count, StringBuffer& out);
    static bool encodeUrlRfc2396(const void* bytes, uint32_t count, StringBuffer& out);
    // Decodes the NUL-terminated text ("+" is a space, "%XY" a byte) and appends to out.
    static bool decodeUrl(const char* text, DataBuffer& out);

    // Quoted-printable with lines of at most m_lineLength - 1 characters before the soft break
    // "=" CR LF; escapes are "=" and two upper-case hex digits. A "." or "From " at the start
    // of a line is escaped, a space or tab before CR LF or at the end of the input too. CR LF
    // in the input is kept as a hard line break; every other control byte (a bare LF or CR
    // included), "=", 127 and the bytes from 128 up are escaped. Appends to out.
    bool encodeQuotedPrintable(const void* bytes, uint32_t count, StringBuffer& out) const;
    // The same output, one byte at a time: the plain reference of the encoder above.
    bool encodeQuotedPrintablePlain(const void* bytes, uint32_t count, StringBuffer& out) const;
    // Decodes the text up to its first NUL line by line (lines end at LF): trailing blanks and
    // CR are dropped (a line of blanks only keeps them), "=" at the end of a line joins it to
    // the next, "=XY" (either case; also the sign-extended "=FFFFFFXY") gives a byte, any other
    // "=" is copied, and every line that ended with LF ends with CR LF in the output. Appends
    // to out. False for empty input or when memory ran out (out then as it was).
    static bool decodeQuotedPrintable(const char* text, uint32_t count, DataBuffer& out);

    // One encoded word "=?charset?Q?...?=" (an empty label writes "utf-8"): letters, digits and
    // printable ASCII are copied except "=", "?" and "_" (and "," while m_qEscapeComma is set),
    // a space becomes "_", every other byte "=XY". No length limit, no folding. Empty input
    // writes nothing.
    bool encodeQWord(const void* bytes, uint32_t count, const char* charset, StringBuffer& out) const;
    // One encoded word "=?charset?B?base64?=" with the label as given. Empty input writes
    // nothing.
    static bool encodeBWord(const void* bytes, uint32_t count, const char* charset, StringBuffer& out);
    // Replaces the text with its decoded UTF-8 form: each encoded word is decoded (B by base64,
    // any other letter as Q) and converted from its charset to UTF-8 ("8bit" counts as UTF-8;
    // an unknown charset leaves the bytes as they are). White space between two adjacent
    // encoded words is dropped, white space between a word and plain text is kept, and leading
    // spaces and tabs of the whole text and white space after the last word are dropped. An
    // encoded word that cannot be completed (no "?" after the charset, no letter and "?", no
    // closing "?=") is kept as plain text together with everything after it. Conversion
    // problems go to log. False only when memory ran out; the text is then unchanged.
    static bool decodeHeaderWords(StringBuffer& text, LogBase& log);
    // Decodes the inside of one Q word into a new block (free it with freeBytes) holding the
    // bytes followed by one NUL byte, their number (without the NUL) in decodedCount. Printable
    // ASCII but "=", "?" and "_" and the bytes 160-255 are copied, "_" and space give a space,
    // "=XY" inside the text gives a byte, any other "=" is copied, everything else is dropped.
    // Null with decodedCount 0 for empty input or when memory ran out.
    static uint8_t* decodeQText(const char* text, uint32_t count, uint32_t& decodedCount);
};

}  // namespace quidlex
