// Base64: the decoder on arbitrary text (both entry points must agree), the round trip of
// arbitrary bytes through both alphabets, and every vector level of the loops against the
// scalar code: on the input as text, on the input's own encoding and on that encoding with
// input bytes written over it at spaced positions (long valid runs broken here and there).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoding/Base64Kernels.h"
#include "encoding/ContentCoding.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;
using Level = Base64Kernels::Level;

namespace {

std::vector<uint8_t> encodeAt(Level level, const uint8_t* data, uint32_t n, bool modified) {
    const size_t size = static_cast<size_t>(Base64Kernels::encodedSize(n));
    std::vector<uint8_t> out(size);
    Base64Kernels::encode(data, n, reinterpret_cast<char*>(out.data()), modified, level);
    return out;
}

std::vector<uint8_t> decodeAt(Level level, const uint8_t* text, uint32_t n) {
    std::vector<uint8_t> out(Base64Kernels::decodeRoom(n));
    out.resize(Base64Kernels::decode(text, n, out.data(), level));
    return out;
}

void compareLevels(const uint8_t* data, uint32_t n) {
    const std::vector<uint8_t> text = encodeAt(Level::scalar, data, n, false);
    const std::vector<uint8_t> modText = encodeAt(Level::scalar, data, n, true);
    // The encoding with the input's bytes written over it: byte k of the input at position
    // k * stride, the stride taken from the first byte.
    std::vector<uint8_t> broken = text;
    const size_t stride = n == 0 ? 1 : 1 + data[0] % 97;
    for (size_t k = 1, pos = stride; k < n && pos < broken.size(); ++k, pos += stride) broken[pos] = data[k];
    const uint32_t brokenSize = static_cast<uint32_t>(broken.size());

    const std::vector<uint8_t> plain = decodeAt(Level::scalar, data, n);
    const std::vector<uint8_t> brokenPlain = decodeAt(Level::scalar, broken.data(), brokenSize);
    for (Level level : {Level::ssse3, Level::avx2}) {
        if (level > Base64Kernels::bestLevel()) continue;
        if (encodeAt(level, data, n, false) != text) __builtin_trap();
        if (encodeAt(level, data, n, true) != modText) __builtin_trap();
        if (decodeAt(level, data, n) != plain) __builtin_trap();
        if (decodeAt(level, broken.data(), brokenSize) != brokenPlain) __builtin_trap();
    }
}

}  // namespace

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

    compareLevels(data, n);
    return 0;
}
