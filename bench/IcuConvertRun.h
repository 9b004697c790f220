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

// One decoding of in per iteration by the ICU converter of that name, to UTF-16LE
// (ucnv_toUChars) or to UTF-8 (ucnv_toAlgorithmic), whose output must come to expectOut bytes.
inline void runIcuDecode(benchmark::State& state, const char* name, bool toUtf16, const std::vector<uint8_t>& in,
                         size_t expectOut) {
    UErrorCode e = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(name, &e);
    if (U_FAILURE(e)) {
        state.SkipWithError("no ICU converter");
        return;
    }
    std::vector<char> out(in.size() * 2 + 16);
    const auto* src = reinterpret_cast<const char*>(in.data());
    const auto n = static_cast<int32_t>(in.size());
    int32_t produced = 0;
    for (auto _ : state) {
        e = U_ZERO_ERROR;
        ucnv_reset(cnv);
        produced = toUtf16 ? 2 * ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()),
                                               static_cast<int32_t>(out.size() / 2), src, n, &e)
                           : ucnv_toAlgorithmic(UCNV_UTF8, cnv, out.data(), static_cast<int32_t>(out.size()), src, n, &e);
        benchmark::DoNotOptimize(out.data());
    }
    ucnv_close(cnv);
    if (U_FAILURE(e) || static_cast<size_t>(produced) != expectOut) state.SkipWithError("ICU gave a different length");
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
