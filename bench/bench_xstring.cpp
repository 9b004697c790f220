// XString beside std::string on a 1 MB mostly-Latin text: replacing every occurrence of a
// word and testing for a substring. The XString runs include what the operation costs on
// the form the text is held in: the UTF-8 form current (no conversion), or only the UTF-16
// form current (the UTF-8 form is produced first, as when a caller set the text as UTF-16).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/XString.h"

namespace {

constexpr size_t kTextBytes = 1 << 20;

// Sentences of words with a sprinkling of accented letters, the word "needle" every ~2 KB,
// and a final word that occurs only once, at the very end.
const std::string& text() {
    static const std::string t = [] {
        static const char* const words[] = {"lorem", "ipsum", "caf\xC3\xA9", "dolor", "sit", "amet",
                                            "na\xC3\xAFve", "consectetur", "adipiscing", "elit"};
        std::string s;
        s.reserve(kTextBytes + 64);
        uint32_t i = 0;
        while (s.size() < kTextBytes - 16) {
            s += words[(i * 7 + i / 10) % 10];
            s += (i % 13 == 12) ? ". " : " ";
            if (i % 300 == 299) s += "needle ";
            ++i;
        }
        s += "lastword";
        return s;
    }();
    return t;
}

const std::vector<uint16_t>& textUtf16() {
    static const std::vector<uint16_t> u = [] {
        quidlex::XString x;
        (void)x.setFromUtf8(text().c_str());
        uint32_t n = 0;
        const uint16_t* p = x.getUtf16WithCount(n);
        std::vector<uint16_t> v(p, p + n);
        v.push_back(0);
        return v;
    }();
    return u;
}

size_t stdReplaceAll(std::string& s, const std::string& find, const std::string& repl) {
    std::string out;
    out.reserve(s.size());
    size_t count = 0, pos = 0;
    for (;;) {
        size_t hit = s.find(find, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out += repl;
        pos = hit + find.size();
        ++count;
    }
    out.append(s, pos, std::string::npos);
    s.swap(out);
    return count;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text().size()));
}

void BM_XStringReplaceAllUtf8(benchmark::State& state) {
    quidlex::XString x;
    for (auto _ : state) {
        state.PauseTiming();
        (void)x.setFromUtf8(text().c_str());
        state.ResumeTiming();
        benchmark::DoNotOptimize(x.replaceAllUtf8("needle", "pin"));
    }
    setBytes(state);
}

void BM_XStringReplaceAllFromUtf16(benchmark::State& state) {
    quidlex::XString x;
    for (auto _ : state) {
        state.PauseTiming();
        (void)x.setFromUtf16(textUtf16().data());
        state.ResumeTiming();
        benchmark::DoNotOptimize(x.replaceAllUtf8("needle", "pin"));
    }
    setBytes(state);
}

void BM_StdStringReplaceAll(benchmark::State& state) {
    std::string s;
    const std::string find = "needle", repl = "pin";
    for (auto _ : state) {
        state.PauseTiming();
        s = text();
        state.ResumeTiming();
        benchmark::DoNotOptimize(stdReplaceAll(s, find, repl));
    }
    setBytes(state);
}

void BM_XStringContainsUtf8(benchmark::State& state) {
    quidlex::XString x;
    (void)x.setFromUtf8(text().c_str());
    for (auto _ : state) benchmark::DoNotOptimize(x.containsUtf8("lastword"));
    setBytes(state);
}

void BM_XStringContainsFromUtf16(benchmark::State& state) {
    quidlex::XString x;
    for (auto _ : state) {
        state.PauseTiming();
        (void)x.setFromUtf16(textUtf16().data());
        state.ResumeTiming();
        benchmark::DoNotOptimize(x.containsUtf8("lastword"));
    }
    setBytes(state);
}

void BM_StdStringContains(benchmark::State& state) {
    const std::string& s = text();
    const std::string find = "lastword";
    for (auto _ : state) benchmark::DoNotOptimize(s.find(find) != std::string::npos);
    setBytes(state);
}

}  // namespace

BENCHMARK(BM_XStringReplaceAllUtf8);
BENCHMARK(BM_XStringReplaceAllFromUtf16);
BENCHMARK(BM_StdStringReplaceAll);
BENCHMARK(BM_XStringContainsUtf8);
BENCHMARK(BM_XStringContainsFromUtf16);
BENCHMARK(BM_StdStringContains);

BENCHMARK_MAIN();
