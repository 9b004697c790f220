// UTF-8 <-> UTF-16LE throughput of EncConvert beside ICU and glibc iconv, on the same 1 MB
// inputs: ASCII text, mostly-Latin text (French and German with accents) and Japanese text.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

#if defined(QX_HAVE_ICU)
#include <unicode/ustring.h>
#include <unicode/utypes.h>
#endif

using namespace quidlex;

namespace {

constexpr size_t kInputSize = 1 << 20;

enum Kind { kAscii = 0, kLatin = 1, kJapanese = 2 };

std::string repeatTo(const std::string& paragraph, size_t size) {
    std::string s;
    s.reserve(size + paragraph.size());
    while (s.size() < size) s += paragraph;
    // Cut at a character boundary.
    size_t n = size;
    while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

const std::string& utf8Input(int kind) {
    static const std::string inputs[3] = {
        repeatTo("The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs! "
                 "Sphinx of black quartz, judge my vow; 0123456789 (a/b) [c-d] {e_f}.\n",
                 kInputSize),
        repeatTo("Le c\xC5\x93ur a ses raisons que la raison ne conna\xC3\xAEt point. \xC3\x80 l'\xC3\xA9t\xC3\xA9, "
                 "la for\xC3\xAAt est d\xC3\xA9j\xC3\xA0 tr\xC3\xA8s s\xC3\xA8" "che, dit le ma\xC3\xAEtre d'h\xC3\xB4tel. "
                 "Die M\xC3\xBCller stra\xC3\x9F" "e f\xC3\xBChrt \xC3\xBC" "ber die Br\xC3\xBC" "cke zum sch\xC3\xB6nen "
                 "Schlo\xC3\x9F; \xC3\x84pfel und \xC3\x96l kosten 3,50 \xE2\x82\xAC.\n",
                 kInputSize),
        repeatTo("\xE5\x90\xBE\xE8\xBC\xA9\xE3\x81\xAF\xE7\x8C\xAB\xE3\x81\xA7\xE3\x81\x82\xE3\x82\x8B\xE3\x80\x82"
                 "\xE5\x90\x8D\xE5\x89\x8D\xE3\x81\xAF\xE3\x81\xBE\xE3\x81\xA0\xE7\x84\xA1\xE3\x81\x84\xE3\x80\x82"
                 "\xE3\x81\xA9\xE3\x81\x93\xE3\x81\xA7\xE7\x94\x9F\xE3\x82\x8C\xE3\x81\x9F\xE3\x81\x8B\xE3\x81\xA8"
                 "\xE3\x82\x93\xE3\x81\xA8\xE8\xA6\x8B\xE5\xBD\x93\xE3\x81\x8C\xE3\x81\xA4\xE3\x81\x8B\xE3\x81\xAC"
                 "\xE3\x80\x82\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\xE3\x81\xA8 ASCII 123 "
                 "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x80\x82\n",
                 kInputSize),
    };
    return inputs[kind];
}

const std::vector<uint8_t>& utf16Input(int kind) {
    static std::vector<uint8_t> inputs[3];
    std::vector<uint8_t>& v = inputs[kind];
    if (v.empty()) {
        EncodingConvert ec;
        LogNull log;
        DataBuffer out;
        const std::string& s = utf8Input(kind);
        (void)ec.EncConvert(65001, 1200, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()), out,
                      log);
        v.assign(out.getData(), out.getData() + out.getSize());
    }
    return v;
}

void setLabel(benchmark::State& state, int kind) {
    static const char* names[3] = {"ascii", "latin", "japanese"};
    state.SetLabel(names[kind]);
}

// ---- EncConvert ----

void BM_Qx_Utf8ToUtf16(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::string& in = utf8Input(kind);
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    for (auto _ : state) {
        out.clear();
        (void)ec.EncConvert(65001, 1200, reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size()), out,
                      log);
        benchmark::DoNotOptimize(out.getData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
    setLabel(state, kind);
}

void BM_Qx_Utf16ToUtf8(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::vector<uint8_t>& in = utf16Input(kind);
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    for (auto _ : state) {
        out.clear();
        (void)ec.EncConvert(1200, 65001, in.data(), static_cast<uint32_t>(in.size()), out, log);
        benchmark::DoNotOptimize(out.getData());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
    setLabel(state, kind);
}

// ---- ICU ----

#if defined(QX_HAVE_ICU)
void BM_Icu_Utf8ToUtf16(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::string& in = utf8Input(kind);
    std::vector<UChar> out(in.size() + 16);
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t written = 0;
        u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &written, in.data(),
                      static_cast<int32_t>(in.size()), &status);
        benchmark::DoNotOptimize(written);
        if (U_FAILURE(status)) state.SkipWithError("u_strFromUTF8 failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
    setLabel(state, kind);
}

void BM_Icu_Utf16ToUtf8(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::vector<uint8_t>& bytes = utf16Input(kind);
    std::vector<UChar> in(bytes.size() / 2);
    std::memcpy(in.data(), bytes.data(), in.size() * 2);
    std::vector<char> out(in.size() * 3 + 16);
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t written = 0;
        u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, in.data(), static_cast<int32_t>(in.size()),
                    &status);
        benchmark::DoNotOptimize(written);
        if (U_FAILURE(status)) state.SkipWithError("u_strToUTF8 failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    setLabel(state, kind);
}
#endif

// ---- glibc iconv ----

void runIconv(benchmark::State& state, const char* to, const char* from, const uint8_t* data, size_t size,
              size_t outRoom) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char> out(outRoom);
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(data));
        size_t inLeft = size;
        char* outPtr = out.data();
        size_t outLeft = out.size();
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(outPtr);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_Iconv_Utf8ToUtf16(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::string& in = utf8Input(kind);
    runIconv(state, "UTF-16LE", "UTF-8", reinterpret_cast<const uint8_t*>(in.data()), in.size(), in.size() * 2 + 16);
    setLabel(state, kind);
}

void BM_Iconv_Utf16ToUtf8(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::vector<uint8_t>& in = utf16Input(kind);
    runIconv(state, "UTF-8", "UTF-16LE", in.data(), in.size(), in.size() * 2 + 16);
    setLabel(state, kind);
}

}  // namespace

BENCHMARK(BM_Qx_Utf8ToUtf16)->DenseRange(kAscii, kJapanese);
#if defined(QX_HAVE_ICU)
BENCHMARK(BM_Icu_Utf8ToUtf16)->DenseRange(kAscii, kJapanese);
#endif
BENCHMARK(BM_Iconv_Utf8ToUtf16)->DenseRange(kAscii, kJapanese);
BENCHMARK(BM_Qx_Utf16ToUtf8)->DenseRange(kAscii, kJapanese);
#if defined(QX_HAVE_ICU)
BENCHMARK(BM_Icu_Utf16ToUtf8)->DenseRange(kAscii, kJapanese);
#endif
BENCHMARK(BM_Iconv_Utf16ToUtf8)->DenseRange(kAscii, kJapanese);

BENCHMARK_MAIN();
