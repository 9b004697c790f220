// ISO-2022-JP -> UTF-16LE and -> UTF-8 through the one-pass decoders with each form of the block
// decoder in front (none; AVX2; AVX-512, each where the processor has it), beside ICU and glibc
// iconv on the same bytes. Three texts from the Japanese corpus (bench/make_corpora.py), lines in
// corpus order that go there and back without a loss and that iconv decodes to the same text:
// "1m", all such lines, as real text; "short", the lines where every run of non-ASCII characters
// (a run of pairs in ISO-2022-JP) is one to three characters long; "tight", those of them whose
// ASCII runs (the line feed aside) are at most four bytes too, the text on which blocks gain
// least. Each is cut at a line break at most 1 MiB of ISO-2022-JP bytes (the short ones come to
// less); the bytes processed are the ISO-2022-JP bytes.
//
// Names: JpBlocks/{utf16,utf8}/{1m,short,tight}/{none,avx2,avx512,icu,iconv}. The corpus directory is
// QX_CORPORA, else build/corpora.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "Corpora.h"
#include "DecodeLevelCases.h"
#include "IcuConvertRun.h"
#include "charset/EncodingConvert.h"
#include "charset/Iso2022JpBlockDecoder.h"
#include "charset/Japanese.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

#ifdef QX_HAVE_ICU
#include <unicode/ucnv.h>
#endif

using namespace quidlex;
using Level = Iso2022JpBlockDecoder::Level;

namespace {

using Text = bench::DecodeText;
using bench::bytesOf;

enum class Sample { real, shortRuns, tight };
const char* const kSampleNames[] = {"1m", "short", "tight"};

// Whether every run of non-ASCII characters in the UTF-8 line is one to three characters long
// and every ASCII run, the line feed aside, at most asciiMax bytes.
bool shortRunsOnly(std::string_view line, size_t asciiMax) {
    size_t run = 0, ascii = 0;
    for (const char c : line) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            run = 0;
            if (b != '\n' && ++ascii > asciiMax) return false;
        } else {
            ascii = 0;
            if ((b & 0xC0) != 0x80 && ++run > 3) return false;
        }
    }
    return true;
}

bool kept(Sample sample, std::string_view line) {
    switch (sample) {
        case Sample::real: return true;
        case Sample::shortRuns: return shortRunsOnly(line, SIZE_MAX);
        case Sample::tight: return shortRunsOnly(line, 4);
    }
    return false;
}

// The kept lines of the Japanese corpus that belong to the sample.
const Text& textOf(Sample sample) {
    static Text cache[3];
    Text& t = cache[static_cast<int>(sample)];
    if (!t.encoded.empty()) return t;
    constexpr size_t kBytes = size_t{1} << 20;
    const std::string corpus = bench::readCorpus("ja", "16m");
    EncodingConvert conv;
    LogNull log;
    iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP");
    std::vector<char> peer;
    for (std::string_view line : bench::splitLines(corpus)) {
        if (cd == reinterpret_cast<iconv_t>(-1)) break;
        if (!kept(sample, line)) continue;
        DataBuffer iso, back;
        const auto* in = reinterpret_cast<const uint8_t*>(line.data());
        if (!conv.EncConvert(65001, 50220, in, static_cast<uint32_t>(line.size()), iso, log)) continue;
        if (!conv.EncConvert(50220, 65001, iso.getData(), iso.getSize(), back, log)) continue;
        if (back.getSize() != line.size() || std::memcmp(back.getData(), line.data(), line.size()) != 0) continue;
        const std::vector<uint8_t> isoLine = bytesOf(iso);
        peer.assign(3 * isoLine.size() + 16, 0);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t n = bench::iconvOnce(cd, isoLine, peer);
        if (n != line.size() || std::memcmp(peer.data(), line.data(), n) != 0) continue;
        if (t.encoded.size() + isoLine.size() > kBytes) break;
        t.encoded.insert(t.encoded.end(), isoLine.begin(), isoLine.end());
        t.utf8.insert(t.utf8.end(), line.begin(), line.end());
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    DataBuffer utf16;
    (void)conv.EncConvert(65001, 1200, t.utf8.data(), static_cast<uint32_t>(t.utf8.size()), utf16, log);
    t.utf16 = bytesOf(utf16);
    return t;
}

struct Case {
    bool toUtf16;
    Sample sample;
    Level level;
};

void runQx(benchmark::State& state, const Case* c) {
    const Text& t = textOf(c->sample);
    if (t.encoded.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    if (Iso2022JpBlockDecoder::usable(c->level) != c->level) {
        state.SkipWithError("the processor lacks this form");
        return;
    }
    Japanese j;
    LogNull log;
    DataBuffer out;
    const uint32_t n = static_cast<uint32_t>(t.encoded.size());
    bool ok = true;
    for (auto _ : state) {
        out.clear();
        ok = c->toUtf16 ? j.decodeIso2022JpToUtf16(t.encoded.data(), n, out, log, c->level)
                        : j.decodeIso2022JpToUtf8(t.encoded.data(), n, out, log, c->level);
        benchmark::DoNotOptimize(out.getData());
    }
    if (!ok || bytesOf(out) != (c->toUtf16 ? t.utf16 : t.utf8)) state.SkipWithError("decoding gave a different result");
    bench::setRate(state, t.encoded.size());
}

void runIconv(benchmark::State& state, const Case* c) {
    const Text& t = textOf(c->sample);
    bench::runIconv(state, c->toUtf16 ? "UTF-16LE" : "UTF-8", "ISO-2022-JP", t.encoded,
                    c->toUtf16 ? t.utf16.size() : t.utf8.size());
}

#ifdef QX_HAVE_ICU
void runIcu(benchmark::State& state, const Case* c) {
    const Text& t = textOf(c->sample);
    bench::runIcuDecode(state, "ISO_2022,locale=ja,version=0", c->toUtf16, t.encoded, c->toUtf16 ? t.utf16.size() : t.utf8.size());
}
#endif

void registerAll() {
    static std::vector<Case> cases;
    std::vector<std::pair<std::string, Sample>> samples;
    for (const Sample sample : {Sample::real, Sample::shortRuns, Sample::tight})
        samples.emplace_back(kSampleNames[static_cast<int>(sample)], sample);
    std::vector<std::pair<std::string, Level>> levels;
    for (const Level level : {Level::none, Level::avx2, Level::avx512})
        levels.emplace_back(Iso2022JpBlockDecoder::name(level), level);
#ifdef QX_HAVE_ICU
    bench::registerDecodeLevels(cases, "JpBlocks", samples, levels, runQx, runIcu, runIconv);
#else
    bench::registerDecodeLevels(cases, "JpBlocks", samples, levels, runQx, nullptr, runIconv);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::corporaPresent()) return 0;
    registerAll();
    return bench::runRegistered(argc, argv);
}
