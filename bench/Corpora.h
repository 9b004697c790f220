// The real-text corpora the conversion benchmarks read (built by bench/make_corpora.py from
// the installed translation catalogues and licence texts), and the pieces every such
// benchmark shares: the memcpy yardstick and the byte rate.
#pragma once

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "IconvRun.h"

namespace quidlex::bench {

// The languages of the corpora, and the two sizes measured: one that stays in the outer
// caches and one that does not.
inline const std::vector<std::string>& corpusLanguages() {
    static const std::vector<std::string> langs = {"en", "fr", "de", "ru", "ja", "zh", "ko"};
    return langs;
}

struct CorpusSize {
    const char* name;
    size_t bytes;
};

inline const std::vector<CorpusSize>& corpusSizes() {
    static const std::vector<CorpusSize> sizes = {{"1m", size_t{1} << 20}, {"16m", size_t{16} << 20}};
    return sizes;
}

// QX_CORPORA, else build/corpora of the source tree.
inline std::string corporaDir() {
    const char* env = std::getenv("QX_CORPORA");
    if (env != nullptr && *env != '\0') return env;
    return std::string(QX_SOURCE_DIR) + "/build/corpora";
}

// The text of LANG-SIZE.txt, empty when the file is not there.
inline std::string readCorpus(const std::string& lang, const std::string& size) {
    std::ifstream f(corporaDir() + "/" + lang + "-" + size + ".txt", std::ios::binary);
    if (!f) return {};
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// True when the corpora are there; otherwise says how to make them.
inline bool corporaPresent() {
    std::ifstream f(corporaDir() + "/en-1m.txt", std::ios::binary);
    if (f) return true;
    std::fprintf(stderr,
                 "no corpora in %s: run `python3 bench/make_corpora.py build/corpora` (or set QX_CORPORA); "
                 "the corpus benchmarks are skipped\n",
                 corporaDir().c_str());
    return false;
}

// The lines of text, each with its line feed.
inline std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

inline void setRate(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The physical yardstick: one memcpy of outBytes per iteration, rated on the inBytes of the
// conversion it stands beside so that the rates compare directly.
inline void runMemcpy(benchmark::State& state, size_t inBytes, size_t outBytes) {
    std::vector<uint8_t> src(outBytes, 0x41), dst(outBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), outBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    setRate(state, inBytes);
}

// One glibc iconv conversion of in from `from` to `to` per iteration, whose output must come to
// expectOut bytes.
inline void runIconv(benchmark::State& state, const char* to, const char* from, const std::vector<uint8_t>& in,
                     size_t expectOut) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("no iconv converter");
        return;
    }
    std::vector<char> out(std::max(in.size() * 2, expectOut) + 16);
    size_t produced = 0;
    for (auto _ : state) {
        produced = iconvOnce(cd, in, out);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    if (produced != expectOut) state.SkipWithError("iconv gave a different length");
    setRate(state, in.size());
}

}  // namespace quidlex::bench
