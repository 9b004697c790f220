// Quoted-printable: the decoder on arbitrary bytes (held in a block of exactly their size, so
// that a read past the input is caught), and the round trip of arbitrary bytes through the
// encoder with its line-length limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encoding/ContentCoding.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    const std::vector<char> text(data, data + size);

    DataBuffer decoded;
    const bool ok = ContentCoding::decodeQuotedPrintable(text.data(), n, decoded);
    // Every line keeps or loses bytes, except that LF becomes CR LF.
    size_t lineFeeds = 0;
    for (size_t i = 0; i < size; ++i) lineFeeds += data[i] == '\n';
    if (decoded.getSize() > size + lineFeeds) __builtin_trap();
    if (ok != (size != 0 && data[0] != 0)) __builtin_trap();

    ContentCoding cc;
    StringBuffer enc;
    if (!cc.encodeQuotedPrintable(data, n, enc)) __builtin_trap();
    const char* e = enc.getString();
    for (uint32_t i = 0, col = 0; i < enc.getSize(); ++i) {
        if (e[i] == '\r' && i + 1 < enc.getSize() && e[i + 1] == '\n') {
            col = 0;
            ++i;
            continue;
        }
        const uint8_t c = static_cast<uint8_t>(e[i]);
        if (c < 32 && c != '\t') __builtin_trap();  // only printable text and blanks
        if (c >= 127) __builtin_trap();
        if (++col > 76) __builtin_trap();
    }
    DataBuffer back;
    ContentCoding::decodeQuotedPrintable(enc.getString(), enc.getSize(), back);
    if (back.getSize() != n || (n != 0 && std::memcmp(back.getData(), data, n) != 0)) __builtin_trap();
    return 0;
}
