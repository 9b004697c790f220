// Header encoded words: the decoder on arbitrary header text, and Q and B words of arbitrary
// bytes decoded back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/ContentCoding.h"
#include "log/LogBase.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

std::string decoded(const void* p, uint32_t n) {
    StringBuffer sb;
    if (!sb.appendBytes(p, n)) __builtin_trap();
    LogNull log;
    if (!ContentCoding::decodeHeaderWords(sb, log)) __builtin_trap();
    return std::string(sb.getString(), sb.getSize());
}

// The bytes as a StringBuffer holds them: trailing NUL bytes dropped.
std::string asText(const uint8_t* p, size_t n) {
    while (n > 0 && p[n - 1] == 0) --n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    const std::string text = asText(data, size);
    const std::string out = decoded(data, n);
    // A text without "=?" comes back as it is, save its leading blanks.
    if (text.find("=?") == std::string::npos) {
        const size_t lead = text.find_first_not_of(" \t");
        if (out != (lead == std::string::npos ? std::string() : text.substr(lead))) __builtin_trap();
    }

    ContentCoding cc;
    cc.m_qEscapeComma = (size & 1) != 0;
    StringBuffer q, b;
    if (!cc.encodeQWord(data, n, "utf-8", q) || !ContentCoding::encodeBWord(data, n, "UTF-8", b)) __builtin_trap();
    // What comes back loses only trailing NUL bytes.
    if (decoded(q.getString(), q.getSize()) != text) __builtin_trap();
    if (decoded(b.getString(), b.getSize()) != text) __builtin_trap();
    return 0;
}
