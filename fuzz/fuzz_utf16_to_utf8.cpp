// Fuzzes the forms of the UTF-16 to UTF-8 encoder against each other and the byte-at-a-time
// reference. Each pair of input bytes makes one unit, of a class chosen by the first byte's
// top bits, so that the runs of ASCII, two- and three-byte units the vector blocks take come
// often, with U+0000 and surrogates (paired or not) among them; both byte orders.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "charset/ConversionLosses.h"
#include "charset/Utf16ToUtf8.h"
#include "support/Bytes.h"
#include "support/ReferenceUnicode.h"
#include "text/DataBuffer.h"

namespace {

using quidlex::DataBuffer;
using quidlex::LossTally;
using quidlex::unicode::Utf16ToUtf8Level;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

uint16_t unitOf(uint8_t a, uint8_t b) {
    const uint32_t low = (static_cast<uint32_t>(a & 0x1F) << 8) | b;
    switch (a >> 5) {
        case 0: case 1: case 2: return static_cast<uint16_t>(b & 0x7F);               // ASCII, U+0000 now and then
        case 3: return static_cast<uint16_t>(0x80 + low % 0x780);                     // two bytes
        case 4: case 5: return static_cast<uint16_t>(0x800 + low * 7 % 0xD000);       // three bytes below the surrogates
        case 6: return static_cast<uint16_t>(0xD800 + (low & 0x7FF));                 // a surrogate, either half
        default: return static_cast<uint16_t>(0xE000 + low % 0x2000);                 // three bytes above them
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint16_t> units;
    for (size_t k = 0; k + 1 < size; k += 2) units.push_back(unitOf(data[k], data[k + 1]));
    const quidlex::support::Bytes le = quidlex::support::le16(units);
    quidlex::support::Bytes be = le;
    for (size_t k = 0; k + 1 < be.size(); k += 2) std::swap(be[k], be[k + 1]);
    const quidlex::support::Bytes want = quidlex::support::plainUtf16ToUtf8(le.data(), le.size());
    const quidlex::support::ZeroUnits zeros = quidlex::support::zeroUnitsOf(le.data(), le.size());
    const auto n = static_cast<uint32_t>(units.size());
    for (auto level : {Utf16ToUtf8Level::scalar, Utf16ToUtf8Level::sse2, Utf16ToUtf8Level::avx2,
                       Utf16ToUtf8Level::avx512}) {
        for (bool big : {false, true}) {
            DataBuffer out;
            LossTally lost;
            const bool ok = big ? quidlex::unicode::utf16ToUtf8At<std::endian::big>(level, be.data(), n, out, lost)
                                : quidlex::unicode::utf16ToUtf8At<std::endian::little>(level, le.data(), n, out, lost);
            check(ok);
            check(quidlex::support::bytesOf(out) == want);
            check(lost.count == zeros.count && lost.first == zeros.first);
        }
    }
    return 0;
}
