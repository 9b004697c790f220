// The encoding dispatcher: turns a free-form encoding name ("base64", "Base-64",
// "quoted-printable", "Q", "url_rfc3986", "uu" ...) into one of a fixed set of modes and runs
// the matching codec in either direction, text to bytes (decode) and bytes to text (encode).
//
// Modes (there are no modes 5 and 9):
//   1 base64      2 quoted-printable   3 hex            4 url (RFC 3986 set when encoding)
//   6 ansi/ascii  7 base32             8 uu             10 modified base64 ("-" and "_")
//   11 url_rfc1738  12 url_rfc2396  13 url_rfc3986  14 url_oauth (as 13)
//   15 Q encoded word  16 B encoded word (both decode any encoded words of a header text)
#pragma once

#include <cstdint>

#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {

class DataBuffer;

class ClsEncode {
public:
    ClsEncode();
    virtual ~ClsEncode();
    ClsEncode(const ClsEncode&) = delete;
    ClsEncode& operator=(const ClsEncode&) = delete;

    int32_t m_encodingMode;   // 1 (base64)
    StringBuffer m_uuMode;    // "644": the permission text of the uuencode "begin" line
    XString m_uuFilename;     // "file.dat": the file name of that line
    XString m_charset;        // "utf-8": the label of Q and B encoded words

    // The mode a name selects. The name loses every "-" and space, is trimmed and lower-cased,
    // then the first rule that holds decides: begins with "base" (7 when it contains "32",
    // else 1); equals "q" (15); equals "b" (16); begins with "q" (2); begins with "hex" (3);
    // begins with "ur" (11-14 for url_rfc1738, url_rfc2396, url_rfc3986, url_oauth, else 4);
    // begins with "an", "asc" or "usasc" (6); begins with "modbase" (10); contains "uu" (8).
    // Any other name, the empty one included, selects 1; *recognised (when given) tells
    // whether a rule matched instead.
    static int32_t modeForName(const char* utf8Name, bool* recognised = nullptr);
    void setEncodingMode(XString& name);

    // Decodes the text in the selected mode into out (callers pass an empty buffer). Base64,
    // hex, base32 and modified base64 read the text trimmed of space, tab, CR and LF; ansi and
    // uu read its ANSI form (uu also stores the file name and mode of its "begin" line); the
    // Q and B modes give the UTF-8 text of the decoded header words. False only when memory
    // ran out.
    bool decodeString(XString& text, DataBuffer& out);
    // Sets out to the encoded text of the bytes in the selected mode. False only when memory
    // ran out (out then as it was).
    bool encodeBytes(const DataBuffer& in, XString& out);

    // One-shot forms on a fresh dispatcher with the defaults (encodeWithEncoding labels Q and B
    // words with charset). False only when memory ran out.
    static bool decodeWithEncoding(XString& text, XString& name, DataBuffer& out);
    static bool encodeWithEncoding(const DataBuffer& in, XString& name, XString& charset, XString& out);
};

}  // namespace quidlex
