// The levels of the single-byte kernels (AVX-512, AVX2, SSE2, scalar) one beside the other and
// beside ICU (ucnv_toUChars / ucnv_fromUChars) on the same bytes, so that the figures of a
// machine without AVX-512 or AVX2 can be read off this one. The text: the lines of a real-text
// corpus (bench/make_corpora.py) that our converter and ICU map to the same bytes both ways, in
// corpus order up to 1 MiB and 16 MiB of code-page bytes. The kernels run over the whole text in
// one call, past the caches where the converter would write so.
//
// Names: Decode/cpNNNN/SIZE/{avx512,avx2,sse2,scalar,icu}, Encode/cpNNNN/SIZE/...; a level the
// processor lacks is skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "Corpora.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/EncodeTable.h"
#include "charset/EncodingConvert.h"
#include "charset/SingleByteKernels.h"
#include "charset/UnicodeLookup.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

#ifdef QX_HAVE_ICU
#include <unicode/ucnv.h>
#endif

using namespace quidlex;

namespace {

// Ties one code page to its names in each converter: codePage for our tables and converter,
// icuName for ucnv_open, lang for the corpus that supplies the lines. The two names have to mean
// the same mapping, because a line that ICU converts differently is left out of the text.
struct Sample {
    int codePage;
    const char* lang;
    const char* icuName;
};

const Sample kSamples[] = {{1252, "fr", "windows-1252"}, {1251, "ru", "windows-1251"}, {437, "de", "ibm-437"},
                           {28591, "de", "ISO-8859-1"}};

// The same lines in both forms, appended in step, so that each vector is the input of one
// direction and the expected output of the other.
struct Data {
    std::vector<uint8_t> encoded, utf16;
};

#ifdef QX_HAVE_ICU
// The STOP callbacks make an unmappable character an error instead of a substitute, which is how
// icuAgrees notices it. Returns null if ICU does not know the name; otherwise the caller closes
// the converter.
UConverter* openIcu(const Sample& s) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(s.icuName, &err);
    if (U_FAILURE(err)) return nullptr;
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    return c;
}

// Whether ICU converts the line's bytes and units into each other exactly.
bool icuAgrees(UConverter* icu, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& units) {
    // The 16 spare elements keep the buffers non-empty and leave room for ICU's terminating NUL.
    // If ICU needed more than that it would report an overflow, which counts as disagreement.
    std::vector<char> b(bytes.size() + 16);
    std::vector<UChar> u(units.size() / 2 + 16);
    UErrorCode e1 = U_ZERO_ERROR, e2 = U_ZERO_ERROR;
    // Lengths are in units here: 10 bytes of UTF-16 are passed as 5. ICU reads units in the host's
    // byte order, so viewing the 1200 bytes as UChar presumes a little-endian host.
    const int32_t n1 = ucnv_fromUChars(icu, b.data(), static_cast<int32_t>(b.size()),
                                       reinterpret_cast<const UChar*>(units.data()),
                                       static_cast<int32_t>(units.size() / 2), &e1);
    const int32_t n2 = ucnv_toUChars(icu, u.data(), static_cast<int32_t>(u.size()),
                                     reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), &e2);
    // The length is tested before each memcmp, so only equally long results are compared, and n2
    // is doubled because ICU counts units while units holds bytes.
    return U_SUCCESS(e1) && U_SUCCESS(e2) && static_cast<size_t>(n1) == bytes.size() &&
           std::memcmp(b.data(), bytes.data(), bytes.size()) == 0 && static_cast<size_t>(n2) * 2 == units.size() &&
           std::memcmp(u.data(), units.data(), units.size()) == 0;
}
#endif

// The kept lines, cycled in corpus order up to bytes of code-page text.
const Data& dataFor(const Sample& s, size_t bytes) {
    // Each text is built once, on first use and ahead of the timed loop. Map nodes do not move, so
    // the references returned earlier stay valid as entries are added. The key leaves out lang,
    // which works while each code page occurs once in kSamples.
    static std::map<std::pair<int, size_t>, Data> cache;
    const auto key = std::make_pair(s.codePage, bytes);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    Data d;
    EncodingConvert conv;
    LogNull log;
#ifdef QX_HAVE_ICU
    UConverter* icu = openIcu(s);
#endif
    // The 16m corpus feeds the 1 MiB text too, which therefore consists of the first kept lines of
    // the same source.
    const std::string corpus = bench::readCorpus(s.lang, "16m");
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> kept;
    for (std::string_view line : bench::splitLines(corpus)) {
        DataBuffer u16, encoded;
        ConversionLosses l1, l2;
        (void)conv.convertCounted(65001, 1200, reinterpret_cast<const uint8_t*>(line.data()),
                                  static_cast<uint32_t>(line.size()), u16, l1, log);
        (void)conv.convertCounted(1200, s.codePage, u16.getData(), u16.getSize(), encoded, l2, log);
        // A line must survive both steps, UTF-8 to UTF-16 and UTF-16 to the code page, without
        // loss; otherwise decoding its bytes could not give back its UTF-16.
        if (!l1.lossless() || !l2.lossless() || encoded.getSize() == 0) continue;
        std::vector<uint8_t> b(encoded.getData(), encoded.getData() + encoded.getSize());
        std::vector<uint8_t> u(u16.getData(), u16.getData() + u16.getSize());
#ifdef QX_HAVE_ICU
        // Without a converter every line is dropped and the text stays empty, so the level
        // benchmarks report an error instead of timing lines that ICU never confirmed.
        if (icu == nullptr || !icuAgrees(icu, b, u)) continue;
#endif
        kept.emplace_back(std::move(b), std::move(u));
    }
#ifdef QX_HAVE_ICU
    if (icu != nullptr) ucnv_close(icu);
#endif
    // Passes over the kept lines repeat until the text is at most 4096 bytes short of the target:
    // for 1 MiB, 1048576, that is from 1044480 on. Lines go in whole, so a pass stops at the first
    // one that would overshoot. An empty kept list skips the loop, which could otherwise never
    // end.
    while (!kept.empty() && d.encoded.size() + 4096 < bytes) {
        for (const auto& [b, u] : kept) {
            if (d.encoded.size() + b.size() > bytes) break;
            d.encoded.insert(d.encoded.end(), b.begin(), b.end());
            d.utf16.insert(d.utf16.end(), u.begin(), u.end());
        }
    }
    return cache.emplace(key, std::move(d)).first->second;
}

// The benchmarks hold a pointer to this, so it has to outlive their run. The ICU functions do not
// read level.
struct Case {
    const Sample* sample;
    size_t bytes;
    SingleByteKernels::Level level;
};

void decodeLevel(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c->sample, c->bytes);
    LogNull log;
    const UnicodeLookup* table = nullptr;
    const DbcsDecodeTable* dbcs = nullptr;
    // The code page may give no single-byte table even when the call succeeds, hence the separate
    // null test; the kernels take only that table, and dbcs goes unused.
    if (d.encoded.empty() || !CodePageTables::acquireDecode(c->sample->codePage, log, table, dbcs) || table == nullptr) {
        state.SkipWithError("no text or no table");
        return;
    }
    std::vector<uint8_t> out(d.utf16.size());
    // Decided once from the size of the whole output, so all levels at one size write in the same
    // way and differ only in their instructions.
    const bool bypass = SingleByteKernels::bypassesCache(out.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(SingleByteKernels::decode(c->level, *table, d.encoded.data(), d.encoded.size(),
                                                           out.data(), bypass));
        // Makes the compiler treat the bytes written to out as observed, so the stores of an
        // iteration cannot be dropped.
        benchmark::ClobberMemory();
    }
    // Checked after the timing and for the last iteration's output: a level that converts wrongly
    // shows an error rather than a speed.
    if (out != d.utf16) state.SkipWithError("decode gave a different result");
    bench::setRate(state, d.encoded.size());
}

void encodeLevel(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c->sample, c->bytes);
    LogNull log;
    const EncodeTable* table = CodePageTables::acquireEncode(c->sample->codePage, log);
    // Not every encode table suits the kernels; one they do not take skips the row.
    if (d.encoded.empty() || table == nullptr || !SingleByteKernels::encodes(*table)) {
        state.SkipWithError("no text or no table");
        return;
    }
    std::vector<uint8_t> out(d.encoded.size());
    const bool bypass = SingleByteKernels::bypassesCache(out.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            SingleByteKernels::encode(c->level, *table, d.utf16.data(), d.utf16.size() / 2, out.data(), bypass));
        benchmark::ClobberMemory();
    }
    if (out != d.encoded) state.SkipWithError("encode gave a different result");
    // The rate counts input bytes, here UTF-16, while decodeLevel counts code-page bytes. Figures
    // compare within one direction, not between Decode and Encode.
    bench::setRate(state, d.utf16.size());
}

#ifdef QX_HAVE_ICU
// One ICU conversion per iteration: convert(cnv, err) returns the output length, which must
// come to expectOut.
template <typename Convert>
void runIcu(benchmark::State& state, const Case* c, size_t inBytes, size_t expectOut, Convert convert) {
    UConverter* icu = openIcu(*c->sample);
    if (icu == nullptr) {
        state.SkipWithError("no ICU converter");
        return;
    }
    size_t n = 0;
    for (auto _ : state) {
        UErrorCode err = U_ZERO_ERROR;
        n = static_cast<size_t>(convert(icu, &err));
    }
    ucnv_close(icu);
    // Only the length is compared, as icuAgrees has already matched the contents line by line
    // while the text was built.
    if (n != expectOut) state.SkipWithError("ICU gave a different length");
    bench::setRate(state, inBytes);
}

void decodeIcu(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c->sample, c->bytes);
    // One unit per code-page byte is enough for these single-byte pages; the expected length below
    // is in units too, hence the halved UTF-16 size.
    std::vector<UChar> out(d.encoded.size() + 16);
    runIcu(state, c, d.encoded.size(), d.utf16.size() / 2, [&](UConverter* icu, UErrorCode* err) {
        const int32_t n = ucnv_toUChars(icu, out.data(), static_cast<int32_t>(out.size()),
                                        reinterpret_cast<const char*>(d.encoded.data()),
                                        static_cast<int32_t>(d.encoded.size()), err);
        benchmark::DoNotOptimize(out.data());
        return n;
    });
}

void encodeIcu(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c->sample, c->bytes);
    std::vector<char> out(d.utf16.size() + 16);
    runIcu(state, c, d.utf16.size(), d.encoded.size(), [&](UConverter* icu, UErrorCode* err) {
        const int32_t n = ucnv_fromUChars(icu, out.data(), static_cast<int32_t>(out.size()),
                                          reinterpret_cast<const UChar*>(d.utf16.data()),
                                          static_cast<int32_t>(d.utf16.size() / 2), err);
        benchmark::DoNotOptimize(out.data());
        return n;
    });
}
#endif

void registerAll() {
    if (!bench::corporaPresent()) return;
    using Level = SingleByteKernels::Level;
    const Level levels[] = {Level::Avx512, Level::Avx2, Level::Sse2, Level::Scalar};
    // Static because the benchmarks run after this function has returned and still read their Case
    // through the registered pointer.
    static std::vector<Case> cases;
    // Registration keeps &cases.back(), so growth would leave earlier pointers dangling. The bound
    // is one Case per level plus one for ICU: with two sizes, 4 * 2 * (4 + 1) = 40. Skipped levels
    // merely leave room unused.
    cases.reserve(std::size(kSamples) * bench::corpusSizes().size() * (std::size(levels) + 1));  // no reallocation
    for (const Sample& s : kSamples) {
        for (const auto& size : bench::corpusSizes()) {
            const std::string base = "/cp" + std::to_string(s.codePage) + "/" + size.name + "/";
            for (Level level : levels) {
                // Calling a kernel whose instructions the processor lacks would end the whole run
                // with an illegal instruction.
                if (!SingleByteKernels::runs(level)) continue;
                cases.push_back({&s, size.bytes, level});
                benchmark::RegisterBenchmark(("Decode" + base + SingleByteKernels::name(level)).c_str(), decodeLevel,
                                             &cases.back());
                benchmark::RegisterBenchmark(("Encode" + base + SingleByteKernels::name(level)).c_str(), encodeLevel,
                                             &cases.back());
            }
#ifdef QX_HAVE_ICU
            // One Case serves both ICU rows; Scalar only fills the field.
            cases.push_back({&s, size.bytes, Level::Scalar});
            benchmark::RegisterBenchmark(("Decode" + base + "icu").c_str(), decodeIcu, &cases.back());
            benchmark::RegisterBenchmark(("Encode" + base + "icu").c_str(), encodeIcu, &cases.back());
#endif
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    return quidlex::bench::runRegistered(argc, argv);
}
