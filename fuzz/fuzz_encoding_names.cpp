// The encoding dispatcher: a random name (the input up to its first newline) selects the
// mode, the rest of the input is decoded as text and encoded as bytes in that mode.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/ClsEncode.h"
#include "text/DataBuffer.h"
#include "text/XString.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    const char* p = reinterpret_cast<const char*>(data);
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size));
    const size_t nameLength = nl ? static_cast<size_t>(nl - p) : size;
    const std::string name(p, nameLength);
    const std::string rest = nl ? std::string(nl + 1, p + size) : std::string();

    XString n, text, out;
    if (!n.setFromUtf8(name.c_str()) || !text.setFromUtf8(rest.c_str())) return 0;
    ClsEncode enc;
    enc.setEncodingMode(n);
    const int32_t mode = enc.m_encodingMode;
    if (mode < 1 || mode > 16 || mode == 5 || mode == 9) __builtin_trap();
    // The name as the object holds it: a leading UTF-8 mark is not part of the text.
    if (ClsEncode::modeForName(n.getUtf8()) != mode) __builtin_trap();
    DataBuffer decoded;
    if (!enc.decodeString(text, decoded)) __builtin_trap();

    DataBuffer bytes;
    if (!bytes.append(rest.data(), static_cast<uint32_t>(rest.size()))) __builtin_trap();
    if (!enc.encodeBytes(bytes, out)) __builtin_trap();
    out.getUtf16();
    return 0;
}
