// The inside of a Q encoded word: arbitrary bytes (in a block of exactly their size) decode
// to at most as many bytes, followed by a NUL byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoding/ContentCoding.h"
#include "text/Alloc.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<char> text(data, data + size);
    uint32_t n = 0;
    uint8_t* out = ContentCoding::decodeQText(text.data(), static_cast<uint32_t>(size), n);
    if (size == 0) {
        if (out != nullptr || n != 0) __builtin_trap();
        return 0;
    }
    if (out == nullptr || n > size || out[n] != 0) __builtin_trap();
    // Without escapes only printable bytes (but "?" and "_"), spaces and 160-255 come out.
    if (std::memchr(data, '=', size) == nullptr) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t c = out[i];
            if (c < 32 || c == '?' || c == '_' || (c >= 127 && c < 160)) __builtin_trap();
        }
    }
    freeBytes(out);
    return 0;
}
