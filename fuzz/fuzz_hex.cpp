// Hex: StringBuffer::decodeHexTo on arbitrary text, and the round trip through
// DataBuffer::encodeHexTo.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint32_t n = static_cast<uint32_t>(size);

    StringBuffer text;
    // The size check below counts every input byte, zeros and non-hex characters included, so each
    // must land in the text.
    for (uint32_t i = 0; i < n; ++i) {
        if (!text.appendChar(data[i])) return 0;
    }
    DataBuffer decoded;
    if (!text.decodeHexTo(decoded)) __builtin_trap();
    // Rounds up, so an unpaired last character still yields a byte: 5 characters give 3, none give
    // 0.
    if (decoded.getSize() != (n + 1) / 2) __builtin_trap();

    DataBuffer bytes;
    if (!bytes.append(data, n)) return 0;
    StringBuffer hex;
    if (!bytes.encodeHexTo(hex) || hex.getSize() != 2 * n) __builtin_trap();
    DataBuffer back;
    if (!hex.decodeHexTo(back)) __builtin_trap();
    // The n != 0 test keeps memcmp from getting a possibly null pointer for empty input.
    if (back.getSize() != n || (n != 0 && std::memcmp(back.getData(), data, n) != 0)) __builtin_trap();
    return 0;
}
