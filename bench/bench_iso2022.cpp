// UTF-8 <-> ISO-2022-JP and UTF-8 <-> ISO-2022-KR beside ICU (ucnv_convertEx with a UTF-8
// converter) and glibc iconv, on the same bytes. The text is the Japanese and Korean benchmark
// corpus (bench/make_corpora.py: translation catalogue lines, shuffled, cut at line breaks) at
// 64 KiB, 1 MiB and 16 MiB, keeping the lines that all three converters carry both ways alike
// (JIS X 0208 or KS X 1001 and ASCII), so that every side converts the same text without
// substitutions.
// Encode runs UTF-8 -> ISO-2022, decode ISO-2022 -> UTF-8; the bytes processed are the UTF-8
// bytes in both directions.
//
// Names: Encode/{jp,kr}/{64k,1m,16m}/{qx,icu,iconv}, Decode/... likewise. The corpus directory
// is QX_CORPORA, else build/corpora.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

#ifdef QX_HAVE_ICU
#include <unicode/ucnv.h>
#endif

using namespace quidlex;

namespace {

struct Language {
    const char* tag;      // jp, kr
    const char* corpus;   // ja, ko
    int codePage;
    const char* peerName;  // ICU and iconv
};

const Language kLanguages[] = {
    {"jp", "ja", 50220, "ISO-2022-JP"},
    {"kr", "ko", 50225, "ISO-2022-KR"},
};
const char* const kSizes[] = {"64k", "1m", "16m"};

struct Data {
    std::string utf8;     // the kept lines
    std::string encoded;  // the same text in ISO-2022, as we write it
    std::string error;
};

std::string corpusDir() {
    const char* dir = std::getenv("QX_CORPORA");
    return dir != nullptr && *dir != 0 ? dir : "build/corpora";
}

// Whether iconv converts the line to the peer charset without a loss.
bool peersCarry(iconv_t cd, const std::string& line) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> out(line.size() * 4 + 16);
    char* src = const_cast<char*>(line.data());
    size_t left = line.size();
    char* dst = out.data();
    size_t room = out.size();
    return iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
}

// What iconv reads the ISO-2022 bytes as (UTF-8), or "" when it fails.
std::string peerReads(const std::string& iso, const char* name) {
    iconv_t cd = iconv_open("UTF-8", name);
    std::vector<char> out(iso.size() * 3 + 16);
    char* src = const_cast<char*>(iso.data());
    size_t left = iso.size();
    char* dst = out.data();
    size_t room = out.size();
    const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
    iconv_close(cd);
    return ok ? std::string(out.data(), out.size() - room) : std::string();
}

const Data& dataFor(const Language& lang, const char* size) {
    static std::map<std::string, Data> cache;
    const std::string key = std::string(lang.tag) + size;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Data d;
    const std::string path = corpusDir() + "/" + lang.corpus + "-" + size + ".txt";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        d.error = "no corpus " + path + " (run bench/make_corpora.py)";
        return cache.emplace(key, std::move(d)).first->second;
    }
    iconv_t cd = iconv_open(lang.peerName, "UTF-8");
    EncodingConvert conv;
    LogNull log;
#ifdef QX_HAVE_ICU
    UErrorCode err = U_ZERO_ERROR;
#endif
    std::string line;
    while (std::getline(in, line)) {
        line += '\n';
        DataBuffer ours;
        bool kept = peersCarry(cd, line) &&
                    conv.EncConvert(65001, lang.codePage, reinterpret_cast<const uint8_t*>(line.data()),
                                    static_cast<uint32_t>(line.size()), ours, log);
        // The peers must read our ISO-2022 form of the line back as the line.
        const std::string iso(reinterpret_cast<const char*>(ours.getData()), ours.getSize());
        if (kept) kept = peerReads(iso, lang.peerName) == line;
#ifdef QX_HAVE_ICU
        if (kept) {
            // The same characters through ICU, which stops at the first it cannot write.
            std::vector<char> out(line.size() * 4 + 16);
            err = U_ZERO_ERROR;
            ucnv_convert(lang.peerName, "UTF-8", out.data(), static_cast<int32_t>(out.size()), line.data(),
                         static_cast<int32_t>(line.size()), &err);
            kept = U_SUCCESS(err);
        }
        if (kept) {
            std::vector<char> out(iso.size() * 3 + 16);
            err = U_ZERO_ERROR;
            const int32_t n = ucnv_convert("UTF-8", lang.peerName, out.data(), static_cast<int32_t>(out.size()),
                                           iso.data(), static_cast<int32_t>(iso.size()), &err);
            kept = U_SUCCESS(err) && std::string(out.data(), static_cast<size_t>(n)) == line;
        }
#endif
        if (kept) d.utf8 += line;
    }
    iconv_close(cd);
    DataBuffer out;
    if (!conv.EncConvert(65001, lang.codePage, reinterpret_cast<const uint8_t*>(d.utf8.data()),
                         static_cast<uint32_t>(d.utf8.size()), out, log)) {
        d.error = "the kept text does not encode without a loss";
    }
    d.encoded.assign(reinterpret_cast<const char*>(out.getData()), out.getSize());
    return cache.emplace(key, std::move(d)).first->second;
}

void setRate(benchmark::State& state, const Data& d) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.utf8.size()));
}

void runQx(benchmark::State& state, const Language* lang, const char* size, bool encode) {
    const Data& d = dataFor(*lang, size);
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    const std::string& in = encode ? d.encoded : d.utf8;  // what comes out
    const std::string& src = encode ? d.utf8 : d.encoded;
    const int from = encode ? 65001 : lang->codePage, to = encode ? lang->codePage : 65001;
    EncodingConvert conv;
    LogNull log;
    DataBuffer out;
    (void)out.ensureCapacity(static_cast<uint32_t>(in.size() + 16));
    for (auto _ : state) {
        out.clear();
        (void)conv.EncConvert(from, to, reinterpret_cast<const uint8_t*>(src.data()), static_cast<uint32_t>(src.size()), out,
                        log);
        benchmark::DoNotOptimize(out.getData());
    }
    if (out.getSize() != in.size()) state.SkipWithError("conversion gave a different length");
    setRate(state, d);
}

void encodeQx(benchmark::State& state, const Language* lang, const char* size) { runQx(state, lang, size, true); }
void decodeQx(benchmark::State& state, const Language* lang, const char* size) { runQx(state, lang, size, false); }

#ifdef QX_HAVE_ICU
void runIcu(benchmark::State& state, const Language* lang, const char* size, bool encode) {
    const Data& d = dataFor(*lang, size);
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    UErrorCode err = U_ZERO_ERROR;
    UConverter* utf8 = ucnv_open("UTF-8", &err);
    UConverter* iso = ucnv_open(lang->peerName, &err);
    if (U_FAILURE(err)) {
        state.SkipWithError("no ICU converter");
        ucnv_close(utf8);
        ucnv_close(iso);
        return;
    }
    const std::string& src = encode ? d.utf8 : d.encoded;
    const size_t expect = encode ? d.encoded.size() : d.utf8.size();
    std::vector<char> out(src.size() * 3 + 64);
    std::vector<UChar> pivot(1024);
    size_t produced = 0;
    for (auto _ : state) {
        err = U_ZERO_ERROR;
        char* target = out.data();
        const char* source = src.data();
        UChar* pivotSource = pivot.data();
        UChar* pivotTarget = pivot.data();
        ucnv_convertEx(encode ? iso : utf8, encode ? utf8 : iso, &target, out.data() + out.size(), &source,
                       src.data() + src.size(), pivot.data(), &pivotSource, &pivotTarget,
                       pivot.data() + pivot.size(), true, true, &err);
        produced = static_cast<size_t>(target - out.data());
        benchmark::DoNotOptimize(out.data());
    }
    ucnv_close(utf8);
    ucnv_close(iso);
    // Encoders may place their shifts and designations differently; decoding must agree.
    if (U_FAILURE(err) || (!encode && produced != expect)) state.SkipWithError("ICU gave a different length");
    setRate(state, d);
}

void encodeIcu(benchmark::State& state, const Language* lang, const char* size) { runIcu(state, lang, size, true); }
void decodeIcu(benchmark::State& state, const Language* lang, const char* size) { runIcu(state, lang, size, false); }
#endif

void runIconv(benchmark::State& state, const Language* lang, const char* size, bool encode) {
    const Data& d = dataFor(*lang, size);
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    iconv_t cd = encode ? iconv_open(lang->peerName, "UTF-8") : iconv_open("UTF-8", lang->peerName);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("no iconv converter");
        return;
    }
    const std::string& src = encode ? d.utf8 : d.encoded;
    const size_t expect = encode ? d.encoded.size() : d.utf8.size();
    std::vector<char> out(src.size() * 3 + 64);
    size_t produced = 0;
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(src.data());
        size_t inLeft = src.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        iconv(cd, &in, &inLeft, &dst, &dstLeft);
        iconv(cd, nullptr, nullptr, &dst, &dstLeft);  // the closing shift
        produced = out.size() - dstLeft;
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    if (!encode && produced != expect) {
        state.SkipWithError("iconv gave a different length");
    }
    setRate(state, d);
}

void encodeIconv(benchmark::State& state, const Language* lang, const char* size) { runIconv(state, lang, size, true); }
void decodeIconv(benchmark::State& state, const Language* lang, const char* size) { runIconv(state, lang, size, false); }

void registerAll() {
    using Fn = void (*)(benchmark::State&, const Language*, const char*);
    struct Peer {
        const char* name;
        Fn encode, decode;
    };
    const std::vector<Peer> peers = {
        {"qx", encodeQx, decodeQx},
#ifdef QX_HAVE_ICU
        {"icu", encodeIcu, decodeIcu},
#endif
        {"iconv", encodeIconv, decodeIconv},
    };
    for (const Language& lang : kLanguages) {
        for (const char* size : kSizes) {
            for (bool encode : {true, false}) {
                // The peers one after the other on each text, so that load on the machine
                // falls on all of them alike.
                for (const Peer& p : peers) {
                    const std::string name = std::string(encode ? "Encode/" : "Decode/") + lang.tag + "/" + size + "/" + p.name;
                    benchmark::RegisterBenchmark(name.c_str(), encode ? p.encode : p.decode, &lang, size);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    return quidlex::bench::runRegistered(argc, argv);
}
