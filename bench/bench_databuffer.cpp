// DataBuffer appends beside std::vector<uint8_t> on the same pieces: many small pieces (the
// shape of charset conversion output) and a few large ones (the shape of file reads).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "text/DataBuffer.h"

namespace {

constexpr size_t kTotalBytes = 1 << 22;  // 4 MiB built per iteration

// Source bytes for pieces of up to 1 MiB.
const uint8_t* source() {
    static const std::vector<uint8_t> bytes(1 << 20, 0x5A);
    return bytes.data();
}

void BM_DataBufferAppend(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const uint8_t* src = source();
    for (auto _ : state) {
        quidlex::DataBuffer db;
        for (size_t done = 0; done < kTotalBytes; done += n) db.append(src, static_cast<uint32_t>(n));
        benchmark::DoNotOptimize(db.getData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

void BM_VectorInsert(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const uint8_t* src = source();
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (size_t done = 0; done < kTotalBytes; done += n) v.insert(v.end(), src, src + n);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotalBytes);
}

void BM_DataBufferAppendByte(benchmark::State& state) {
    for (auto _ : state) {
        quidlex::DataBuffer db;
        for (size_t i = 0; i < kTotalBytes / 16; ++i) db.appendByte(static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(db.getData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kTotalBytes / 16));
}

void BM_VectorPushBack(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> v;
        for (size_t i = 0; i < kTotalBytes / 16; ++i) v.push_back(static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kTotalBytes / 16));
}

}  // namespace

BENCHMARK(BM_DataBufferAppend)->Arg(8)->Arg(64)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_VectorInsert)->Arg(8)->Arg(64)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_DataBufferAppendByte);
BENCHMARK(BM_VectorPushBack);

BENCHMARK_MAIN();
