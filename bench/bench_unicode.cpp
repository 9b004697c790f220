// UTF-8 <-> UTF-16LE throughput of EncConvert beside ICU (u_strFromUTF8 / u_strToUTF8), glibc
// iconv and a memcpy of the output size, on the same bytes: the real-text corpora (English,
// French, German, Russian, Japanese, Chinese, Korean) at 1 MiB and 16 MiB of UTF-8.
//
// Names: Utf8ToUtf16/LANG/SIZE/{qx,icu,iconv,memcpy}, Utf16ToUtf8/LANG/SIZE/...; the bytes
// processed are the input bytes of each direction. bench/run_suite.sh runs them interleaved.
// The other Unicode forms, by the same names: Utf8ToUtf32, Utf32ToUtf8, Utf16ToUtf32,
// Utf32ToUtf16 (UTF-32LE, 12000), Utf8ToUtf7 and Utf7ToUtf8 (65000); ICU runs them through
// ucnv_convertEx. UTF-7 encoders may choose other (equally valid) encodings: the peers' lengths
// are not checked there.
// Utf16ToUtf8Forms/LANG/SIZE/{scalar,sse2,avx2,avx512} run each form of the UTF-16 -> UTF-8
// encoder that this processor has (the qx rows use the highest), to be read beside the
// Utf16ToUtf8 rows of the same run.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BenchMain.h"
#include "Corpora.h"
#include "IconvRun.h"
#include "IcuConvertRun.h"
#include "charset/ConversionLosses.h"
#include "charset/EncodingConvert.h"
#include "charset/Utf16ToUtf8.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

#if defined(QX_HAVE_ICU)
#include <unicode/ustring.h>
#include <unicode/utypes.h>
#endif

using namespace quidlex;

namespace {

// One corpus in four encodings. utf8 is the corpus as read; the other three are made from it by
// our own converter, so the lengths asked of the peers are those of our output.
struct Texts {
    std::vector<uint8_t> utf8;
    std::vector<uint8_t> utf16;  // the same text as UTF-16LE
    std::vector<uint8_t> utf32;  // as UTF-32LE
    std::vector<uint8_t> utf7;   // as UTF-7
};

// Names one corpus. Registered benchmarks keep a pointer to it, and the texts are loaded only when
// one of them runs.
struct Case {
    std::string lang;
    std::string size;
};

// Builds the four forms once per corpus and keeps them for the rest of the run; every benchmark
// calls this before its timed loop, so reading and converting are not measured. References into
// the map stay valid when further corpora are added.
const Texts& textsFor(const Case& c) {
    static std::map<std::string, Texts> cache;
    const std::string key = c.lang + "-" + c.size;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Texts t;
    const std::string s = bench::readCorpus(c.lang, c.size);
    t.utf8.assign(s.begin(), s.end());
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    (void)ec.EncConvert(65001, 1200, t.utf8.data(), static_cast<uint32_t>(t.utf8.size()), out, log);
    t.utf16.assign(out.getData(), out.getData() + out.getSize());
    // Emptied before each conversion so that the next assign takes the bytes of that form alone.
    out.clear();
    (void)ec.EncConvert(65001, 65005, t.utf8.data(), static_cast<uint32_t>(t.utf8.size()), out, log);
    t.utf32.assign(out.getData(), out.getData() + out.getSize());
    out.clear();
    (void)ec.EncConvert(65001, 65000, t.utf8.data(), static_cast<uint32_t>(t.utf8.size()), out, log);
    t.utf7.assign(out.getData(), out.getData() + out.getSize());
    return cache.emplace(key, std::move(t)).first->second;
}

// Times one of our conversions and checks its last output against expect. Towards UTF-8, expect is
// the corpus itself, so the check is a true round trip; from UTF-8, it is what the same converter
// produced in textsFor, so it shows only that the result is repeatable.
void runQx(benchmark::State& state, int fromCp, int toCp, const std::vector<uint8_t>& in,
           const std::vector<uint8_t>& expect) {
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    // One conversion before the timed ones maps the output's pages and gives it the room the
    // conversion asks for, as the peers' output buffers are made and filled before their loops.
    (void)ec.EncConvert(fromCp, toCp, in.data(), static_cast<uint32_t>(in.size()), out, log);
    for (auto _ : state) {
        // Clearing belongs to the timed work but keeps the block, so the iterations do not
        // allocate the output afresh.
        out.clear();
        (void)ec.EncConvert(fromCp, toCp, in.data(), static_cast<uint32_t>(in.size()), out, log);
        benchmark::DoNotOptimize(out.getData());
    }
    // The length comes first so that memcmp never reads past the shorter buffer.
    if (out.getSize() != expect.size() || std::memcmp(out.getData(), expect.data(), expect.size()) != 0)
        state.SkipWithError("conversion gave a different result");
    bench::setRate(state, in.size());
}

void qx8to16(benchmark::State& state, const Case* c) {
    const Texts& t = textsFor(*c);
    runQx(state, 65001, 1200, t.utf8, t.utf16);
}

void qx16to8(benchmark::State& state, const Case* c) {
    const Texts& t = textsFor(*c);
    runQx(state, 1200, 65001, t.utf16, t.utf8);
}

// Runs one given form of the encoder directly, without EncConvert choosing it. The level must be
// one the processor has; registerAll sees to that.
void qx16to8At(benchmark::State& state, const Case* c, unicode::Utf16ToUtf8Level level) {
    const Texts& t = textsFor(*c);
    DataBuffer out;
    (void)out.ensureCapacity(static_cast<uint32_t>(t.utf8.size() + 64));
    for (auto _ : state) {
        out.clear();
        // A fresh tally for each iteration, so that no counts carry over from the one before.
        LossTally zeros;
        (void)unicode::utf16ToUtf8At<std::endian::little>(level, t.utf16.data(),
                                                          static_cast<uint32_t>(t.utf16.size() / 2), out, zeros);
        benchmark::DoNotOptimize(out.getData());
    }
    // The expected bytes are the corpus as read, so each form is held to the same exact output,
    // not just to its length.
    if (out.getSize() != t.utf8.size() || std::memcmp(out.getData(), t.utf8.data(), t.utf8.size()) != 0)
        state.SkipWithError("conversion gave a different result");
    bench::setRate(state, t.utf16.size());
}

#if defined(QX_HAVE_ICU)
void icu8to16(benchmark::State& state, const Case* c) {
    const Texts& t = textsFor(*c);
    // UTF-16 never needs more units than UTF-8 has bytes: three bytes give one unit and four give
    // a surrogate pair. One UChar per byte is therefore enough.
    std::vector<UChar> out(t.utf8.size() + 16);
    int32_t written = 0;
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &written,
                      reinterpret_cast<const char*>(t.utf8.data()), static_cast<int32_t>(t.utf8.size()), &status);
        benchmark::DoNotOptimize(out.data());
        if (U_FAILURE(status)) state.SkipWithError("u_strFromUTF8 failed");
    }
    // ICU reports units and the expected size is in bytes, hence the doubling.
    if (static_cast<size_t>(written) * 2 != t.utf16.size()) state.SkipWithError("ICU gave a different length");
    bench::setRate(state, t.utf8.size());
}

void icu16to8(benchmark::State& state, const Case* c) {
    const Texts& t = textsFor(*c);
    std::vector<UChar> in(t.utf16.size() / 2);
    // Copied into UChar storage before the timing, which gives ICU properly aligned units. The
    // bytes are UTF-16LE and ICU reads host order, so this presumes a little-endian host.
    std::memcpy(in.data(), t.utf16.data(), in.size() * 2);
    // Three bytes per unit is the worst case: a euro sign is one unit and three bytes, while a
    // surrogate pair is two units and only four bytes.
    std::vector<char> out(in.size() * 3 + 16);
    int32_t written = 0;
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, in.data(), static_cast<int32_t>(in.size()),
                    &status);
        benchmark::DoNotOptimize(out.data());
        if (U_FAILURE(status)) state.SkipWithError("u_strToUTF8 failed");
    }
    if (static_cast<size_t>(written) != t.utf8.size()) state.SkipWithError("ICU gave a different length");
    bench::setRate(state, t.utf16.size());
}
#endif

void iconv8to16(benchmark::State& state, const Case* c) {
    const Texts& t = textsFor(*c);
    // The target encoding comes before the source, as in iconv_open. Naming UTF-16LE rather than
    // UTF-16 keeps iconv from adding a byte order mark, which would make the length differ from
    // ours.
    bench::runIconv(state, "UTF-16LE", "UTF-8", t.utf8, t.utf16.size());
}

void iconv16to8(benchmark::State& state, const Case* c) {
    const Texts& t = textsFor(*c);
    bench::runIconv(state, "UTF-8", "UTF-16LE", t.utf16, t.utf8.size());
}

void memcpy8to16(benchmark::State& state, const Case* c) {
    const Texts& t = textsFor(*c);
    // Both sizes are passed because the copy is as long as the output while the rate counts the
    // input, as in the other rows of this direction.
    bench::runMemcpy(state, t.utf8.size(), t.utf16.size());
}

void memcpy16to8(benchmark::State& state, const Case* c) {
    const Texts& t = textsFor(*c);
    bench::runMemcpy(state, t.utf16.size(), t.utf8.size());
}

// ---- The other Unicode forms

using Form = std::vector<uint8_t> Texts::*;

// One row describes a conversion for all its runners: the numbers go to our converter, the names
// to ICU and iconv, and the two member pointers select the input and the expected output within
// any Texts.
struct FormPath {
    const char* area;
    int fromCp, toCp;
    const char* fromName;  // for ICU and iconv
    const char* toName;
    Form in, out;
    bool exactPeers;  // whether the peers must give our output's length
};

// Decoding UTF-7 has a single right result, so the last row checks the peers' length although the
// encoding row cannot. In this table 65005 is the number that goes with UTF-32LE.
const FormPath kFormPaths[] = {
    {"Utf8ToUtf32", 65001, 65005, "UTF-8", "UTF-32LE", &Texts::utf8, &Texts::utf32, true},
    {"Utf32ToUtf8", 65005, 65001, "UTF-32LE", "UTF-8", &Texts::utf32, &Texts::utf8, true},
    {"Utf16ToUtf32", 1200, 65005, "UTF-16LE", "UTF-32LE", &Texts::utf16, &Texts::utf32, true},
    {"Utf32ToUtf16", 65005, 1200, "UTF-32LE", "UTF-16LE", &Texts::utf32, &Texts::utf16, true},
    {"Utf8ToUtf7", 65001, 65000, "UTF-8", "UTF-7", &Texts::utf8, &Texts::utf7, false},
    {"Utf7ToUtf8", 65000, 65001, "UTF-7", "UTF-8", &Texts::utf7, &Texts::utf8, true},
};

// Borrows both parts: path points into the constant table and c into the static list of
// registerAll, so both last as long as the benchmarks.
struct FormCase {
    const FormPath* path;
    const Case* c;
};

void formQx(benchmark::State& state, const FormCase* f) {
    const Texts& t = textsFor(*f->c);
    // The member pointers are applied to this corpus's Texts: for Utf8ToUtf32 they yield t.utf8 as
    // the input and t.utf32 as the expected result.
    runQx(state, f->path->fromCp, f->path->toCp, t.*(f->path->in), t.*(f->path->out));
}

void formIconv(benchmark::State& state, const FormCase* f) {
    const Texts& t = textsFor(*f->c);
    const std::vector<uint8_t>& in = t.*(f->path->in);
    const size_t expect = (t.*(f->path->out)).size();
    iconv_t cd = iconv_open(f->path->toName, f->path->fromName);
    // iconv_open signals failure with -1 cast to iconv_t, not with null.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("no iconv converter");
        return;
    }
    // Sized for the greatest growth among the paths, ASCII to UTF-32, where one byte becomes four.
    // The expected size and 16 bytes come on top, as a peer's UTF-7 may be longer than ours.
    std::vector<char> out(in.size() * 4 + expect + 16);
    size_t produced = 0;
    for (auto _ : state) {
        produced = bench::iconvOnce(cd, in, out);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    if (f->path->exactPeers && produced != expect) state.SkipWithError("iconv gave a different length");
    bench::setRate(state, in.size());
}

#if defined(QX_HAVE_ICU)
void formIcu(benchmark::State& state, const FormCase* f) {
    const Texts& t = textsFor(*f->c);
    // As with iconv, the target converter comes before the source one.
    bench::runIcuConvertEx(state, bench::openIcuNamed(f->path->toName), bench::openIcuNamed(f->path->fromName),
                           t.*(f->path->in), (t.*(f->path->out)).size(), f->path->exactPeers);
}
#endif

void formMemcpy(benchmark::State& state, const FormCase* f) {
    const Texts& t = textsFor(*f->c);
    bench::runMemcpy(state, (t.*(f->path->in)).size(), (t.*(f->path->out)).size());
}

void registerForms(const std::vector<Case>& cases) {
    static std::vector<FormCase> formCases;
    // All cases are stored before the first is registered, and the room is reserved, so the
    // addresses handed out below are final. The vector is static because the benchmarks use them
    // after this function returns.
    formCases.reserve(std::size(kFormPaths) * cases.size());
    for (const FormPath& path : kFormPaths)
        for (const Case& c : cases) formCases.push_back({&path, &c});
    // By reference on purpose: &f has to be the address of the stored element, not of a loop copy.
    for (const FormCase& f : formCases) {
        const std::string base = std::string(f.path->area) + "/" + f.c->lang + "/" + f.c->size + "/";
        benchmark::RegisterBenchmark((base + "qx").c_str(), formQx, &f);
#if defined(QX_HAVE_ICU)
        benchmark::RegisterBenchmark((base + "icu").c_str(), formIcu, &f);
#endif
        benchmark::RegisterBenchmark((base + "iconv").c_str(), formIconv, &f);
        benchmark::RegisterBenchmark((base + "memcpy").c_str(), formMemcpy, &f);
    }
}

using Fn = void (*)(benchmark::State&, const Case*);

// Registers the peers of one corpus side by side under a common prefix. A null icu, as in a build
// without ICU, leaves out that row; the other functions are required.
void registerDirection(const char* name, const Case* c, Fn qx, Fn icu, Fn iconvFn, Fn copy) {
    const std::string base = std::string(name) + "/" + c->lang + "/" + c->size + "/";
    benchmark::RegisterBenchmark((base + "qx").c_str(), qx, c);
    if (icu != nullptr) benchmark::RegisterBenchmark((base + "icu").c_str(), icu, c);
    benchmark::RegisterBenchmark((base + "iconv").c_str(), iconvFn, c);
    benchmark::RegisterBenchmark((base + "memcpy").c_str(), copy, c);
}

void registerAll() {
    static std::vector<Case> cases;
    // The list is completed here, before any address into it is taken. No room is reserved, so
    // adding a case after the registrations below would invalidate their pointers.
    for (const auto& lang : bench::corpusLanguages())
        for (const auto& size : bench::corpusSizes()) cases.push_back({lang, size.name});
#if defined(QX_HAVE_ICU)
    Fn icuTo16 = icu8to16, icuTo8 = icu16to8;
#else
    Fn icuTo16 = nullptr, icuTo8 = nullptr;
#endif
    for (const Case& c : cases) registerDirection("Utf8ToUtf16", &c, qx8to16, icuTo16, iconv8to16, memcpy8to16);
    for (const Case& c : cases) registerDirection("Utf16ToUtf8", &c, qx16to8, icuTo8, iconv16to8, memcpy16to8);
    registerForms(cases);
    using Level = unicode::Utf16ToUtf8Level;
    const std::pair<Level, const char*> forms[] = {
        {Level::scalar, "scalar"}, {Level::sse2, "sse2"}, {Level::avx2, "avx2"}, {Level::avx512, "avx512"}};
    for (const Case& c : cases) {
        for (const auto& [level, name] : forms) {
            // Relies on the levels being declared in rising order. On a host whose level is avx2,
            // the scalar, sse2 and avx2 rows are registered and avx512 is passed over.
            if (level > unicode::hostUtf16ToUtf8Level()) continue;
            const std::string label = "Utf16ToUtf8Forms/" + c.lang + "/" + c.size + "/" + name;
            // The case is captured by reference because it lives in the static list. The level is
            // copied through an init-capture, since forms is local and gone by the time the
            // benchmark runs.
            benchmark::RegisterBenchmark(label.c_str(), [&c, level = level](benchmark::State& s) { qx16to8At(s, &c, level); });
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Registration has to precede the run, which finds only what is registered by then. Without
    // the corpora nothing is registered here, and the arguments are still handed on.
    if (bench::corporaPresent()) registerAll();
    return quidlex::bench::runRegistered(argc, argv);
}
