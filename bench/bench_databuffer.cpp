// DataBuffer appends beside std::vector<uint8_t> on the same pieces: many small pieces (the
// shape of charset conversion output) and a few large ones (the shape of file reads). The
// Growth benchmarks build outputs of 1 MiB to 1 GiB by appends (DataBuffer, StringBuffer and
// std::vector beside each other): their time per MiB must stay flat as the size grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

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
        for (size_t done = 0; done < kTotalBytes; done += n) (void)db.append(src, static_cast<uint32_t>(n));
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
        for (size_t i = 0; i < kTotalBytes / 16; ++i) (void)db.appendByte(static_cast<uint8_t>(i));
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

// Outputs of state.range(0) MiB built from 4 KiB pieces and from single bytes.
constexpr uint32_t kPiece = 4096;

void setMiBProcessed(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * (1 << 20));
}

// Builds a fresh Buffer of state.range(0) MiB per iteration, one put(buffer, i) call a step
// of `step` bytes.
template <typename Buffer, typename Put>
void buildGrowing(benchmark::State& state, uint32_t step, Put put) {
    const uint64_t total = static_cast<uint64_t>(state.range(0)) << 20;
    for (auto _ : state) {
        Buffer buffer;
        for (uint64_t done = 0; done < total; done += step) {
            if (!put(buffer, done)) state.SkipWithError("out of memory");
        }
        benchmark::DoNotOptimize(&buffer);
    }
    setMiBProcessed(state);
}

void BM_GrowthDataBuffer(benchmark::State& state) {
    buildGrowing<quidlex::DataBuffer>(state, kPiece, [](quidlex::DataBuffer& db, uint64_t) {
        return db.append(source(), kPiece);
    });
}

void BM_GrowthDataBufferByte(benchmark::State& state) {
    buildGrowing<quidlex::DataBuffer>(state, 1, [](quidlex::DataBuffer& db, uint64_t i) {
        return db.appendByte(static_cast<uint8_t>(i));
    });
}

void BM_GrowthStringBuffer(benchmark::State& state) {
    buildGrowing<quidlex::StringBuffer>(state, kPiece, [](quidlex::StringBuffer& sb, uint64_t) {
        return sb.appendBytes(source(), kPiece);
    });
}

void BM_GrowthVector(benchmark::State& state) {
    buildGrowing<std::vector<uint8_t>>(state, kPiece, [](std::vector<uint8_t>& v, uint64_t) {
        v.insert(v.end(), source(), source() + kPiece);
        return true;
    });
}

// 1 MiB to 1 GiB; the large sizes run a few iterations so that the benchmark stays practical.
void growthSizes(benchmark::internal::Benchmark* b) {
    for (int64_t mib : {1, 16, 128, 1024}) b->Arg(mib);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_GrowthDataBuffer)->Apply(growthSizes);
BENCHMARK(BM_GrowthStringBuffer)->Apply(growthSizes);
BENCHMARK(BM_GrowthVector)->Apply(growthSizes);
BENCHMARK(BM_GrowthDataBufferByte)->Apply(growthSizes);

BENCHMARK(BM_DataBufferAppend)->Arg(8)->Arg(64)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_VectorInsert)->Arg(8)->Arg(64)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_DataBufferAppendByte);
BENCHMARK(BM_VectorPushBack);

BENCHMARK_MAIN();
