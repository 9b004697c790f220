// The byte-to-text content codecs: base64 (standard and modified alphabets), base32 and the
// URL percent-encodings with their shared decoder. Encoders append text to a StringBuffer;
// decoders write bytes to a DataBuffer or return a new block. A null pointer or a zero count
// produces no output. Every operation returns false only when memory ran out or a size would
// pass 4 GiB; the output is then left as it was.
//
// The decoders are deliberately tolerant (they decode what they can and never reject input):
//  - base64 stops at the first "=" or NUL byte and skips every byte outside its alphabet;
//  - base32 reads whole groups of eight characters and ignores a shorter final group;
//  - the URL decoder accepts any character as a digit after "%" and drops an escape that the
//    end of the text cuts short.
#pragma once

#include <cstdint>

namespace quidlex {

class StringBuffer;
class DataBuffer;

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
};

}  // namespace quidlex
