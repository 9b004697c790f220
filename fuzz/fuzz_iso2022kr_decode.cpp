// ISO-2022-KR decoding: the transcoder on any bytes (no read past the input, never more output
// than input), and the engine's conversions to UTF-8 and UTF-16LE, whose one-pass forms must
// give exactly what the way through 949 gives, on token-built text; the one-pass forms with
// each block step the host runs give what they give with none.
#include "charset/Iso2022KrBlockDecoder.h"
#include "fuzz_iso2022_common.h"

using namespace fuzz_iso2022;

namespace {

Result oneStep(quidlex::KrBlockLevel level, bool toUtf16, const Bytes& in) {
    LogNull log;
    DataBuffer out;
    const uint32_t n = static_cast<uint32_t>(in.size());
    const bool ok = toUtf16 ? Korean().decodeIso2022KrToUtf16At(level, in.data(), n, out, log)
                            : Korean().decodeIso2022KrToUtf8At(level, in.data(), n, out, log);
    return {bytesOf(out), ok};
}

void checkBlockSteps(const Bytes& in) {
    using quidlex::KrBlockLevel;
    for (const bool toUtf16 : {true, false}) {
        const Result plain = oneStep(KrBlockLevel::plain, toUtf16, in);
        for (const KrBlockLevel level : {KrBlockLevel::avx2, KrBlockLevel::avx512}) {
            if (level <= quidlex::Iso2022KrBlockDecoder::hostLevel()) check(oneStep(level, toUtf16, in) == plain);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const Bytes raw(data + 1, data + size);
    DataBuffer ks;
    Korean().decodeIso2022Kr(raw.data(), static_cast<uint32_t>(raw.size()), ks);
    check(ks.getSize() <= raw.size());
    check(engine(50225, 65001, raw) == decodeStepwise(true, raw));
    check(engine(50225, 1200, raw) == decodeStepwise(true, raw, 1200));
    checkBlockSteps(raw);

    FuzzReader r(data, size);
    const Bytes text = isoText(r, true);
    check(engine(50225, 65001, text) == decodeStepwise(true, text));
    check(engine(50225, 1200, text) == decodeStepwise(true, text, 1200));
    checkBlockSteps(text);
    return 0;
}
