// Quoted-printable: the decoder on arbitrary bytes (held in a block of exactly their size, so
// that a read past the input is caught) against a line-by-line reference of its rules, with
// each block kernel the processor has and with none; the same on a text built from the input
// out of quoted-printable pieces (escapes, soft breaks, line ends, blanks), where the kernels
// take most blocks and leave the rest to the byte rules at every offset; and the round trip
// of arbitrary bytes through the encoder with its line-length limit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "encoding/ContentCoding.h"
#include "encoding/QpBlockDecoder.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isF(uint8_t c) { return c == 'F' || c == 'f'; }

// The rules one line at a time, without any fast path.
std::string reference(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == 0) n = i;
    }
    std::string out;
    size_t start = 0;
    while (start < n) {
        size_t end = start;
        while (end < n && p[end] != '\n') ++end;
        const bool lf = end < n;
        size_t keep = end;
        while (keep > start && (p[keep - 1] == ' ' || p[keep - 1] == '\t' || p[keep - 1] == '\r')) --keep;
        if (keep == start) {
            keep = end;
            while (keep > start && p[keep - 1] == '\r') --keep;
        }
        bool soft = false;
        for (size_t i = start; i < keep;) {
            if (p[i] != '=') {
                out += static_cast<char>(p[i++]);
            } else if (i + 1 == keep) {
                soft = true;
                break;
            } else if (i + 2 < keep && hexValue(p[i + 1]) >= 0 && hexValue(p[i + 2]) >= 0) {
                if (keep - i >= 9 && isF(p[i + 1]) && isF(p[i + 2]) && isF(p[i + 3]) && isF(p[i + 4]) &&
                    isF(p[i + 5]) && isF(p[i + 6]) && hexValue(p[i + 7]) >= 0 && hexValue(p[i + 8]) >= 0) {
                    out += static_cast<char>(hexValue(p[i + 7]) * 16 + hexValue(p[i + 8]));
                    i += 9;
                } else {
                    out += static_cast<char>(hexValue(p[i + 1]) * 16 + hexValue(p[i + 2]));
                    i += 3;
                }
            } else {
                out += '=';
                ++i;
            }
        }
        if (lf && !soft) out += "\r\n";
        start = end + 1;
    }
    return out;
}

// Decodes text (held in a block of its exact size) with every kernel level and with none, and
// checks each result against the reference.
void checkDecoder(const uint8_t* data, size_t size) {
    const uint32_t n = static_cast<uint32_t>(size);
    const std::vector<char> text(data, data + size);
    const std::string expect = reference(data, size);
    size_t lineFeeds = 0;
    for (size_t i = 0; i < size; ++i) lineFeeds += data[i] == '\n';
    const QpBlockDecoder::Level best = QpBlockDecoder::best();
    for (uint8_t level = 0; level <= static_cast<uint8_t>(best); ++level) {
        QpBlockDecoder::setLevel(static_cast<QpBlockDecoder::Level>(level));
        DataBuffer decoded;
        const bool ok = ContentCoding::decodeQuotedPrintable(text.data(), n, decoded);
        // Every line keeps or loses bytes, except that LF becomes CR LF.
        if (decoded.getSize() > size + lineFeeds) __builtin_trap();
        if (ok != (size != 0 && data[0] != 0)) __builtin_trap();
        if (expect.size() != decoded.getSize() ||
            (!expect.empty() && std::memcmp(expect.data(), decoded.getData(), expect.size()) != 0)) {
            __builtin_trap();
        }
    }
    QpBlockDecoder::setLevel(best);
}

// Pieces of quoted-printable text and the cases around them that the kernels must leave alone.
const char* const kPieces[] = {
    "=41", "=e9", "=\r\n", "\r\n", "abcdefg", "=FF", "=ff", "F", "=FFFFFFE9", "=", "=4", " ", "\t",
    "\r", "\n", " \r\n", "\t\r\n", "\r\r\n", "= \r\n", "=\r", "=0A", "\xE9", "x", "=\n", "=3D",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const uint32_t n = static_cast<uint32_t>(size);

    checkDecoder(data, size);
    std::string pieces;
    for (size_t i = 0; i < size; ++i) pieces += kPieces[data[i] % (sizeof kPieces / sizeof kPieces[0])];
    checkDecoder(reinterpret_cast<const uint8_t*>(pieces.data()), pieces.size());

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
    checkDecoder(reinterpret_cast<const uint8_t*>(enc.getString()), enc.getSize());
    DataBuffer back;
    ContentCoding::decodeQuotedPrintable(enc.getString(), enc.getSize(), back);
    if (back.getSize() != n || (n != 0 && std::memcmp(back.getData(), data, n) != 0)) __builtin_trap();
    return 0;
}
