// A dispatched member call (name looked up once, then invoke with variant arguments) beside
// the direct C++ call of the same member function on an object in the same state: Length,
// Append of a short string, and Left (an integer argument and a string result). The C entry
// point (qx_invoke, as the Python client calls it) is measured beside them for scale: it also
// checks the handle and moves the host's variants in and out.
#include <benchmark/benchmark.h>

#include "com/BStr.h"
#include "com/ClassBindings.h"
#include "com/CQxString.h"
#include "com/DispatchObject.h"
#include "com/MemberTables.h"
#include "com/Variant.h"
#include "qxstring/qxstring.h"

using namespace quidlex;

namespace {

constexpr int kAppendsPerClear = 1000;
constexpr char16_t kText[] = u"hello world";
constexpr char16_t kPiece[] = u"abc";

// Runs step once per iteration, and clear (untimed) after every kAppendsPerClear steps, so
// that the text stays short and both sides append to the same lengths.
template <class Step, class Clear>
void appendLoop(benchmark::State& state, Step step, Clear clear) {
    int i = 0;
    for (auto _ : state) {
        step();
        if (++i == kAppendsPerClear) {
            state.PauseTiming();
            clear();
            i = 0;
            state.ResumeTiming();
        }
    }
}

// A String object served through the dispatch layer, with the identifiers looked up once.
struct Dispatched {
    DispatchInterface* obj = createObject(classQxString);
    Dispatched() { put(kText); }
    ~Dispatched() { obj->release(); }
    int32_t id(const char16_t* name) {
        int32_t v = 0;
        obj->getIdOfName(name, &v);
        return v;
    }
    void put(const char16_t* text) {
        const Variant v = Variant::fromString(text);
        obj->invoke(id(u"Str"), invokeKind::propertyPut, &v, 1, nullptr, nullptr);
    }
};

// The same through the C entry point.
struct ViaCApi {
    qx_object* obj = nullptr;
    ViaCApi() {
        qx_create("QxString.QxString", &obj);
        qx_variant* v = qx_variant_new();
        qx_variant_set_utf8(v, "hello world", 11);
        qx_call(obj, "Str", QX_INVOKE_PROPERTYPUT, &v, 1, nullptr, nullptr);
        qx_variant_free(v);
    }
    ~ViaCApi() { qx_release(obj); }
    int32_t id(const char* name) {
        int32_t v = 0;
        qx_get_dispid(obj, name, &v);
        return v;
    }
};

void BM_Direct_Length(benchmark::State& state) {
    CQxString s;
    s.put_Str(BStr::fromUtf16(kText));
    int32_t n = 0;
    for (auto _ : state) {
        s.Length(&n);
        benchmark::DoNotOptimize(n);
    }
}

void BM_Dispatch_Length(benchmark::State& state) {
    Dispatched d;
    const int32_t lengthId = d.id(u"Length");
    Variant r;
    for (auto _ : state) {
        d.obj->invoke(lengthId, invokeKind::method | invokeKind::propertyGet, nullptr, 0, &r,
                      nullptr);
        benchmark::DoNotOptimize(r.i4Val);
    }
}

void BM_CApi_Length(benchmark::State& state) {
    ViaCApi c;
    const int32_t lengthId = c.id("Length");
    qx_variant* r = qx_variant_new();
    for (auto _ : state) {
        qx_invoke(c.obj, lengthId, QX_INVOKE_METHOD | QX_INVOKE_PROPERTYGET, nullptr, 0, r,
                  nullptr);
        benchmark::ClobberMemory();
    }
    qx_variant_free(r);
}

void BM_Direct_Append(benchmark::State& state) {
    CQxString s;
    const BStr piece = BStr::fromUtf16(kPiece);
    appendLoop(state, [&] { s.Append(piece); }, [&] { s.Clear(); });
}

void BM_Dispatch_Append(benchmark::State& state) {
    Dispatched d;
    d.put(u"");
    const int32_t appendId = d.id(u"Append"), clearId = d.id(u"Clear");
    const Variant piece = Variant::fromString(kPiece);
    appendLoop(
        state, [&] { d.obj->invoke(appendId, invokeKind::method, &piece, 1, nullptr, nullptr); },
        [&] { d.obj->invoke(clearId, invokeKind::method, nullptr, 0, nullptr, nullptr); });
}

void BM_CApi_Append(benchmark::State& state) {
    ViaCApi c;
    qx_call(c.obj, "Clear", QX_INVOKE_METHOD, nullptr, 0, nullptr, nullptr);
    const int32_t appendId = c.id("Append"), clearId = c.id("Clear");
    qx_variant* piece = qx_variant_new();
    qx_variant_set_utf8(piece, "abc", 3);
    appendLoop(
        state, [&] { qx_invoke(c.obj, appendId, QX_INVOKE_METHOD, &piece, 1, nullptr, nullptr); },
        [&] { qx_invoke(c.obj, clearId, QX_INVOKE_METHOD, nullptr, 0, nullptr, nullptr); });
    qx_variant_free(piece);
}

void BM_Direct_Left(benchmark::State& state) {
    CQxString s;
    s.put_Str(BStr::fromUtf16(kText));
    BStr out;
    for (auto _ : state) {
        s.Left(5, &out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Dispatch_Left(benchmark::State& state) {
    Dispatched d;
    const int32_t leftId = d.id(u"Left");
    const Variant count = Variant::fromInt32(5);
    Variant r;
    for (auto _ : state) {
        d.obj->invoke(leftId, invokeKind::method, &count, 1, &r, nullptr);
        benchmark::DoNotOptimize(r.bstrVal.data());
    }
}

// A member that changes the text in place, so that the dispatch layer keeps a copy of the
// text for the case memory runs out half way (replacing "o" by "o" leaves the text as it was
// for the next round).
void BM_Direct_ReplaceAll(benchmark::State& state) {
    CQxString s;
    s.put_Str(BStr::fromUtf16(kText));
    const BStr o = BStr::fromUtf16(u"o");
    for (auto _ : state) {
        s.ReplaceAll(o, o);
        benchmark::ClobberMemory();
    }
}

void BM_Dispatch_ReplaceAll(benchmark::State& state) {
    Dispatched d;
    const int32_t replaceId = d.id(u"ReplaceAll");
    const Variant args[2] = {Variant::fromString(u"o"), Variant::fromString(u"o")};
    for (auto _ : state) {
        d.obj->invoke(replaceId, invokeKind::method, args, 2, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
}

// Name lookup, for scale: what a host pays when it does not keep the identifier.
void BM_Dispatch_LookupName(benchmark::State& state) {
    Dispatched d;
    int32_t id = 0;
    for (auto _ : state) {
        d.obj->getIdOfName(u"numChars", &id);
        benchmark::DoNotOptimize(id);
    }
}

}  // namespace

BENCHMARK(BM_Direct_Length);
BENCHMARK(BM_Dispatch_Length);
BENCHMARK(BM_CApi_Length);
// The same from several threads at once, each on an object of its own (objects are used from
// one thread at a time): what the handle check costs when busy threads share it.
BENCHMARK(BM_CApi_Length)->Threads(4);
BENCHMARK(BM_Direct_Append);
BENCHMARK(BM_Dispatch_Append);
BENCHMARK(BM_CApi_Append);
BENCHMARK(BM_Direct_Left);
BENCHMARK(BM_Dispatch_Left);
BENCHMARK(BM_Direct_ReplaceAll);
BENCHMARK(BM_Dispatch_ReplaceAll);
BENCHMARK(BM_Dispatch_LookupName);

BENCHMARK_MAIN();
