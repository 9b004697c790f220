// Substring search at 1, 4 and 16 MiB: the String object's Contains and the String-functions
// object's ChopAfter (which searches in UTF-16), StringBuffer::contains, beside the library's
// previous search, glibc's memmem (Two-Way) and std::string::find on the same bytes. Two kinds of pair: the hostile one, a
// text of N letters "a" and a needle of N/16 letters "a" and one "b" (quadratic for a search
// that tries every position), and real English and Russian text (bench/make_corpora.py, read
// from QX_CORPORA or build/corpora) with a needle that occurs only at the very end. Time per
// MiB should stay flat as the size grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "com/BStr.h"
#include "com/CQxString.h"
#include "com/CStrFun.h"
#include "text/StringBuffer.h"
#include "text/SubstringSearch.h"

using namespace quidlex;

namespace {

constexpr size_t kMiB = 1024 * 1024;

struct Pair {
    std::string hay, needle;
};

std::string corpusDir() {
    const char* dir = std::getenv("QX_CORPORA");
    return dir != nullptr && *dir != 0 ? dir : "build/corpora";
}

// Real text (the corpora of bench/make_corpora.py: translation catalogues and licence texts,
// shuffled by line) cut to size, ending in a sentence that occurs nowhere else. Without the
// corpora, words of a small list in a random order stand in.
Pair ordinary(const char* lang, size_t size) {
    Pair p;
    p.needle = "the quokka and the xylophone";
    std::ifstream in(corpusDir() + "/" + lang + "-16m.txt", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    p.hay = all.str();
    if (p.hay.size() + p.needle.size() >= size) {
        p.hay.resize(size - p.needle.size());
    } else {
        const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "caf\xc3\xa9", "na\xc3\xafve", "consectetur",
                               "adipiscing", "elit", "sed", "do", "eiusmod", "tempor", "incididunt", "labore"};
        p.hay.clear();
        unsigned seed = 12345;
        while (p.hay.size() + p.needle.size() < size) {
            seed = seed * 1103515245u + 12345u;
            p.hay += words[(seed >> 16) % std::size(words)];
            p.hay += ((seed >> 8) % 16 == 0) ? '\n' : ' ';
        }
    }
    // Never cut inside a UTF-8 sequence.
    while (!p.hay.empty() && (static_cast<uint8_t>(p.hay.back()) & 0xC0) == 0x80) p.hay.pop_back();
    if (!p.hay.empty() && static_cast<uint8_t>(p.hay.back()) >= 0xC0) p.hay.pop_back();
    p.hay += p.needle;
    return p;
}

Pair hostile(size_t size) { return {std::string(size, 'a'), std::string(size / 16, 'a') + "b"}; }

enum Kind { kHostile, kEnglish, kRussian };

const Pair& pairOf(Kind kind, size_t mib) {
    static Pair cache[3][17];
    Pair& p = cache[kind][mib];
    if (p.hay.empty())
        p = kind == kHostile ? hostile(mib * kMiB) : ordinary(kind == kEnglish ? "en" : "ru", mib * kMiB);
    return p;
}

BStr bstrOf(const std::string& s) { return BStr::fromUtf8(s); }

void setBytes(benchmark::State& state, const Pair& p) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.hay.size()));
}

void BM_Contains_QxString(benchmark::State& state, Kind kind) {
    const Pair& p = pairOf(kind, static_cast<size_t>(state.range(0)));
    CQxString o;
    o.put_Str(bstrOf(p.hay));
    const BStr needle = bstrOf(p.needle);
    int32_t found = 0;
    o.Contains(needle, &found);  // the UTF-8 form is made once, outside the timing
    for (auto _ : state) {
        o.Contains(needle, &found);
        benchmark::DoNotOptimize(found);
    }
    setBytes(state, p);
}

void BM_ChopAfter_StrFun(benchmark::State& state, Kind kind) {
    const Pair& p = pairOf(kind, static_cast<size_t>(state.range(0)));
    CStrFun f;
    const BStr hay = bstrOf(p.hay), needle = bstrOf(p.needle);
    for (auto _ : state) {
        BStr out;
        f.ChopAfter(hay, needle, &out);
        benchmark::DoNotOptimize(out.length());
    }
    setBytes(state, p);
}

void BM_StringBuffer_contains(benchmark::State& state, Kind kind) {
    const Pair& p = pairOf(kind, static_cast<size_t>(state.range(0)));
    StringBuffer sb;
    (void)sb.appendBytes(p.hay.data(), static_cast<uint32_t>(p.hay.size()));  // fits: at most 16 MiB
    for (auto _ : state) benchmark::DoNotOptimize(sb.contains(p.needle.c_str()));
    setBytes(state, p);
}

// The search the library used before: every position whose byte equals the needle's first,
// then the rest compared (memchr and memcmp). Kept here as the yardstick for ordinary text.
const char* previousSearch(const char* hay, size_t hayLen, const char* needle, size_t needleLen) {
    if (needleLen > hayLen) return nullptr;
    const char* end = hay + (hayLen - needleLen) + 1;
    for (const char* p = hay; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, needle[0], static_cast<size_t>(end - p)));
        if (p == nullptr) return nullptr;
        if (std::memcmp(p + 1, needle + 1, needleLen - 1) == 0) return p;
    }
    return nullptr;
}

void BM_previous(benchmark::State& state, Kind kind) {
    const Pair& p = pairOf(kind, static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(previousSearch(p.hay.data(), p.hay.size(), p.needle.data(), p.needle.size()));
    setBytes(state, p);
}

// The search under every member, alone on the same bytes as the previous one.
void BM_findUnits(benchmark::State& state, Kind kind) {
    const Pair& p = pairOf(kind, static_cast<size_t>(state.range(0)));
    const auto* h = reinterpret_cast<const uint8_t*>(p.hay.data());
    const auto* n = reinterpret_cast<const uint8_t*>(p.needle.data());
    for (auto _ : state) benchmark::DoNotOptimize(findUnits(h, p.hay.size(), n, p.needle.size()));
    setBytes(state, p);
}

void BM_memmem(benchmark::State& state, Kind kind) {
    const Pair& p = pairOf(kind, static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(p.hay.data(), p.hay.size(), p.needle.data(), p.needle.size()));
    setBytes(state, p);
}

void BM_std_string_find(benchmark::State& state, Kind kind) {
    const Pair& p = pairOf(kind, static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(p.hay.find(p.needle));
    setBytes(state, p);
}

}  // namespace

// Ours beside the peers; run with --benchmark_enable_random_interleaving=true to interleave.
#define QX_SEARCH_BENCH(fn)                                                                         \
    BENCHMARK_CAPTURE(fn, hostile, kHostile)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(fn, english, kEnglish)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(fn, russian, kRussian)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)

QX_SEARCH_BENCH(BM_Contains_QxString);
QX_SEARCH_BENCH(BM_ChopAfter_StrFun);
QX_SEARCH_BENCH(BM_StringBuffer_contains);
QX_SEARCH_BENCH(BM_findUnits);
QX_SEARCH_BENCH(BM_memmem);
// std::string::find and the previous search try every position: quadratic on the hostile
// pair, so real text only and the hostile pair at 1 MiB.
BENCHMARK_CAPTURE(BM_previous, hostile, kHostile)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_previous, english, kEnglish)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_previous, russian, kRussian)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_std_string_find, hostile, kHostile)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_std_string_find, english, kEnglish)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_std_string_find, russian, kRussian)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
