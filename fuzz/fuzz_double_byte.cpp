// The block loops of the double-byte code pages against their one-code-at-a-time references.
// The input picks a code page and then builds text from its tables: a byte below 0x80 stands for
// itself; a byte from C0 up and the next one pick a pair (or, encoding, a unit) that the table
// maps; a byte 80-BF and the next one are taken raw (lead bytes with any trail, unmapped units).
// Every block loop the processor runs goes over the whole text and in pieces cut where the
// input says; output and losses must be those of the reference. With the mode's second bit the
// text is UTF-8 for the one-pass encoder instead (a byte C0 up and the next pick a character the
// page maps; 80-9F and the next are taken raw; A0-BF and the next give any character, from
// U+10000 up for B8-BF), whose every loop must write what its reference writes and stop where it
// stops, and whose conversion must give the bytes and losses of the two halves through UTF-16. Decoding, the text also goes to
// another page in one pass through the composed table, which must give what the two halves give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzReader.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/DoubleByteKernels.h"
#include "charset/EncodeTable.h"
#include "charset/Utf8ToDoubleByte.h"
#include "log/LogBase.h"
#include "support/EngineConvert.h"

using namespace quidlex;

namespace {

const int kPages[] = {932, 936, 949, 950, 51932, 1361, 10001, 20000, 20936};
constexpr size_t kPageCount = sizeof(kPages) / sizeof(kPages[0]);

struct Page {
    const DbcsDecodeTable* dec = nullptr;
    const EncodeTable* enc = nullptr;
    std::vector<uint16_t> pairs;  // lead << 8 | trail
    std::vector<uint16_t> units;  // units with a code
};

const Page& page(size_t k) {
    static Page pages[kPageCount];
    Page& p = pages[k];
    if (p.dec == nullptr) {
        LogNull log;
        const UnicodeLookup* single = nullptr;
        if (!CodePageTables::acquireDecode(kPages[k], log, single, p.dec) || p.dec == nullptr) std::abort();
        p.enc = CodePageTables::acquireEncode(kPages[k], log);
        if (p.enc == nullptr) std::abort();
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t t = 0; t < 256; ++t)
                if (p.dec->rows()[b][t] != 0) p.pairs.push_back(static_cast<uint16_t>(b << 8 | t));
        for (uint32_t u = 1; u < 65536; ++u)
            if (p.enc->code(static_cast<uint16_t>(u)) != 0) p.units.push_back(static_cast<uint16_t>(u));
    }
    return p;
}

// The composed table from page k to the page after it in kPages.
const std::vector<uint16_t>& composedAfter(size_t k) {
    static std::vector<uint16_t> tables[kPageCount];
    std::vector<uint16_t>& t = tables[k];
    if (t.empty()) {
        t.resize(DbcsDecodeTable::kFlatEntries);
        DoubleByteKernels::composeFlat(*page(k).dec, *page((k + 1) % kPageCount).enc, t.data());
    }
    return t;
}

struct Result {
    std::vector<uint8_t> out;
    LossTally lost;
};

template <typename Step>
Result inPieces(uint32_t n, const std::vector<uint32_t>& cuts, Step step) {
    Result r;
    r.out.resize(2 * static_cast<size_t>(n) + 16);
    uint8_t* o = r.out.data();
    uint32_t i = 0;
    for (uint32_t e : cuts) {
        if (e > i && e <= n) o = step(i, e, o, r.lost);
    }
    if (n > i) o = step(i, n, o, r.lost);
    r.out.resize(static_cast<size_t>(o - r.out.data()));
    return r;
}

void same(const Result& a, const Result& b) {
    if (a.out != b.out || a.lost.count != b.lost.count || a.lost.first != b.lost.first) std::abort();
}

void checkUtf8(FuzzReader& r, size_t pageIndex, const Page& pg) {
    std::vector<uint8_t> text;
    while (!r.empty()) {
        const uint8_t x = r.byte();
        if (x < 0x80) {
            text.push_back(x);
            continue;
        }
        const uint8_t y = r.byte();
        if (x >= 0xC0) support::putUtf8(text, pg.units[((static_cast<uint32_t>(x & 0x3F) << 8 | y) * 7919u) % pg.units.size()]);
        else if (x < 0xA0) text.insert(text.end(), {x, y});
        else if (x < 0xB8) support::putUtf8(text, static_cast<uint32_t>(x & 0x1F) << 11 | static_cast<uint32_t>(y) << 3 | (x & 7));
        else support::putUtf8(text, 0x10000 + (static_cast<uint32_t>(x & 7) << 14 | static_cast<uint32_t>(y) << 6));
    }
    if (!Utf8ToDoubleByte::serves(*pg.enc)) return;
    const auto n = static_cast<uint32_t>(text.size());
    std::vector<uint8_t> want(n + Utf8ToDoubleByte::kRoomAfter);
    uint32_t wantStop = 0;
    want.resize(static_cast<size_t>(Utf8ToDoubleByte::encodeScalar(*pg.enc, text.data(), n, wantStop, want.data()) -
                                    want.data()));
    for (const auto& level : Utf8ToDoubleByte::loops()) {
        std::vector<uint8_t> got(n + Utf8ToDoubleByte::kRoomAfter);
        uint32_t stop = 0;
        got.resize(static_cast<size_t>(level.loop(*pg.enc, text.data(), n, stop, got.data()) - got.data()));
        if (stop != wantStop || got != want) std::abort();
    }
    std::vector<uint8_t> fastOut, slowOut;
    const ConversionLosses fast = support::engineConvertCounted(65001, kPages[pageIndex], text, false, fastOut);
    const ConversionLosses slow = support::engineConvertCounted(65001, kPages[pageIndex], text, true, slowOut);
    if (fastOut != slowOut || fast.illFormed != slow.illFormed || fast.unencodable != slow.unencodable ||
        fast.firstLossOffset != slow.firstLossOffset || fast.failed != slow.failed)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 18)) return 0;
    FuzzReader r(data, size);
    const size_t pageIndex = r.byte() % kPageCount;
    const Page& pg = page(pageIndex);
    const uint8_t mode = r.byte();
    const bool encoding = (mode & 1) != 0;
    const uint8_t cutStep = r.byte();
    if ((mode & 2) != 0) {
        checkUtf8(r, pageIndex, pg);
        return 0;
    }
    std::vector<uint8_t> text;
    while (!r.empty()) {
        const uint8_t x = r.byte();
        if (x < 0x80) {
            text.push_back(x);
            if (encoding) text.push_back(0);  // the unit of the same value
            continue;
        }
        const uint8_t y = r.byte();
        const uint32_t pick = (static_cast<uint32_t>(x & 0x3F) << 8 | y) * 7919u;
        uint16_t v = static_cast<uint16_t>(x << 8 | y);
        if (x >= 0xC0) v = encoding ? pg.units[pick % pg.units.size()] : pg.pairs[pick % pg.pairs.size()];
        if (encoding) {
            text.push_back(static_cast<uint8_t>(v));
            text.push_back(static_cast<uint8_t>(v >> 8));
        } else {
            text.push_back(static_cast<uint8_t>(v >> 8));
            text.push_back(static_cast<uint8_t>(v));
        }
    }
    std::vector<uint32_t> cuts;
    const uint32_t n = static_cast<uint32_t>(encoding ? text.size() / 2 : text.size());
    if (cutStep != 0) {
        for (uint32_t c = cutStep; c < n; c += cutStep + (c & 63)) cuts.push_back(c);
    }
    const uint8_t* in = text.data();
    if (encoding) {
        auto plain = [&](uint32_t& i, uint32_t e, uint8_t* o, LossTally& lost) {
            return DoubleByteKernels::encodeScalar(*pg.enc, in, i, e, o, lost);
        };
        const Result want = inPieces(n, {}, plain);
        for (const auto& level : DoubleByteKernels::encodeLoops()) {
            auto fast = [&](uint32_t& i, uint32_t e, uint8_t* o, LossTally& lost) {
                return level.loop(*pg.enc, in, i, e, o, lost);
            };
            same(inPieces(n, {}, fast), want);
            same(inPieces(n, cuts, fast), want);
        }
    } else {
        auto plain = [&](uint32_t& i, uint32_t e, uint8_t* o, LossTally& lost) {
            return DoubleByteKernels::decodeScalar(*pg.dec, in, n, i, e, o, lost);
        };
        const Result want = inPieces(n, {}, plain);
        for (const auto& level : DoubleByteKernels::decodeLoops()) {
            auto fast = [&](uint32_t& i, uint32_t e, uint8_t* o, LossTally& lost) {
                return level.loop(*pg.dec, in, n, i, e, o, lost);
            };
            same(inPieces(n, {}, fast), want);
            same(inPieces(n, cuts, fast), want);
        }
        // To the next page in one pass: every level as the plain loop, and that, when it gives a
        // result, the bytes of the decoded units encoded for the other page, with nothing lost.
        const Page& other = page((pageIndex + 1) % kPageCount);
        const uint16_t* composed = composedAfter(pageIndex).data();
        const bool asciiKept = pg.dec->isAsciiIdentity() && other.enc->isAsciiIdentity();
        auto transcode = [&](DoubleByteKernels::TranscodeLoop loop, std::vector<uint8_t>& out) {
            out.assign(2 * static_cast<size_t>(n) + 128, 0);
            uint32_t i = 0;
            const uint8_t* e = loop(*pg.dec, composed, asciiKept, in, n, i, n, out.data());
            out.resize(e != nullptr ? static_cast<size_t>(e - out.data()) : 0);
            return e != nullptr;
        };
        std::vector<uint8_t> onePass;
        const bool done = transcode(DoubleByteKernels::transcodeScalar, onePass);
        for (const auto& level : DoubleByteKernels::transcodeLoops()) {
            std::vector<uint8_t> got;
            if (transcode(level.loop, got) != done || got != onePass) std::abort();
        }
        if (done) {
            const uint32_t units = static_cast<uint32_t>(want.out.size() / 2);
            Result halves;
            halves.out.resize(want.out.size() + 16);
            uint32_t u = 0;
            uint8_t* e = DoubleByteKernels::encodeScalar(*other.enc, want.out.data(), u, units, halves.out.data(), halves.lost);
            halves.out.resize(static_cast<size_t>(e - halves.out.data()));
            if (want.lost.count != 0 || halves.lost.count != 0 || halves.out != onePass) std::abort();
        }
    }
    return 0;
}
