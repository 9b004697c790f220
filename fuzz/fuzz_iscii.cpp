// The ISCII code pages with their script switches: decoding random bytes gives whole units,
// never more than one a byte, and reads nothing past the input (the sanitizers watch a copy of
// exactly its size); each unit that encodes on its own decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "charset/CodePageConverter.h"
#include "charset/ConversionLosses.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

using namespace quidlex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const int cp = 57002 + data[0] % 10;
    const std::vector<uint8_t> in(data + 1, data + size);
    const uint32_t n = static_cast<uint32_t>(in.size());
    LogNull log;
    DataBuffer units;
    LossTally lost;
    if (!CodePageConverter::toUnicode(cp, in.data(), n, units, log, lost)) std::abort();
    if (units.getSize() % 2 != 0 || units.getSize() > 2ull * n) std::abort();

    for (uint32_t i = 0; i + 1 < n && i < 64; i += 2) {
        const uint8_t unit[2] = {in[i], in[i + 1]};
        const uint16_t u = static_cast<uint16_t>(unit[0] | (unit[1] << 8));
        DataBuffer one, back;
        if (!CodePageConverter::fromUnicode(cp, unit, 2, one, log) || one.getSize() == 0) continue;
        if (!CodePageConverter::toUnicode(cp, one.getData(), one.getSize(), back, log)) std::abort();
        if (back.getSize() != 2 || (back.getData()[0] | (back.getData()[1] << 8)) != u) std::abort();
    }
    return 0;
}
