// URL: the decoder on arbitrary NUL-terminated text, and the round trip of arbitrary bytes
// through each of the three encoding sets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/ContentCoding.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint32_t n = static_cast<uint32_t>(size);

    const std::string text(reinterpret_cast<const char*>(data), size);  // terminated at c_str()
    DataBuffer decoded;
    if (!ContentCoding::decodeUrl(text.c_str(), decoded)) __builtin_trap();
    if (decoded.getSize() > std::strlen(text.c_str())) __builtin_trap();

    using Encoder = bool (*)(const void*, uint32_t, StringBuffer&);
    const Encoder encoders[] = {ContentCoding::encodeUrlRfc3986, ContentCoding::encodeUrlRfc1738,
                                ContentCoding::encodeUrlRfc2396};
    for (Encoder enc : encoders) {
        StringBuffer sb;
        if (!enc(data, n, sb)) __builtin_trap();
        // RFC 1738 keeps "+", which the decoder reads as a space: no round trip there.
        if (enc == ContentCoding::encodeUrlRfc1738 && std::memchr(data, '+', size) != nullptr) continue;
        DataBuffer back;
        if (!ContentCoding::decodeUrl(sb.getString(), back)) __builtin_trap();
        if (back.getSize() != n || (n != 0 && std::memcmp(back.getData(), data, n) != 0)) __builtin_trap();
    }
    return 0;
}
