// ISO-2022-JP decoding: the transcoder on any bytes (no read past the input, never more output
// than input), and the engine's conversions to UTF-8 and UTF-16LE, whose one-pass forms must
// give exactly what the way through Shift-JIS gives, on token-built text; and the one-pass
// decoders with the block decoder at every level the processor runs, which must give what
// they give alone.
#include "fuzz_iso2022_common.h"

using namespace fuzz_iso2022;
using quidlex::Iso2022JpBlockDecoder;

namespace {

Result onePass(const Bytes& in, bool toUtf8, Iso2022JpBlockDecoder::Level level) {
    LogNull log;
    DataBuffer out;
    const uint32_t n = static_cast<uint32_t>(in.size());
    const bool ok = toUtf8 ? Japanese().decodeIso2022JpToUtf8(in.data(), n, out, log, level)
                           : Japanese().decodeIso2022JpToUtf16(in.data(), n, out, log, level);
    return {bytesOf(out), ok};
}

void checkLevels(const Bytes& in) {
    using Level = Iso2022JpBlockDecoder::Level;
    for (bool toUtf8 : {false, true}) {
        const Result plain = onePass(in, toUtf8, Level::none);
        for (Level level : {Level::avx2, Level::avx512}) {
            if (Iso2022JpBlockDecoder::usable(level) == level) check(onePass(in, toUtf8, level) == plain);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const Bytes raw(data + 1, data + size);
    DataBuffer sjis;
    Japanese().decodeIso2022Jp(raw.data(), static_cast<uint32_t>(raw.size()), sjis);
    check(sjis.getSize() <= raw.size());
    check(engine(50220, 65001, raw) == decodeStepwise(false, raw));
    check(engine(50220, 1200, raw) == decodeStepwise(false, raw, 1200));
    checkLevels(raw);

    FuzzReader r(data, size);
    const Bytes text = isoText(r, false);
    const Result direct = engine(50221, 65001, text);
    check(direct == decodeStepwise(false, text));
    check(engine(50220, 1200, text) == decodeStepwise(false, text, 1200));
    checkLevels(text);
    return 0;
}
