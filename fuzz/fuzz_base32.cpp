// Base32: the decoder on arbitrary text, and the round trip of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encoding/ContentCoding.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

// Traps if a call fails or a size or byte is off; inputs over 1 MiB are skipped, so every length
// fits in 32 bits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint32_t n = static_cast<uint32_t>(size);

    DataBuffer decoded;
    if (!ContentCoding::decodeBase32(reinterpret_cast<const char*>(data), n, decoded)) __builtin_trap();
    // Only whole groups of eight characters may yield bytes: 15 characters allow 5, and 7 allow
    // none.
    if (decoded.getSize() > n / 8 * 5) __builtin_trap();

    StringBuffer sb;
    if (!ContentCoding::encodeBase32(data, n, sb)) __builtin_trap();
    // Padded length: 6 bytes round up to two groups, 16 characters.
    if (sb.getSize() != (static_cast<uint64_t>(n) + 4) / 5 * 8) __builtin_trap();
    DataBuffer back;
    if (!ContentCoding::decodeBase32(sb.getString(), sb.getSize(), back)) __builtin_trap();
    // Empty input skips memcmp, whose pointers could be null.
    if (back.getSize() != n || (n != 0 && std::memcmp(back.getData(), data, n) != 0)) __builtin_trap();
    return 0;
}
