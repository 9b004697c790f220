// StringBuffer beside std::string on the same inputs: building a text from many short
// pieces (the shape of log messages and encoded output) and replacing every occurrence of a
// word in a 1 MB text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "text/StringBuffer.h"

namespace {

constexpr size_t kTotalBytes = 1 << 20;  // 1 MiB built per iteration

const std::string& pieceText() {
    static const std::string text(256, 'p');
    return text;
}

void BM_StringBufferAppend(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string piece = pieceText().substr(0, n);
    for (auto _ : state) {
        quidlex::StringBuffer sb;
        for (size_t done = 0; done < kTotalBytes; done += n) (void)sb.append(piece.c_str());
        benchmark::DoNotOptimize(sb.getString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

void BM_StdStringAppend(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string piece = pieceText().substr(0, n);
    for (auto _ : state) {
        std::string s;
        for (size_t done = 0; done < kTotalBytes; done += n) s.append(piece.c_str());
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

// The same with one buffer reused across iterations (clear keeps the block), which takes
// the allocator's page handling for fresh megabyte blocks out of the comparison.
void BM_StringBufferAppendReused(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string piece = pieceText().substr(0, n);
    quidlex::StringBuffer sb;
    for (auto _ : state) {
        sb.clear();
        for (size_t done = 0; done < kTotalBytes; done += n) (void)sb.append(piece.c_str());
        benchmark::DoNotOptimize(sb.getString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

void BM_StdStringAppendReused(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string piece = pieceText().substr(0, n);
    std::string s;
    for (auto _ : state) {
        s.clear();
        for (size_t done = 0; done < kTotalBytes; done += n) s.append(piece.c_str());
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

// About 1 MB of prose in which "fox" occurs every 45 bytes.
const std::string& proseText() {
    static const std::string text = [] {
        std::string t;
        while (t.size() < kTotalBytes) t += "the quick brown fox jumps over the lazy dog. ";
        return t;
    }();
    return text;
}

void BM_StringBufferReplaceAll(benchmark::State& state) {
    const char* replacement = state.range(0) == 0 ? "cat" : "wolverine";
    quidlex::StringBuffer source(proseText().c_str());
    for (auto _ : state) {
        state.PauseTiming();
        quidlex::StringBuffer sb;
        (void)sb.setSb(source);
        state.ResumeTiming();
        benchmark::DoNotOptimize(sb.replaceAll("fox", replacement));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * proseText().size());
}

// The usual std::string idiom: build the result in a second string.
void BM_StdStringReplaceAll(benchmark::State& state) {
    const std::string replacement = state.range(0) == 0 ? "cat" : "wolverine";
    const std::string find = "fox";
    for (auto _ : state) {
        state.PauseTiming();
        std::string s = proseText();
        state.ResumeTiming();
        std::string out;
        size_t pos = 0, hit;
        while ((hit = s.find(find, pos)) != std::string::npos) {
            out.append(s, pos, hit - pos);
            out += replacement;
            pos = hit + find.size();
        }
        out.append(s, pos, std::string::npos);
        s.swap(out);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * proseText().size());
}

}  // namespace

BENCHMARK(BM_StringBufferAppend)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(BM_StdStringAppend)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(BM_StringBufferAppendReused)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(BM_StdStringAppendReused)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(BM_StringBufferReplaceAll)->Arg(0)->Arg(1);  // 0: same length, 1: longer
BENCHMARK(BM_StdStringReplaceAll)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
