// Fuzzes the UTF-7 decoder's levels: each level this processor runs must give the units, the
// malformed count and the first malformed offset of the byte-at-a-time reference, on the input,
// on the input from its second byte on (the blocks then meet other offsets), and on the input
// with each byte mapped to a few kinds of byte, which makes text of short runs and words.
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
    Decoded d{ran, {}, bad.count, bad.first};
    if (out.getSize() != 0) d.units.assign(out.getData(), out.getData() + out.getSize());
    return d;
}

void compareLevels(const uint8_t* p, size_t n) {
    const Decoded want = decodeAt(utf7::DecodeLevel::scalar, p, n);
    for (utf7::DecodeLevel level : {utf7::DecodeLevel::sse2, utf7::DecodeLevel::ssse3, utf7::DecodeLevel::avx2})
        check(decodeAt(level, p, n) == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    compareLevels(data, size);
    if (size > 1) compareLevels(data + 1, size - 1);
    // Mostly base64 bytes, then the bytes that open, close and separate runs.
    static const uint8_t kKinds[] = {'A', 'B', 'Q', 'g', 'w', '0', '9', '+', '/', 'E', 'z', 'A',
                                     '+', '+', '-', '-', ' ', ' ', '.', '\n', 0x00, 0x80, '=', '~'};
    std::vector<uint8_t> mapped(size);
    for (size_t i = 0; i < size; ++i) mapped[i] = kKinds[data[i] % sizeof kKinds];
    compareLevels(mapped.data(), mapped.size());
    return 0;
}
