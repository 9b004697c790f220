// The encodings the command runs through the library's encoding dispatcher, on the whole input:
// quoted-printable, RFC 2047 words, uuencode and the other names that the encoding members take,
// and any codec with a charset step (-c). Their line structure spans the whole text, so they
// are not streamed.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Io.h"
#include "com/EncodedMembers.h"
#include "encoding/ClsEncode.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

using quidlex::ClsEncode;
using quidlex::DataBuffer;
using quidlex::StringBuffer;
using quidlex::XString;

namespace qxcli {

namespace {

int outOfMemory() {
    std::fputs("qxstring: out of memory\n", stderr);
    return kExitFailed;
}

// The input as the UTF-8 form of a text (trailing NUL bytes dropped).
bool inputText(const std::string& input, XString& text) {
    StringBuffer sb;
    return sb.appendBytes(input.data(), static_cast<uint32_t>(input.size())) && text.takeUtf8Sb(sb);
}

}  // namespace

std::string dispatcherName(const std::string& name) {
    if (name == "url1738") return "url_rfc1738";
    if (name == "url2396") return "url_rfc2396";
    return name;
}

bool dispatcherKnows(const std::string& name, int32_t* mode) {
    bool recognised = false;
    const int32_t m = ClsEncode::modeForName(dispatcherName(name).c_str(), &recognised);
    if (mode) *mode = m;
    return recognised;
}

// Without a charset the input bytes are encoded as they are; with one the input is UTF-8 text
// that is converted to the charset first, as GetEncoded does (Q and B words carry its name).
int encodeWhole(const std::string& codec, const std::string* charsetName, Input& in, Output& out) {
    std::string input;
    while (in.read(input, size_t(1) << 20)) {
    }
    if (in.error()) return kExitFailed;
    if (input.size() > UINT32_MAX) return outOfMemory();
    XString name, charset, result;
    if (!name.setFromUtf8(dispatcherName(codec).c_str()) ||
        !charset.setFromUtf8(charsetName ? charsetName->c_str() : "utf-8"))
        return outOfMemory();
    bool ok;
    if (charsetName) {
        XString text;
        ok = inputText(input, text) && quidlex::encodedmembers::getEncoded(text, name, charset, result);
    } else {
        DataBuffer bytes;
        ok = bytes.append(input.data(), static_cast<uint32_t>(input.size())) &&
             ClsEncode::encodeWithEncoding(bytes, name, charset, result);
    }
    if (!ok) return outOfMemory();
    const StringBuffer& text = result.getUtf8Sb();
    if (!out.write(text.getString(), text.getSize())) return kExitFailed;
    // One line break ends the output, unless the encoding's own lines already end it.
    if (text.getSize() > 0 && text.lastChar() != '\n' && !out.write("\n", 1)) return kExitFailed;
    return out.finish() ? kExitOk : kExitFailed;
}

// Without a charset the decoded bytes are written as they are; with one they are converted
// from the charset to UTF-8, as AppendEncoded does (Q and B give UTF-8 already).
int decodeWhole(const std::string& codec, const std::string* charsetName, Input& in, Output& out) {
    std::string input;
    while (in.read(input, size_t(1) << 20)) {
    }
    if (in.error()) return kExitFailed;
    if (input.size() > UINT32_MAX) return outOfMemory();
    int32_t mode = 0;
    dispatcherKnows(codec, &mode);
    // A URL-encoded text holds no raw line break: the one that ends the input line goes.
    if (mode == 4 || (mode >= 11 && mode <= 14)) {
        while (!input.empty() && (input.back() == '\n' || input.back() == '\r')) input.pop_back();
    }
    XString text, name, charset;
    if (!inputText(input, text) || !name.setFromUtf8(dispatcherName(codec).c_str()) ||
        !charset.setFromUtf8(charsetName ? charsetName->c_str() : ""))
        return outOfMemory();
    if (charsetName) {
        XString result;
        if (!quidlex::encodedmembers::appendEncoded(result, text, name, charset)) return outOfMemory();
        const StringBuffer& utf8 = result.getUtf8Sb();
        if (!out.write(utf8.getString(), utf8.getSize())) return kExitFailed;
        return out.finish() ? kExitOk : kExitFailed;
    }
    DataBuffer result;
    if (!ClsEncode::decodeWithEncoding(text, name, result)) return outOfMemory();
    if (!out.write(result.getData(), result.getSize())) return kExitFailed;
    return out.finish() ? kExitOk : kExitFailed;
}

}  // namespace qxcli
