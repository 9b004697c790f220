// The EUC-JP block decoder at every level this processor runs against the page's one-code-at-a-
// time decoder, to UTF-16LE (units and losses) and to UTF-8 (the reference's units written as
// UTF-8, or a stop where the reference lost a byte or gave 0000). The first input byte sets where
// the text is cut into pieces; then a byte below 0x80 stands for itself, a byte from C0 up and
// the next one pick a pair the table maps (from E0 up, one of the rows of kana and punctuation;
// below, any JIS X 0208 cell or 8E kana), and a byte 80-BF is followed by a raw byte (8F, A0,
// FF, a lead without its pair, an empty cell's bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzReader.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/DoubleByteKernels.h"
#include "charset/EucJpBlockDecoder.h"
#include "charset/UnicodeKernels.h"
#include "log/LogBase.h"
#include "support/EucJpDecodes.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

using Level = EucJpBlockDecoder::Level;

struct Page {
    const DbcsDecodeTable* table = nullptr;
    std::vector<uint16_t> pairs;   // lead << 8 | trail
    std::vector<uint16_t> common;  // those of the rows of kana and punctuation (A4, A5, A1)
};

const Page& page() {
    static Page p;
    if (p.table == nullptr) {
        LogNull log;
        const UnicodeLookup* single = nullptr;
        if (!CodePageTables::acquireDecode(51932, log, single, p.table) || p.table == nullptr || !p.table->hasView())
            std::abort();
        for (uint32_t b = 0x80; b < 256; ++b)
            for (uint32_t t = 0; t < 256; ++t)
                if (p.table->rows()[b][t] != 0) {
                    p.pairs.push_back(static_cast<uint16_t>(b << 8 | t));
                    if (b == 0xA4 || b == 0xA5 || b == 0xA1) p.common.push_back(static_cast<uint16_t>(b << 8 | t));
                }
    }
    return p;
}

using Result = support::EucJpDecoded;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 18)) return 0;
    const Page& pg = page();
    FuzzReader r(data, size);
    const uint8_t cutStep = r.byte();
    std::vector<uint8_t> text;
    while (!r.empty()) {
        const uint8_t x = r.byte();
        if (x < 0x80) {
            text.push_back(x);
        } else if (x < 0xC0) {
            text.push_back(r.byte());
        } else {
            const std::vector<uint16_t>& pool = x >= 0xE0 ? pg.common : pg.pairs;
            const uint16_t v = pool[((static_cast<uint32_t>(x & 0x1F) << 8 | r.byte()) * 7919u) % pool.size()];
            text.push_back(static_cast<uint8_t>(v >> 8));
            text.push_back(static_cast<uint8_t>(v));
        }
    }
    const uint32_t n = static_cast<uint32_t>(text.size());
    std::vector<uint32_t> cuts;
    if (cutStep != 0)
        for (uint32_t c = cutStep; c < n; c += cutStep + (c & 63)) cuts.push_back(c);
    const uint8_t* in = text.data();

    // The references.
    const Result want16 = support::eucJpReference16(*pg.table, in, n);
    Result want8;
    if (!support::eucJpReference8(want16, want8)) return 0;  // no memory

    for (uint32_t l = 0; l <= static_cast<uint32_t>(EucJpBlockDecoder::best()); ++l) {
        const Level level = static_cast<Level>(l);
        for (const std::vector<uint32_t>& pieces : {std::vector<uint32_t>{}, cuts}) {
            const Result got16 = support::eucJpInPieces(level, *pg.table, in, n, true, pieces);
            if (got16.out != want16.out || got16.lost.count != want16.lost.count ||
                got16.lost.first != want16.lost.first)
                std::abort();
            const Result got8 = support::eucJpInPieces(level, *pg.table, in, n, false, pieces);
            if (got8.stopped != want8.stopped || got8.out != want8.out) std::abort();
        }
    }
    return 0;
}
