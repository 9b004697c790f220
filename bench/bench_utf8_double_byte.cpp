// The loops of the one-pass UTF-8 to double-byte encoder one beside the other, on the same bytes,
// so that the figures of a machine without AVX-512 can be read off this one; beside them the
// whole conversion (EncodingConvert, a fresh output each time as a caller gets it). The text:
// the lines of a real-text corpus (bench/make_corpora.py) that the page encodes whole, in corpus
// order up to 64 KiB, 1 MiB and 16 MiB of UTF-8.
//
// Names: Utf8ToDbcs/cpNNNN/SIZE/{avx512,sse2,plain,reference,convert}; a loop the processor
// lacks is skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "Corpora.h"
#include "charset/CodePageTables.h"
#include "charset/EncodeTable.h"
#include "charset/EncodingConvert.h"
#include "charset/Utf8ToDoubleByte.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

struct Sample {
    int codePage;
    const char* lang;
};

const Sample kSamples[] = {{932, "ja"}, {936, "zh"}, {949, "ko"}, {950, "zh"}, {51932, "ja"}};

struct Size {
    const char* name;
    size_t bytes;
};

const Size kSizes[] = {{"64k", size_t{64} << 10}, {"1m", size_t{1} << 20}, {"16m", size_t{16} << 20}};

const EncodeTable* tableOf(int codePage) {
    LogNull log;
    return CodePageTables::acquireEncode(codePage, log);
}

// The lines the page encodes whole, cycled in corpus order up to bytes of UTF-8.
const std::vector<uint8_t>& textFor(const Sample& s, size_t bytes) {
    static std::map<std::pair<int, size_t>, std::vector<uint8_t>> cache;
    const auto key = std::make_pair(s.codePage, bytes);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    std::vector<uint8_t> text;
    const EncodeTable* table = tableOf(s.codePage);
    const std::string corpus = bench::readCorpus(s.lang, "16m");
    std::vector<std::string_view> kept;
    std::vector<uint8_t> room;
    for (std::string_view line : bench::splitLines(corpus)) {
        room.resize(line.size() + Utf8ToDoubleByte::kRoomAfter);
        uint32_t i = 0;
        const auto* p = reinterpret_cast<const uint8_t*>(line.data());
        const auto n = static_cast<uint32_t>(line.size());
        (void)Utf8ToDoubleByte::encodeScalar(*table, p, n, i, room.data());
        if (i == n && n != 0) kept.push_back(line);
    }
    while (!kept.empty() && text.size() + 4096 < bytes) {
        for (std::string_view line : kept) {
            if (text.size() + line.size() + 1 > bytes) break;
            text.insert(text.end(), line.begin(), line.end());
            text.push_back('\n');
        }
    }
    return cache.emplace(key, std::move(text)).first->second;
}

void runLoop(benchmark::State& state, const Sample* s, const Size* size, Utf8ToDoubleByte::Loop loop) {
    const std::vector<uint8_t>& text = textFor(*s, size->bytes);
    const EncodeTable* table = tableOf(s->codePage);
    std::vector<uint8_t> out(text.size() + Utf8ToDoubleByte::kRoomAfter);
    const auto n = static_cast<uint32_t>(text.size());
    for (auto _ : state) {
        uint32_t i = 0;
        benchmark::DoNotOptimize(loop(*table, text.data(), n, i, out.data()));
        if (i != n) state.SkipWithError("the loop stopped early");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void runConvert(benchmark::State& state, const Sample* s, const Size* size) {
    const std::vector<uint8_t>& text = textFor(*s, size->bytes);
    EncodingConvert conv;
    LogNull log;
    for (auto _ : state) {
        DataBuffer out;
        benchmark::DoNotOptimize(
            conv.convert_a(65001, s->codePage, text.data(), static_cast<uint32_t>(text.size()), out, log));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void registerAll() {
    if (!bench::corporaPresent()) return;
    for (const Sample& s : kSamples) {
        for (const Size& size : kSizes) {
            const std::string base = "Utf8ToDbcs/cp" + std::to_string(s.codePage) + "/" + size.name + "/";
            for (const auto& named : Utf8ToDoubleByte::loops())
                benchmark::RegisterBenchmark((base + named.name).c_str(), runLoop, &s, &size, named.loop);
            benchmark::RegisterBenchmark((base + "reference").c_str(), runLoop, &s, &size,
                                         &Utf8ToDoubleByte::encodeScalar);
            benchmark::RegisterBenchmark((base + "convert").c_str(), runConvert, &s, &size);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    return bench::runRegistered(argc, argv);
}
