// EUC-JP (51932) -> UTF-16LE and -> UTF-8 through the EUC-JP block decoder at each of its
// levels (plain: the page's generic block loops to UTF-16LE, the plain step to UTF-8; AVX-512
// where the processor has it), beside ICU and glibc iconv on the same bytes. The text is
// the Japanese corpus (bench/make_corpora.py) encoded line by line, keeping the lines that go
// there and back without a loss and that iconv decodes to the same text, up to 1 MiB and 16 MiB
// of EUC-JP bytes; the bytes processed are the EUC-JP bytes.
//
// Names: EucJpBlocks/{utf16,utf8}/{1m,16m}/{plain,avx512,icu,iconv}. The corpus
// directory is QX_CORPORA, else build/corpora.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "Corpora.h"
#include "DecodeLevelCases.h"
#include "IconvRun.h"
#include "IcuConvertRun.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodingConvert.h"
#include "charset/EucJpBlockDecoder.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

using Level = EucJpBlockDecoder::Level;

using Text = bench::DecodeText;
using bench::bytesOf;

// The kept lines of the Japanese corpus, in corpus order, up to bytes of EUC-JP.
const Text& textOf(size_t bytes) {
    static std::map<size_t, Text> cache;
    auto found = cache.find(bytes);
    if (found != cache.end()) return found->second;
    Text t;
    const std::string corpus = bench::readCorpus("ja", "16m");
    EncodingConvert conv;
    LogNull log;
    iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    for (std::string_view line : bench::splitLines(corpus)) {
        if (cd == reinterpret_cast<iconv_t>(-1)) break;
        DataBuffer euc, back;
        const auto* in = reinterpret_cast<const uint8_t*>(line.data());
        if (!conv.EncConvert(65001, 51932, in, static_cast<uint32_t>(line.size()), euc, log)) continue;
        if (!conv.EncConvert(51932, 65001, euc.getData(), euc.getSize(), back, log)) continue;
        if (back.getSize() != line.size() || std::memcmp(back.getData(), line.data(), line.size()) != 0) continue;
        const std::vector<uint8_t> e = bytesOf(euc);
        std::vector<char> out(3 * e.size() + 16);
        const size_t n = bench::iconvOnce(cd, e, out);
        if (n != line.size() || std::memcmp(out.data(), line.data(), n) != 0) continue;
        if (t.encoded.size() + e.size() > bytes) break;
        t.encoded.insert(t.encoded.end(), e.begin(), e.end());
        t.utf8.insert(t.utf8.end(), line.begin(), line.end());
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    DataBuffer utf16;
    (void)conv.EncConvert(65001, 1200, t.utf8.data(), static_cast<uint32_t>(t.utf8.size()), utf16, log);
    t.utf16 = bytesOf(utf16);
    return cache.emplace(bytes, std::move(t)).first->second;
}

struct Case {
    bool toUtf16;
    const bench::CorpusSize* size;
    Level level;
};

void runQx(benchmark::State& state, const Case* c) {
    const Text& t = textOf(c->size->bytes);
    LogNull log;
    const UnicodeLookup* single = nullptr;
    const DbcsDecodeTable* table = nullptr;
    if (t.encoded.empty() || !CodePageTables::acquireDecode(51932, log, single, table) || table == nullptr) {
        state.SkipWithError("no corpus or no table");
        return;
    }
    if (c->level > EucJpBlockDecoder::best()) {
        state.SkipWithError("the processor lacks this form");
        return;
    }
    const uint32_t n = static_cast<uint32_t>(t.encoded.size());
    std::vector<uint8_t> out(3 * static_cast<size_t>(n) + 64);
    size_t made = 0;
    bool ok = true;
    for (auto _ : state) {
        uint32_t i = 0;
        LossTally lost;
        const uint8_t* e = c->toUtf16
                               ? EucJpBlockDecoder::toUtf16(c->level, *table, t.encoded.data(), n, i, n, out.data(), lost)
                               : EucJpBlockDecoder::toUtf8(c->level, *table, t.encoded.data(), n, i, n, out.data());
        ok = e != nullptr && lost.count == 0;
        made = ok ? static_cast<size_t>(e - out.data()) : 0;
        benchmark::DoNotOptimize(out.data());
    }
    const std::vector<uint8_t>& want = c->toUtf16 ? t.utf16 : t.utf8;
    if (!ok || made != want.size() || std::memcmp(out.data(), want.data(), made) != 0)
        state.SkipWithError("decoding gave a different result");
    bench::setRate(state, t.encoded.size());
}

void runIconv(benchmark::State& state, const Case* c) {
    const Text& t = textOf(c->size->bytes);
    bench::runIconv(state, c->toUtf16 ? "UTF-16LE" : "UTF-8", "EUC-JP", t.encoded,
                    c->toUtf16 ? t.utf16.size() : t.utf8.size());
}

#ifdef QX_HAVE_ICU
void runIcu(benchmark::State& state, const Case* c) {
    const Text& t = textOf(c->size->bytes);
    bench::runIcuDecode(state, "EUC-JP", c->toUtf16, t.encoded, c->toUtf16 ? t.utf16.size() : t.utf8.size());
}
#endif

void registerAll() {
    static std::vector<Case> cases;
    std::vector<std::pair<std::string, const bench::CorpusSize*>> sizes;
    for (const bench::CorpusSize& size : bench::corpusSizes()) sizes.emplace_back(size.name, &size);
    std::vector<std::pair<std::string, Level>> levels;
    for (const Level level : {Level::plain, Level::avx512}) levels.emplace_back(EucJpBlockDecoder::name(level), level);
#ifdef QX_HAVE_ICU
    bench::registerDecodeLevels(cases, "EucJpBlocks", sizes, levels, runQx, runIcu, runIconv);
#else
    bench::registerDecodeLevels(cases, "EucJpBlocks", sizes, levels, runQx, nullptr, runIconv);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::corporaPresent()) return 0;
    registerAll();
    return bench::runRegistered(argc, argv);
}
