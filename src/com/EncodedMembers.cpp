#include "com/EncodedMembers.h"

#include <utility>

#include "charset/EncodingConvert.h"
#include "com/Bridge.h"
#include "encoding/ClsEncode.h"
#include "encoding/ContentCoding.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {
namespace encodedmembers {

namespace {

constexpr int kUtf8 = 65001;

// Appends UTF-8 bytes up to their first NUL byte (a leading byte-order mark dropped).
bool appendUtf8UpToNul(XString& text, DataBuffer& utf8) {
    if (!utf8.appendByte(0)) return false;
    return text.appendUtf8(reinterpret_cast<const char*>(utf8.getData()));
}

// The decoded bytes converted from charset to UTF-8 and appended.
bool appendFromCharset(XString& text, const DataBuffer& bytes, XString& charset) {
    const uint64_t failuresBefore = allocFailureCount();
    DataBuffer utf8;
    EncodingConvert conv;
    LogNull log;
    // Lossy text is kept as converted; the verdict is not this result.
    (void)conv.convertFromCharset(charset.getUtf8(), kUtf8, bytes.getData(), bytes.getSize(), utf8, log);
    if (allocFailureCount() != failuresBefore) return false;
    return appendUtf8UpToNul(text, utf8);
}

// The text's UTF-8 form converted to charset (nothing for an unknown charset).
bool toCharset(XString& text, XString& charset, DataBuffer& bytes) {
    const uint64_t failuresBefore = allocFailureCount();
    // The text and its length from one buffer, so that they agree even when producing the
    // UTF-8 form ran out of memory.
    const StringBuffer& utf8 = text.getUtf8Sb();
    const char* name = charset.getUtf8();
    if (allocFailureCount() != failuresBefore) return false;
    EncodingConvert conv;
    LogNull log;
    // Lossy text is kept as converted; the verdict is not this result.
    (void)conv.convertToCharset(kUtf8, name, reinterpret_cast<const uint8_t*>(utf8.getString()), utf8.getSize(),
                                bytes, log);
    return allocFailureCount() == failuresBefore;
}

// The four names, each with its spelling variant.
enum class FourName { none, base64, qp, hex, url };

FourName fourName(XString& encoding) {
    if (encoding.equalsAnsiNoCase("base64") || encoding.equalsAnsiNoCase("base-64")) return FourName::base64;
    if (encoding.equalsAnsiNoCase("qp") || encoding.equalsAnsiNoCase("quoted-printable")) return FourName::qp;
    if (encoding.equalsAnsiNoCase("hex") || encoding.equalsAnsiNoCase("hexidecimal")) return FourName::hex;
    if (encoding.equalsAnsiNoCase("url")) return FourName::url;
    return FourName::none;
}

}  // namespace

bool appendEncoded(XString& text, XString& str, XString& encoding, XString& charset) {
    DataBuffer bytes;
    if (!ClsEncode::decodeWithEncoding(str, encoding, bytes)) return false;
    const bool alreadyUtf8 = charset.equalsUtf8NoCase("utf-8") || charset.equalsUtf8NoCase("utf8") ||
                             encoding.equalsUtf8NoCase("Q") || encoding.equalsUtf8NoCase("B");
    if (alreadyUtf8) return appendUtf8UpToNul(text, bytes);
    return appendFromCharset(text, bytes, charset);
}

bool getEncoded(XString& text, XString& encoding, XString& charset, XString& out) {
    DataBuffer bytes;
    return toCharset(text, charset, bytes) && ClsEncode::encodeWithEncoding(bytes, encoding, charset, out);
}

bool decodeFourNames(XString& str, XString& encoding, DataBuffer& out) {
    const FourName which = fourName(encoding);
    if (which == FourName::none) return true;
    const uint64_t failuresBefore = allocFailureCount();
    StringBuffer t;
    if (t.appendSb(str.getUtf8Sb())) {
        if (which != FourName::url) t.trimWhitespace();
        switch (which) {
        case FourName::base64: ContentCoding::decodeBase64(t.getString(), t.getSize(), out); break;
        case FourName::qp: ContentCoding::decodeQuotedPrintable(t.getString(), t.getSize(), out); break;
        // Memory running out shows in the allocation count checked around the member.
        case FourName::hex: (void)t.decodeHexTo(out); break;
        default: ContentCoding::decodeUrl(t.getString(), out); break;
        }
    }
    return allocFailureCount() == failuresBefore;
}

bool encodeFourNames(const DataBuffer& in, XString& encoding, XString& out) {
    const FourName which = fourName(encoding);
    const uint64_t failuresBefore = allocFailureCount();
    const uint8_t* p = in.getData();
    const uint32_t n = in.getSize();
    StringBuffer text;
    switch (which) {
    case FourName::base64: ContentCoding::encodeBase64(p, n, text); break;
    case FourName::qp: ContentCoding().encodeQuotedPrintable(p, n, text); break;
    // Memory running out shows in the allocation count checked around the member.
    case FourName::hex: (void)in.encodeHexTo(text); break;
    case FourName::url: ContentCoding::encodeUrlRfc3986(p, n, text); break;
    default: break;
    }
    if (allocFailureCount() != failuresBefore) return false;
    return out.takeUtf8Sb(text);
}

bool appendEncodedFourNames(XString& text, XString& str, XString& encoding, XString& charset) {
    DataBuffer bytes;
    return decodeFourNames(str, encoding, bytes) && appendFromCharset(text, bytes, charset);
}

bool getEncodedFourNames(XString& text, XString& encoding, XString& charset, XString& out) {
    DataBuffer bytes;
    return toCharset(text, charset, bytes) && encodeFourNames(bytes, encoding, out);
}

QxStatus textResult(XString& text, uint64_t failuresBefore, BStr* out) {
    BStr result = getBstr(text);
    if (allocFailureCount() != failuresBefore) return status::outOfMemory;
    *out = std::move(result);
    return status::ok;
}

}  // namespace encodedmembers
}  // namespace quidlex
