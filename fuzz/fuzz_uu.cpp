// uuencode: the decoder on arbitrary NUL-terminated text, and arbitrary bytes encoded and
// decoded back with their mode and file name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/Uu.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Uu uu;
    DataBuffer out;
    StringBuffer mode, name;
    const bool ok = uu.uuDecode(text.c_str(), out, mode, name);
    if (!ok && (out.getSize() != 0 || mode.getSize() != 0 || name.getSize() != 0)) __builtin_trap();
    // Each line gives at most 63 bytes.
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (out.getSize() > lines * 63) __builtin_trap();

    DataBuffer in;
    if (!in.append(data, static_cast<uint32_t>(size))) __builtin_trap();
    StringBuffer enc;
    if (!uu.uuEncode(in, "600", "a b.txt", enc)) __builtin_trap();
    DataBuffer back;
    const bool decoded = uu.uuDecode(enc.getString(), back, mode, name);
    if (size == 0) return 0;  // nothing is written for no bytes
    if (!decoded || back.getSize() != size || std::memcmp(back.getData(), data, size) != 0) __builtin_trap();
    if (std::strcmp(mode.getString(), "600") != 0 || std::strcmp(name.getString(), "a b.txt") != 0) __builtin_trap();
    return 0;
}
