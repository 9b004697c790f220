#include "encoding/ClsEncode.h"

#include "encoding/ContentCoding.h"
#include "encoding/Uu.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"

namespace quidlex {

namespace {

// The text's UTF-8 form trimmed of space, tab, CR and LF at both ends.
bool trimmedUtf8(XString& text, StringBuffer& out) {
    const StringBuffer& utf8 = text.getUtf8Sb();
    if (!out.appendSb(utf8)) return false;
    out.trimWhitespace();
    return true;
}

bool decodeBase64Trimmed(XString& text, DataBuffer& out, bool modifiedAlphabet) {
    StringBuffer t;
    if (!trimmedUtf8(text, t)) return false;
    if (modifiedAlphabet) {
        t.replaceChar('-', '+');
        t.replaceChar('_', '/');
    }
    return ContentCoding::decodeBase64(t.getString(), t.getSize(), out);
}

}  // namespace

ClsEncode::ClsEncode() : m_encodingMode(1), m_uuMode("644") {
    // Short defaults: should memory run out here, the names stay empty, which every member
    // reads as "file.dat" and "utf-8" alike.
    (void)m_uuFilename.setFromUtf8("file.dat");
    (void)m_charset.setFromUtf8("utf-8");
}

ClsEncode::~ClsEncode() = default;

int32_t ClsEncode::modeForName(const char* utf8Name, bool* recognised) {
    StringBuffer n;
    bool matched = true;
    int32_t mode = 1;
    if (n.append(utf8Name)) {
        n.removeChar('-');
        n.removeChar(' ');
        n.trimWhitespace();
        n.toLowerCase();
    }
    if (n.beginsWith("base")) mode = n.contains("32") ? 7 : 1;
    else if (n.equals("q")) mode = 15;
    else if (n.equals("b")) mode = 16;
    else if (n.beginsWith("q")) mode = 2;
    else if (n.beginsWith("hex")) mode = 3;
    else if (n.beginsWith("ur")) {
        mode = n.equalsNoCase("url_rfc1738")   ? 11
               : n.equalsNoCase("url_rfc2396") ? 12
               : n.equalsNoCase("url_rfc3986") ? 13
               : n.equalsNoCase("url_oauth")   ? 14
                                               : 4;
    } else if (n.beginsWith("an") || n.beginsWith("asc") || n.beginsWith("usasc")) mode = 6;
    else if (n.beginsWith("modbase")) mode = 10;
    else if (n.containsNoCase("uu")) mode = 8;
    else matched = false;
    if (recognised != nullptr) *recognised = matched;
    return mode;
}

void ClsEncode::setEncodingMode(XString& name) { m_encodingMode = modeForName(name.getUtf8()); }

bool ClsEncode::decodeString(XString& text, DataBuffer& out) {
    const uint64_t failuresBefore = allocFailureCount();
    switch (m_encodingMode) {
    case 2: {
        const StringBuffer& utf8 = text.getUtf8Sb();
        ContentCoding::decodeQuotedPrintable(utf8.getString(), utf8.getSize(), out);
        break;
    }
    case 3: {
        StringBuffer t;
        // Memory running out shows in the allocation count checked around the member.
        if (trimmedUtf8(text, t)) (void)t.decodeHexTo(out);
        break;
    }
    case 4:
    case 11:
    case 12:
    case 13:
    case 14: ContentCoding::decodeUrl(text.getUtf8(), out); break;
    case 6: {
        const char* ansi = text.getAnsi();
        // Memory running out shows in the allocation count checked around the member.
        (void)out.append(ansi, text.ansiBuffer().getSize());
        break;
    }
    case 7: {
        StringBuffer t;
        if (trimmedUtf8(text, t)) ContentCoding::decodeBase32(t.getString(), t.getSize(), out);
        break;
    }
    case 8: {
        Uu uu;
        StringBuffer mode, name;
        if (uu.uuDecode(text.getAnsi(), out, mode, name)) {
            m_uuMode.takeSb(mode);
            // Memory running out shows in the allocation count checked around the member.
            (void)m_uuFilename.setFromAnsi(name.getString());
        }
        break;
    }
    case 10: decodeBase64Trimmed(text, out, true); break;
    case 15:
    case 16: {
        StringBuffer words;
        LogNull log;
        // Memory running out shows in the allocation count checked around the member.
        if (words.appendSb(text.getUtf8Sb()) && ContentCoding::decodeHeaderWords(words, log)) (void)out.appendSb(words);
        break;
    }
    default: decodeBase64Trimmed(text, out, false); break;
    }
    return allocFailureCount() == failuresBefore;
}

bool ClsEncode::encodeBytes(const DataBuffer& in, XString& out) {
    const uint64_t failuresBefore = allocFailureCount();
    const uint8_t* p = in.getData();
    const uint32_t n = in.getSize();
    StringBuffer text;
    ContentCoding coding;
    switch (m_encodingMode) {
    case 2: coding.encodeQuotedPrintable(p, n, text); break;
    // Memory running out shows in the allocation count checked around the member.
    case 3: (void)in.encodeHexTo(text); break;
    case 4:
    case 13:
    case 14: ContentCoding::encodeUrlRfc3986(p, n, text); break;
    case 11: ContentCoding::encodeUrlRfc1738(p, n, text); break;
    case 12: ContentCoding::encodeUrlRfc2396(p, n, text); break;
    // Memory running out shows in the allocation count checked around the member.
    case 6: (void)text.appendBytes(p, n); break;
    case 7: ContentCoding::encodeBase32(p, n, text); break;
    case 8: {
        Uu uu;
        uu.uuEncode(in, m_uuMode.getString(), m_uuFilename.getUtf8(), text);
        break;
    }
    case 10: ContentCoding::encodeModBase64(p, n, text); break;
    case 15:
        coding.m_qEscapeComma = true;
        coding.encodeQWord(p, n, m_charset.getUtf8(), text);
        break;
    case 16: ContentCoding::encodeBWord(p, n, m_charset.getUtf8(), text); break;
    default: ContentCoding::encodeBase64(p, n, text); break;
    }
    if (allocFailureCount() != failuresBefore) return false;
    return out.takeUtf8Sb(text);
}

bool ClsEncode::decodeWithEncoding(XString& text, XString& name, DataBuffer& out) {
    ClsEncode enc;
    enc.setEncodingMode(name);
    return enc.decodeString(text, out);
}

bool ClsEncode::encodeWithEncoding(const DataBuffer& in, XString& name, XString& charset, XString& out) {
    ClsEncode enc;
    if (!enc.m_charset.copyFrom(charset)) return false;
    enc.setEncodingMode(name);
    return enc.encodeBytes(in, out);
}

}  // namespace quidlex
