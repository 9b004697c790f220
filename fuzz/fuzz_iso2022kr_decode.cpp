// ISO-2022-KR decoding: the transcoder on any bytes (no read past the input, never more output
// than input), and the engine's conversions to UTF-8 and UTF-16LE, whose one-pass forms must
// give exactly what the way through 949 gives, on token-built text.
#include "fuzz_iso2022_common.h"

using namespace fuzz_iso2022;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const Bytes raw(data + 1, data + size);
    DataBuffer ks;
    Korean().decodeIso2022Kr(raw.data(), static_cast<uint32_t>(raw.size()), ks);
    check(ks.getSize() <= raw.size());
    check(engine(50225, 65001, raw) == decodeStepwise(true, raw));
    check(engine(50225, 1200, raw) == decodeStepwise(true, raw, 1200));

    FuzzReader r(data, size);
    const Bytes text = isoText(r, true);
    check(engine(50225, 65001, text) == decodeStepwise(true, text));
    check(engine(50225, 1200, text) == decodeStepwise(true, text, 1200));
    return 0;
}
