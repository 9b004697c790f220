// Runs every level of the single-byte kernels this machine offers over random bytes, random
// UTF-16 and UTF-8 (the bytes as they are, and the UTF-8 of what they decode to, mostly
// characters the page maps) through a single-byte code page picked by the first byte, and stops
// on the first level whose result or bytes differ from the scalar level. A selector bit keeps the UTF-16 within a
// few pages (00, the table's own units, and one far page) so that the page held in registers is
// both hit and changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "charset/CodePageTables.h"
#include "charset/EncodeTable.h"
#include "charset/SingleByteKernels.h"
#include "charset/UnicodeLookup.h"
#include "log/LogBase.h"
#include "support/ReferenceUnicode.h"
#include "support/SingleByteKernelCheck.h"

using namespace quidlex;

namespace {

const std::vector<int>& singleBytePages() {
    static const std::vector<int> pages = [] {
        std::vector<int> found;
        uint32_t count = 0;
        const int* cps = CodePageTables::supportedCodePages(count);
        for (uint32_t i = 0; i < count; ++i)
            if (CodePageTables::info(cps[i])->kind == CodePageKind::Single) found.push_back(cps[i]);
        return found;
    }();
    return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 18)) return 0;
    const std::vector<int>& pages = singleBytePages();
    if (pages.empty()) return 0;
    const int cp = pages[data[0] % pages.size()];
    LogNull log;
    const UnicodeLookup* single = nullptr;
    const DbcsDecodeTable* dbcs = nullptr;
    if (!CodePageTables::acquireDecode(cp, log, single, dbcs) || single == nullptr) return 0;
    const uint8_t* in = data + 2;
    const size_t n = size - 2;
    if (!support::singleByteDecodeMismatch(*single, in, n).empty()) std::abort();

    const EncodeTable* enc = CodePageTables::acquireEncode(cp, log);
    if (enc == nullptr || !SingleByteKernels::encodes(*enc)) return 0;
    if (!support::singleByteFromUtf8Mismatch(*enc, in, n).empty()) std::abort();
    std::vector<uint8_t> decoded;
    for (size_t i = 0; i < n; ++i) {
        // A byte of 00 gives a four-byte character instead, which the fused path declines.
        const uint16_t u = in[i] == 0 ? 0xD83D : single->unit(in[i]);
        decoded.push_back(static_cast<uint8_t>(u));
        decoded.push_back(static_cast<uint8_t>(u >> 8));
        if (in[i] == 0) decoded.insert(decoded.end(), {0x00, 0xDE});
    }
    const std::vector<uint8_t> utf8 = support::plainUtf16ToUtf8(decoded.data(), decoded.size());
    if (!support::singleByteFromUtf8Mismatch(*enc, utf8.data(), utf8.size()).empty()) std::abort();
    std::vector<uint8_t> units(in, in + (n & ~size_t{1}));
    if ((data[1] & 1) != 0) {
        // Each unit's high byte becomes 00, the page of the unit its low byte decodes to, or 4E.
        for (size_t i = 0; i + 1 < units.size(); i += 2) {
            const uint16_t u = single->unit(units[i]);
            const uint8_t pick = units[i + 1] % 8;
            units[i + 1] = pick < 3 ? 0 : pick < 7 ? static_cast<uint8_t>(u >> 8) : 0x4E;
            if (pick >= 3 && pick < 7) units[i] = static_cast<uint8_t>(u);
        }
    }
    if (!support::singleByteEncodeMismatch(*enc, units.data(), units.size() / 2).empty()) std::abort();
    return 0;
}
