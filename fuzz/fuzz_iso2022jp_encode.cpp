// ISO-2022-JP encoding: the transcoder on any bytes (no read past the input, only 7-bit output
// for Shift-JIS text), decode(encode(x)) = x for Shift-JIS text without user-defined codes,
// half-width katakana or the NEC-selected rows (which come back as their IBM codes), and the
// engine's conversions from UTF-8 and UTF-16LE, whose one-pass forms must give exactly what
// the way through Shift-JIS gives.
#include "fuzz_iso2022_common.h"

using namespace fuzz_iso2022;

namespace {

bool isLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEC) || b == 0xEF; }

// Shift-JIS text from the fuzzer's bytes: ASCII but ESC, SO and SI, double-byte codes of the
// JIS X 0208 rows, and the IBM extension codes the decoder's table holds.
Bytes shiftJisText(FuzzReader& r) {
    const uint8_t* ibm = Japanese::ibmExtensionTable();
    Bytes out;
    while (!r.empty() && out.size() < kMaxInput) {
        const uint8_t t = r.byte();
        if (t % 3 == 0) {
            uint8_t b = static_cast<uint8_t>(r.byte() & 0x7F);
            if (b == 0x1B || b == 0x0E || b == 0x0F) b = 0x20;
            out.push_back(b);
        } else if (t % 3 == 1 || ibm == nullptr) {
            uint8_t lead = r.byte();
            while (!isLead(lead)) lead = static_cast<uint8_t>(lead + 7);
            uint8_t trail = static_cast<uint8_t>(0x40 + r.byte() % 0xBD);
            if (trail == 0x7F) trail = 0x80;
            out.insert(out.end(), {lead, trail});
        } else {
            const uint32_t k = 2 * (r.byte() % 188 + 188 * (t & 1));
            if (ibm[k] >= 0xFA) out.insert(out.end(), {ibm[k], ibm[k + 1]});
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const Bytes raw(data + 1, data + size);
    DataBuffer jis;
    Japanese().encodeIso2022Jp(raw.data(), static_cast<uint32_t>(raw.size()), jis);

    FuzzReader r(data, size);
    const Bytes sjis = shiftJisText(r);
    DataBuffer iso, back;
    check(Japanese().encodeIso2022Jp(sjis.data(), static_cast<uint32_t>(sjis.size()), iso));
    for (uint32_t i = 0; i < iso.getSize(); ++i) check(iso.getData()[i] < 0x80);
    check(Japanese().decodeIso2022Jp(iso.getData(), iso.getSize(), back));
    check(bytesOf(back) == sjis);

    FuzzReader u(data, size);
    const Bytes text = utf8Text(u, false);
    check(engine(65001, 50222, text) == encodeStepwise(false, text));
    check(engine(65001, 50220, raw) == encodeStepwise(false, raw));

    FuzzReader w(data, size);
    const Bytes wide = utf16Text(w, false);
    check(engine(1200, 50221, wide) == encodeStepwise(false, wide, 1200));
    check(engine(1200, 50220, raw) == encodeStepwise(false, raw, 1200));
    return 0;
}
