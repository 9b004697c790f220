// Base64: the decoder on arbitrary text (both entry points must agree), and the round trip
// of arbitrary bytes through both alphabets.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/ContentCoding.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    const char* text = reinterpret_cast<const char*>(data);

    DataBuffer decoded;
    if (!ContentCoding::decodeBase64(text, n, decoded)) __builtin_trap();
    if (decoded.getSize() > n) __builtin_trap();
    uint32_t rawCount = 0;
    uint8_t* raw = ContentCoding::decodeBase64Raw(text, n, rawCount);
    if (rawCount != decoded.getSize()) __builtin_trap();
    if (rawCount != 0 && std::memcmp(raw, decoded.getData(), rawCount) != 0) __builtin_trap();
    freeBytes(raw);

    for (int modified = 0; modified < 2; ++modified) {
        StringBuffer sb;
        const bool ok = modified ? ContentCoding::encodeModBase64(data, n, sb) : ContentCoding::encodeBase64(data, n, sb);
        if (!ok || sb.getSize() != (static_cast<uint64_t>(n) + 2) / 3 * 4) __builtin_trap();
        if (modified) {
            sb.replaceChar('-', '+');
            sb.replaceChar('_', '/');
        }
        DataBuffer back;
        if (!ContentCoding::decodeBase64(sb.getString(), sb.getSize(), back)) __builtin_trap();
        if (back.getSize() != n || (n != 0 && std::memcmp(back.getData(), data, n) != 0)) __builtin_trap();
    }
    return 0;
}
