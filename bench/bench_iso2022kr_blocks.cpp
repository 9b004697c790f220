// ISO-2022-KR -> UTF-16LE and -> UTF-8 through the one-pass decoders with each form of their
// block step (plain: none; AVX2; AVX-512, each where the processor has it), beside ICU and
// glibc iconv on the same bytes. The text is the Korean corpus (bench/make_corpora.py), each
// line encoded on its own as a mailer does it (the designation at the start of every line),
// keeping the lines that go there and back without a loss and that ICU and iconv decode to the
// same text, up to 1 MiB and 16 MiB of ISO-2022-KR bytes; the bytes processed are the
// ISO-2022-KR bytes.
//
// Names: KrBlocks/{utf16,utf8}/{1m,16m}/{plain,avx2,avx512,icu,iconv}. The corpus directory is
// QX_CORPORA, else build/corpora.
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
#include "IcuConvertRun.h"
#include "charset/EncodingConvert.h"
#include "charset/Iso2022KrBlockDecoder.h"
#include "charset/Korean.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

#ifdef QX_HAVE_ICU
#include <unicode/ucnv.h>
#endif

using namespace quidlex;

namespace {

using Text = bench::DecodeText;
using bench::bytesOf;

// Whether the peers decode the ISO-2022-KR line iso to the UTF-8 line.
bool peersAgree(iconv_t cd, [[maybe_unused]] void* icu, const DataBuffer& iso, std::string_view line) {
    const std::vector<uint8_t> in = bytesOf(iso);
    std::vector<char> out(3 * in.size() + 16);
    const size_t n = bench::iconvOnce(cd, in, out);
    if (n != line.size() || std::memcmp(out.data(), line.data(), n) != 0) return false;
#ifdef QX_HAVE_ICU
    UErrorCode e = U_ZERO_ERROR;
    auto* cnv = static_cast<UConverter*>(icu);
    if (cnv == nullptr) return false;
    ucnv_reset(cnv);
    const int32_t m = ucnv_toAlgorithmic(UCNV_UTF8, cnv, out.data(), static_cast<int32_t>(out.size()),
                                         reinterpret_cast<const char*>(in.data()), static_cast<int32_t>(in.size()), &e);
    if (U_FAILURE(e) || static_cast<size_t>(m) != line.size() || std::memcmp(out.data(), line.data(), line.size()) != 0)
        return false;
#endif
    return true;
}

// The kept lines of the Korean corpus, in corpus order, up to bytes of ISO-2022-KR.
const Text& textOf(size_t bytes) {
    static std::map<size_t, Text> cache;
    auto found = cache.find(bytes);
    if (found != cache.end()) return found->second;
    Text t;
    const std::string corpus = bench::readCorpus("ko", "16m");
    EncodingConvert conv;
    LogNull log;
    iconv_t cd = iconv_open("UTF-8", "ISO-2022-KR");
    void* icu = nullptr;
#ifdef QX_HAVE_ICU
    UErrorCode e = U_ZERO_ERROR;
    icu = ucnv_open("ISO_2022,locale=ko,version=0", &e);
    if (U_FAILURE(e)) icu = nullptr;
#endif
    for (std::string_view line : bench::splitLines(corpus)) {
        if (cd == reinterpret_cast<iconv_t>(-1)) break;
        DataBuffer iso, back;
        const auto* in = reinterpret_cast<const uint8_t*>(line.data());
        if (!conv.EncConvert(65001, 50225, in, static_cast<uint32_t>(line.size()), iso, log)) continue;
        if (!conv.EncConvert(50225, 65001, iso.getData(), iso.getSize(), back, log)) continue;
        if (back.getSize() != line.size() || std::memcmp(back.getData(), line.data(), line.size()) != 0) continue;
        if (!peersAgree(cd, icu, iso, line)) continue;
        if (t.encoded.size() + iso.getSize() > bytes) break;
        t.encoded.insert(t.encoded.end(), iso.getData(), iso.getData() + iso.getSize());
        t.utf8.insert(t.utf8.end(), line.begin(), line.end());
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
#ifdef QX_HAVE_ICU
    if (icu != nullptr) ucnv_close(static_cast<UConverter*>(icu));
#endif
    DataBuffer utf16;
    (void)conv.EncConvert(65001, 1200, t.utf8.data(), static_cast<uint32_t>(t.utf8.size()), utf16, log);
    t.utf16 = bytesOf(utf16);
    return cache.emplace(bytes, std::move(t)).first->second;
}

struct Case {
    bool toUtf16;
    const bench::CorpusSize* size;
    KrBlockLevel level;
};

void runQx(benchmark::State& state, const Case* c) {
    const Text& t = textOf(c->size->bytes);
    if (t.encoded.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    if (c->level > Iso2022KrBlockDecoder::hostLevel()) {
        state.SkipWithError("the processor lacks this form");
        return;
    }
    Korean k;
    LogNull log;
    DataBuffer out;
    const uint32_t n = static_cast<uint32_t>(t.encoded.size());
    bool ok = true;
    for (auto _ : state) {
        out.clear();
        ok = c->toUtf16 ? k.decodeIso2022KrToUtf16At(c->level, t.encoded.data(), n, out, log)
                        : k.decodeIso2022KrToUtf8At(c->level, t.encoded.data(), n, out, log);
        benchmark::DoNotOptimize(out.getData());
    }
    if (!ok || bytesOf(out) != (c->toUtf16 ? t.utf16 : t.utf8)) state.SkipWithError("decoding gave a different result");
    bench::setRate(state, t.encoded.size());
}

void runIconv(benchmark::State& state, const Case* c) {
    const Text& t = textOf(c->size->bytes);
    bench::runIconv(state, c->toUtf16 ? "UTF-16LE" : "UTF-8", "ISO-2022-KR", t.encoded,
                    c->toUtf16 ? t.utf16.size() : t.utf8.size());
}

#ifdef QX_HAVE_ICU
void runIcu(benchmark::State& state, const Case* c) {
    const Text& t = textOf(c->size->bytes);
    bench::runIcuDecode(state, "ISO_2022,locale=ko,version=0", c->toUtf16, t.encoded,
                        c->toUtf16 ? t.utf16.size() : t.utf8.size());
}
#endif

void registerAll() {
    static std::vector<Case> cases;
    std::vector<std::pair<std::string, const bench::CorpusSize*>> sizes;
    for (const bench::CorpusSize& size : bench::corpusSizes()) sizes.emplace_back(size.name, &size);
    const std::vector<std::pair<std::string, KrBlockLevel>> levels = {
            {"plain", KrBlockLevel::plain}, {"avx2", KrBlockLevel::avx2}, {"avx512", KrBlockLevel::avx512}};
#ifdef QX_HAVE_ICU
    bench::registerDecodeLevels(cases, "KrBlocks", sizes, levels, runQx, runIcu, runIconv);
#else
    bench::registerDecodeLevels(cases, "KrBlocks", sizes, levels, runQx, nullptr, runIconv);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::corporaPresent()) return 0;
    registerAll();
    return bench::runRegistered(argc, argv);
}
