// ISO-2022-JP decoding: the transcoder on any bytes (no read past the input, never more output
// than input), and the engine's conversions to UTF-8 and UTF-16LE, whose one-pass forms must
// give exactly what the way through Shift-JIS gives, on token-built text.
#include "fuzz_iso2022_common.h"

using namespace fuzz_iso2022;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const Bytes raw(data + 1, data + size);
    DataBuffer sjis;
    Japanese().decodeIso2022Jp(raw.data(), static_cast<uint32_t>(raw.size()), sjis);
    check(sjis.getSize() <= raw.size());
    check(engine(50220, 65001, raw) == decodeStepwise(false, raw));
    check(engine(50220, 1200, raw) == decodeStepwise(false, raw, 1200));

    FuzzReader r(data, size);
    const Bytes text = isoText(r, false);
    const Result direct = engine(50221, 65001, text);
    check(direct == decodeStepwise(false, text));
    check(engine(50220, 1200, text) == decodeStepwise(false, text, 1200));
    return 0;
}
