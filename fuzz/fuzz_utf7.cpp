// Fuzzes the UTF-7 decoder's and encoder's levels against their one-at-a-time references. Each
// decoding level this processor runs must give the units, the malformed count and the first
// malformed offset of the reference, on the input, on the input from its second byte on (the
// blocks then meet other offsets), and on the input with each byte mapped to a few kinds of
// byte, which makes text of short runs and words. Each encoding level must give the reference's
// bytes for the input read as UTF-16LE and for units made of a few kinds, and those bytes must
// decode back to the units.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "charset/ConversionLosses.h"
#include "charset/Utf7.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

std::vector<uint8_t> bytesOf(const DataBuffer& b) {
    return b.getSize() == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(b.getData(), b.getData() + b.getSize());
}

struct Decoded {
    bool ran;
    std::vector<uint8_t> units;
    uint32_t malformed;
    int64_t first;
    bool operator==(const Decoded&) const = default;
};

Decoded decodeAt(utf7::DecodeLevel level, const uint8_t* p, size_t n) {
    DataBuffer out;
    LossTally bad;
    const bool ran = utf7::decodeAt(level, p, static_cast<uint32_t>(n), out, bad);
    return {ran, bytesOf(out), bad.count, bad.first};
}

// The fast levels run first, so that none finds the reference's output left in its staging.
void compareDecoders(const uint8_t* p, size_t n) {
    const Decoded sse2 = decodeAt(utf7::DecodeLevel::sse2, p, n);
    const Decoded ssse3 = decodeAt(utf7::DecodeLevel::ssse3, p, n);
    const Decoded avx2 = decodeAt(utf7::DecodeLevel::avx2, p, n);
    const Decoded want = decodeAt(utf7::DecodeLevel::scalar, p, n);
    check(sse2 == want && ssse3 == want && avx2 == want);
}

void compareEncoders(const uint8_t* p, size_t n) {
    DataBuffer fast, plain;
    check(utf7::encodeAt(utf7::EncodeLevel::avx2, p, static_cast<uint32_t>(n), fast));
    check(utf7::encodeAt(utf7::EncodeLevel::scalar, p, static_cast<uint32_t>(n), plain));
    check(bytesOf(fast) == bytesOf(plain));
    const Decoded back = decodeAt(utf7::DecodeLevel::scalar, plain.getData(), plain.getSize());
    const size_t mark = n >= 2 && p[0] == 0xFF && p[1] == 0xFE ? 2 : 0;
    check(back.malformed == 0 && back.units == std::vector<uint8_t>(p + mark, p + (n & ~size_t{1})));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    compareDecoders(data, size);
    if (size > 1) compareDecoders(data + 1, size - 1);
    // Mostly base64 bytes, then the bytes that open, close and separate runs.
    static const uint8_t kBytes[] = {'A', 'B', 'Q', 'g', 'w', '0', '9', '+', '/', 'E', 'z', 'A',
                                     '+', '+', '-', '-', ' ', ' ', '.', '\n', 0x00, 0x80, '=', '~'};
    std::vector<uint8_t> mapped(size);
    for (size_t i = 0; i < size; ++i) mapped[i] = kBytes[data[i] % sizeof kBytes];
    compareDecoders(mapped.data(), mapped.size());

    compareEncoders(data, size);
    // Direct units, "+", units written in runs (ASCII, Latin, Cyrillic, CJK, surrogates, the ends).
    static const uint16_t kUnits[] = {'a', 'Z', '5', ' ', '-', '.', '\n', '+', '+', '~', '\\', 0x00,
                                      0xE9, 0x41E, 0x430, 0x65E5, 0xD83D, 0xDE00, 0xFFFF, 0x8000, 0xFF, 0x100};
    std::vector<uint8_t> units;
    for (size_t i = 0; i < size; ++i) {
        const uint16_t u = kUnits[data[i] % std::size(kUnits)];
        units.push_back(static_cast<uint8_t>(u));
        units.push_back(static_cast<uint8_t>(u >> 8));
    }
    compareEncoders(units.data(), units.size());
    return 0;
}
