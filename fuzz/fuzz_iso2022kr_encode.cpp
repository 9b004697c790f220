// ISO-2022-KR encoding: the transcoder on any bytes (no read past the input, only 7-bit output),
// decode(encode(x)) = x for 949 text of ASCII and KS X 1001 codes, and the engine's conversions
// from UTF-8 and UTF-16LE, whose one-pass forms must give exactly what the way through 949 gives,
// with the block steps of every level this processor runs giving exactly what the plain step gives.
#include "charset/Iso2022KrBlockEncoder.h"
#include "fuzz_iso2022_common.h"

using namespace fuzz_iso2022;
using quidlex::Iso2022KrBlockEncoder;

namespace {

Result oneWay(bool fromUtf8, const Bytes& in, const Iso2022KrBlockEncoder::Level* level) {
    LogNull log;
    DataBuffer out;
    const uint32_t n = static_cast<uint32_t>(in.size());
    const bool ok = fromUtf8 ? Korean().encodeUtf8ToIso2022Kr(in.data(), n, out, log, level)
                             : Korean().encodeUtf16ToIso2022Kr(in.data(), n, out, log, level);
    return {bytesOf(out), ok};
}

void checkLevels(bool fromUtf8, const Bytes& in) {
    static const std::vector<Iso2022KrBlockEncoder::Level> levels = Iso2022KrBlockEncoder::levels();
    const Result plain = oneWay(fromUtf8, in, nullptr);
    for (const auto& level : levels) check(oneWay(fromUtf8, in, &level) == plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const Bytes raw(data + 1, data + size);
    DataBuffer iso;
    Korean().encodeIso2022Kr(raw.data(), static_cast<uint32_t>(raw.size()), iso);
    for (uint32_t i = 0; i < iso.getSize(); ++i) check(iso.getData()[i] < 0x80);

    // ASCII but ESC, SO and SI, and KS X 1001 codes.
    FuzzReader r(data, size);
    Bytes ks;
    while (!r.empty() && ks.size() < kMaxInput) {
        const uint8_t t = r.byte();
        if (t & 1) {
            uint8_t b = static_cast<uint8_t>(t >> 1);
            if (b == 0x1B || b == 0x0E || b == 0x0F) b = 0x20;
            ks.push_back(b);
        } else {
            ks.push_back(static_cast<uint8_t>(0xA1 + (t >> 1) % 94));
            ks.push_back(static_cast<uint8_t>(0xA1 + r.byte() % 94));
        }
    }
    DataBuffer encoded, back;
    check(Korean().encodeIso2022Kr(ks.data(), static_cast<uint32_t>(ks.size()), encoded));
    check(Korean().decodeIso2022Kr(encoded.getData(), encoded.getSize(), back));
    check(bytesOf(back) == ks);

    FuzzReader u(data, size);
    const Bytes text = utf8Text(u, true);
    check(engine(65001, 50225, text) == encodeStepwise(true, text));
    check(engine(65001, 50225, raw) == encodeStepwise(true, raw));
    checkLevels(true, text);
    checkLevels(true, raw);

    FuzzReader w(data, size);
    const Bytes wide = utf16Text(w, true);
    check(engine(1200, 50225, wide) == encodeStepwise(true, wide, 1200));
    check(engine(1200, 50225, raw) == encodeStepwise(true, raw, 1200));
    checkLevels(false, wide);
    checkLevels(false, raw);
    return 0;
}
