// GB18030 (54936) <-> UTF-16LE beside ICU's gb18030 converter and glibc iconv's GB18030, on the
// same bytes: the Chinese corpus of bench/make_corpora.py (translation catalogues, 64 KiB, 1 MiB
// and 16 MiB), with one four-byte character (a supplementary ideograph or emoji, or a Latin
// letter outside GBK) put at the end of every eighth line, so that about one character in a
// hundred takes the four-byte path. The GB18030 bytes are ICU's; ours must give the same.
//
// Run with --benchmark_enable_random_interleaving=true so that the three sides share the
// machine's ups and downs. Names: Decode/gb18030/{64k,1m,16m}/{qx,icu,iconv}, Encode/... .
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "Corpora.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

#ifdef QX_HAVE_ICU
#include <unicode/ucnv.h>
#endif

using namespace quidlex;

namespace {

constexpr int kGb18030 = 54936;

// One corpus size in both encodings. A non-empty error means the vectors may be empty or disagree,
// so each runner checks it before timing anything.
struct Data {
    std::string size;
    std::vector<uint8_t> utf16;
    std::vector<uint8_t> gb;
    std::string error;
};

// The corpus with a four-byte character at the end of every eighth line, as UTF-8.
std::string withFourByteCharacters(const std::string& text) {
    static const char* const extra[] = {"\xF0\xA0\x80\x80", "\xF0\x9F\x98\x80", "\xC3\xB6", "\xF0\xAA\x9C\x80",
                                        "\xE2\x82\xAF", "\xC5\x91"};
    std::string out;
    // A size hint only: the string still grows if the added characters need more than a hundredth
    // of the text.
    out.reserve(text.size() + text.size() / 100);
    uint32_t line = 0, pick = 0;
    for (char c : text) {
        if (c == '\n' && ++line % 8 == 0) out += extra[pick++ % (sizeof extra / sizeof extra[0])];
        out += c;
    }
    return out;
}

std::vector<uint8_t> bytesOf(const DataBuffer& db) {
    return db.getSize() == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(db.getData(), db.getData() + db.getSize());
}

// Builds both forms of one corpus size: UTF-8 with the extra characters, then UTF-16LE (1200),
// then GB18030 from that UTF-16. Failures come back in error rather than stopping the program, so
// the other sizes can still run.
Data load(const std::string& size) {
    Data d;
    d.size = size;
    const std::string corpus = bench::readCorpus("zh", size);
    if (corpus.empty()) {
        d.error = "no corpus: run bench/make_corpora.py (or set QX_CORPORA)";
        return d;
    }
    const std::string text = withFourByteCharacters(corpus);
    EncodingConvert conv;
    LogNull log;
    DataBuffer u16;
    if (!conv.EncConvert(65001, 1200, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                         u16, log)) {
        d.error = "corpus is not UTF-8";
        return d;
    }
    d.utf16 = bytesOf(u16);
#ifdef QX_HAVE_ICU
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("gb18030", &err);
    // Two UTF-16 bytes give at most four GB18030 bytes, so twice the input size is enough; the 16
    // leave a margin.
    std::vector<char> out(d.utf16.size() * 2 + 16);
    // ICU counts UTF-16 units, hence half the byte size. If ucnv_open failed, err already holds
    // the failure and this call does nothing, so the single check after the close covers both
    // steps.
    const int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(d.utf16.data()),
                                      static_cast<int32_t>(d.utf16.size() / 2), &err);
    ucnv_close(cnv);
    if (U_FAILURE(err)) {
        d.error = "ICU cannot encode the corpus";
        return d;
    }
    d.gb.assign(out.data(), out.data() + n);
    DataBuffer ours;
    (void)conv.EncConvert(1200, kGb18030, d.utf16.data(), static_cast<uint32_t>(d.utf16.size()), ours, log);
    // A mismatch disables this size for all sides, since they would no longer be converting the
    // same bytes.
    if (bytesOf(ours) != d.gb) d.error = "our GB18030 bytes differ from ICU's";
#else
    // With no ICU to refer to, our own output becomes the expected GB18030 form.
    DataBuffer ours;
    conv.EncConvert(1200, kGb18030, d.utf16.data(), static_cast<uint32_t>(d.utf16.size()), ours, log);
    d.gb = bytesOf(ours);
#endif
    return d;
}

// Loads a size on first use and keeps it, failed loads included. Loading another size may move the
// entries, so a returned reference holds only until then; each run asks again.
const Data& dataFor(const std::string& size) {
    static std::vector<Data> cache;
    for (const Data& d : cache)
        if (d.size == size) return d;
    cache.push_back(load(size));
    return cache.back();
}

void runQx(benchmark::State& state, const Data& d, bool decode) {
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    const std::vector<uint8_t>& in = decode ? d.gb : d.utf16;
    const std::vector<uint8_t>& expect = decode ? d.utf16 : d.gb;
    EncodingConvert conv;
    LogNull log;
    DataBuffer out;
    // Room for the whole result is requested before the timed loop, to keep buffer growth out of
    // the measurement.
    if (!out.ensureCapacity(static_cast<uint32_t>(expect.size() + 16))) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        out.clear();
        (void)conv.EncConvert(decode ? kGb18030 : 1200, decode ? 1200 : kGb18030, in.data(), static_cast<uint32_t>(in.size()),
                        out, log);
        benchmark::DoNotOptimize(out.getData());
    }
    // Checked once, outside the timing, on the last pass; only the length is compared, not the
    // bytes.
    if (out.getSize() != expect.size()) state.SkipWithError("conversion gave a different length");
    // The rate counts input bytes: GB18030 when decoding, UTF-16 when encoding, so the two
    // directions have different bases.
    bench::setRate(state, in.size());
}

#ifdef QX_HAVE_ICU
void runIcu(benchmark::State& state, const Data& d, bool decode) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("gb18030", &err);
    if (U_FAILURE(err) || !d.error.empty()) {
        if (cnv != nullptr) ucnv_close(cnv);
        state.SkipWithError("no ICU converter or no data");
        return;
    }
    // One buffer serves both directions; encoding has the larger worst case, four bytes for each
    // UTF-16 unit.
    std::vector<char> out(d.utf16.size() * 2 + 16);
    int32_t n = 0;
    for (auto _ : state) {
        // ICU functions return at once when handed a failure code, so a code left from one pass
        // would turn the later ones into no-ops.
        err = U_ZERO_ERROR;
        if (decode) {
            // Capacity and result are in UTF-16 units here: 1000 units make n 2000, comparable
            // with the byte sizes below.
            n = 2 * ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size() / 2),
                                  reinterpret_cast<const char*>(d.gb.data()), static_cast<int32_t>(d.gb.size()), &err);
        } else {
            n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(d.utf16.data()), static_cast<int32_t>(d.utf16.size() / 2),
                                &err);
        }
        benchmark::DoNotOptimize(out.data());
    }
    ucnv_close(cnv);
    if (static_cast<size_t>(n) != (decode ? d.utf16.size() : d.gb.size())) state.SkipWithError("ICU gave a different length");
    bench::setRate(state, decode ? d.gb.size() : d.utf16.size());
}
#endif

// glibc follows the 2022 edition, which maps a few codes otherwise; the length still agrees
// unless such a code occurs.
void runIconv(benchmark::State& state, const Data& d, bool decode) {
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    // The target charset comes before the source, as in iconv_open. The byte order is spelled out
    // because glibc's plain UTF-16 would write a byte order mark and change the length.
    if (decode) bench::runIconv(state, "UTF-16LE", "GB18030", d.gb, d.utf16.size());
    else bench::runIconv(state, "GB18030", "UTF-16LE", d.utf16, d.gb.size());
}

void registerAll() {
    for (const char* size : {"64k", "1m", "16m"}) {
        for (bool decode : {true, false}) {
            const std::string base = std::string(decode ? "Decode" : "Encode") + "/gb18030/" + size + "/";
            const std::string key = size;
            // The lambda runs long after this loop has ended, so it holds its own copies of key
            // and decode. The corpus is loaded inside it, before the runner's timed loop starts.
            benchmark::RegisterBenchmark((base + "qx").c_str(), [key, decode](benchmark::State& s) {
                runQx(s, dataFor(key), decode);
            });
#ifdef QX_HAVE_ICU
            benchmark::RegisterBenchmark((base + "icu").c_str(), [key, decode](benchmark::State& s) {
                runIcu(s, dataFor(key), decode);
            });
#endif
            benchmark::RegisterBenchmark((base + "iconv").c_str(), [key, decode](benchmark::State& s) {
                runIconv(s, dataFor(key), decode);
            });
        }
    }
}

}  // namespace

// Registration does not look for the corpora; a missing one shows up as skipped rows carrying the
// message from load.
int main(int argc, char** argv) {
    registerAll();
    return quidlex::bench::runRegistered(argc, argv);
}
