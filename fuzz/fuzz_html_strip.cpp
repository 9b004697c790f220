// Tag stripping: StringBuffer::stripHtml on arbitrary bytes. The result keeps bytes of the input
// in order, holds no "<" (every "<" outside a tag opens one), equals the input when there is no
// "<", and stripping it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/StringBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    StringBuffer in;
    // Up to the first NUL: the part of the text the stripper works on.
    const void* nul = std::memchr(data, 0, size);
    const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    if (!in.appendBytes(data, static_cast<uint32_t>(n))) return 0;
    StringBuffer out;
    if (!out.setSb(in) || !out.stripHtml()) return 0;

    const char* s = out.getString();
    const uint32_t m = out.getSize();
    if (std::memchr(s, '<', m) != nullptr) __builtin_trap();
    if (std::memchr(data, '<', n) == nullptr && (m != n || std::memcmp(s, data, n) != 0)) __builtin_trap();
    size_t j = 0;
    for (uint32_t i = 0; i < m; ++i) {
        while (j < n && data[j] != static_cast<uint8_t>(s[i])) ++j;
        if (j == n) __builtin_trap();
        ++j;
    }
    StringBuffer again;
    if (!again.setSb(out) || !again.stripHtml()) return 0;
    if (again.getSize() != m || std::memcmp(again.getString(), s, m) != 0) __builtin_trap();
    return 0;
}
