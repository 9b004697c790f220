// A dispatched member call (name looked up once, then invoke with variant arguments) beside
// the direct C++ call of the same member, for Length and for Append of a short string.
#include <benchmark/benchmark.h>

#include "com/BStr.h"
#include "com/ClassBindings.h"
#include "com/CQxString.h"
#include "com/DispatchObject.h"
#include "com/MemberTables.h"
#include "com/Variant.h"

using namespace quidlex;

namespace {

constexpr int kAppendsPerClear = 1000;

void BM_Direct_Length(benchmark::State& state) {
    CQxString s;
    s.put_Str(BStr::fromUtf16(u"hello world"));
    int32_t n = 0;
    for (auto _ : state) {
        s.Length(&n);
        benchmark::DoNotOptimize(n);
    }
}

void BM_Dispatch_Length(benchmark::State& state) {
    DispatchInterface* obj = createObject(classQxString);
    Variant v = Variant::fromString(u"hello world");
    int32_t strId = 0, lengthId = 0;
    obj->getIdOfName(u"Str", &strId);
    obj->getIdOfName(u"Length", &lengthId);
    obj->invoke(strId, invokeKind::propertyPut, &v, 1, nullptr, nullptr);
    Variant r;
    for (auto _ : state) {
        obj->invoke(lengthId, invokeKind::method | invokeKind::propertyGet, nullptr, 0, &r,
                    nullptr);
        benchmark::DoNotOptimize(r.i4Val);
    }
    obj->release();
}

void BM_Direct_Append(benchmark::State& state) {
    CQxString s;
    const BStr piece = BStr::fromUtf16(u"abc");
    int i = 0;
    for (auto _ : state) {
        s.Append(piece);
        if (++i == kAppendsPerClear) {
            state.PauseTiming();
            s.Clear();
            i = 0;
            state.ResumeTiming();
        }
    }
}

void BM_Dispatch_Append(benchmark::State& state) {
    DispatchInterface* obj = createObject(classQxString);
    int32_t appendId = 0, clearId = 0;
    obj->getIdOfName(u"Append", &appendId);
    obj->getIdOfName(u"Clear", &clearId);
    const Variant piece = Variant::fromString(u"abc");
    int i = 0;
    for (auto _ : state) {
        obj->invoke(appendId, invokeKind::method, &piece, 1, nullptr, nullptr);
        if (++i == kAppendsPerClear) {
            state.PauseTiming();
            obj->invoke(clearId, invokeKind::method, nullptr, 0, nullptr, nullptr);
            i = 0;
            state.ResumeTiming();
        }
    }
    obj->release();
}

// Name lookup, for scale: what a host pays when it does not keep the identifier.
void BM_Dispatch_LookupName(benchmark::State& state) {
    DispatchInterface* obj = createObject(classQxString);
    int32_t id = 0;
    for (auto _ : state) {
        obj->getIdOfName(u"numChars", &id);
        benchmark::DoNotOptimize(id);
    }
    obj->release();
}

}  // namespace

BENCHMARK(BM_Direct_Length);
BENCHMARK(BM_Dispatch_Length);
BENCHMARK(BM_Direct_Append);
BENCHMARK(BM_Dispatch_Append);
BENCHMARK(BM_Dispatch_LookupName);

BENCHMARK_MAIN();
