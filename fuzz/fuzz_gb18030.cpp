// GB18030 (54936) decoding of random bytes: whole units, never more than one per input byte,
// nothing read past the input (the sanitizers watch a copy of exactly the input's size); and
// decode(encode(x)) = x for the well-formed UTF-16 made from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "charset/CodePageConverter.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    constexpr int kGb18030 = 54936;
    LogNull log;
    const std::vector<uint8_t> in(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);

    DataBuffer units;
    CodePageConverter::toUnicode(kGb18030, in.data(), n, units, log);
    if (units.getSize() % 2 != 0 || units.getSize() > 2ull * n) std::abort();

    // The input read as UTF-16LE with lone surrogates left out: every such text converts.
    std::vector<uint8_t> text;
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const uint16_t u = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
        const uint16_t next = i + 3 < n ? static_cast<uint16_t>(data[i + 2] | (data[i + 3] << 8)) : 0;
        if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            text.insert(text.end(), data + i, data + i + 4);
            i += 2;
        } else if (u < 0xD800 || u > 0xDFFF) {
            text.insert(text.end(), data + i, data + i + 2);
        }
    }
    if (text.empty()) return 0;
    DataBuffer encoded, decoded;
    if (!CodePageConverter::fromUnicode(kGb18030, text.data(), static_cast<uint32_t>(text.size()), encoded, log)) {
        std::abort();
    }
    const std::vector<uint8_t> code(encoded.getData(), encoded.getData() + encoded.getSize());
    if (!CodePageConverter::toUnicode(kGb18030, code.data(), static_cast<uint32_t>(code.size()), decoded, log)) {
        std::abort();
    }
    if (decoded.getSize() != text.size() || std::memcmp(decoded.getData(), text.data(), text.size()) != 0) {
        std::abort();
    }
    return 0;
}
