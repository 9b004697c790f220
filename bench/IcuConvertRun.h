// One ICU conversion between two converters (ucnv_convertEx, ICU's own pivot buffer) of a whole
// input, as the benchmarks time it.
#pragma once

#ifdef QX_HAVE_ICU
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <vector>

#include "Corpora.h"

namespace quidlex::bench {

// One conversion of in per iteration from `from` to `to`, whose output must come to expectOut
// bytes (when checkLength). Takes both converters (either may be null) and closes them.
inline void runIcuConvertEx(benchmark::State& state, UConverter* to, UConverter* from, const std::vector<uint8_t>& in,
                            size_t expectOut, bool checkLength = true) {
    if (to == nullptr || from == nullptr || in.empty()) {
        if (to != nullptr) ucnv_close(to);
        if (from != nullptr) ucnv_close(from);
        state.SkipWithError("no ICU converter");
        return;
    }
    std::vector<char> out(in.size() * 4 + expectOut + 16);
    size_t produced = 0;
    for (auto _ : state) {
        UErrorCode err = U_ZERO_ERROR;
        char* target = out.data();
        const char* source = reinterpret_cast<const char*>(in.data());
        ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, source + in.size(), nullptr, nullptr,
                       nullptr, nullptr, true, true, &err);
        produced = U_SUCCESS(err) ? static_cast<size_t>(target - out.data()) : 0;
        benchmark::DoNotOptimize(out.data());
    }
    ucnv_close(to);
    ucnv_close(from);
    if (produced == 0 || (checkLength && produced != expectOut)) state.SkipWithError("ICU gave a different length");
    setRate(state, in.size());
}

// The ICU converter of that name, or null.
inline UConverter* openIcuNamed(const char* name) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name, &err);
    return U_SUCCESS(err) ? c : nullptr;
}

}  // namespace quidlex::bench
#endif
