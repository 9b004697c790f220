// Cost per call of resolving a charset name, beside ICU's alias lookup (ucnv_getCanonicalName,
// when ICU is available) and a std::unordered_map baseline over the same names with the same
// normalisation.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "charset/CharsetNames.h"
#include "text/StringBuffer.h"

#ifdef QX_HAVE_ICU
#include <unicode/ucnv.h>
#endif

using namespace quidlex;

namespace {

// Names as callers write them: mixed case, underscores, now and then white space, and one
// unknown name.
const std::vector<std::string> kInputs = {
    "UTF-8",       "utf-8",        "ISO-8859-1", "Shift_JIS",   "windows-1252", "us-ascii",
    " gb2312",     "KOI8-R",       "EUC-KR",     "Big5",        "iso-2022-jp",  "utf-16le",
    "ISO-8859-15", "windows-1251", "x-unknown",  "EUC-JP",
};

// Normalised names and code pages for the map baseline (the same entries the table holds).
const std::pair<const char*, int> kMapEntries[] = {
    {"utf-8", 65001},       {"iso-8859-1", 28591}, {"shift-jis", 932},  {"windows-1252", 1252},
    {"us-ascii", 20127},    {"gb2312", 936},       {"koi8-r", 20866},   {"euc-kr", 51949},
    {"big5", 950},          {"iso-2022-jp", 50220}, {"utf-16le", 1200}, {"iso-8859-15", 28605},
    {"windows-1251", 1251}, {"euc-jp", 51932},
};

void BM_CharsetToCodePage_Qx(benchmark::State& state) {
    StringBuffer sb;
    size_t i = 0;
    for (auto _ : state) {
        (void)sb.setString(kInputs[i].c_str());  // short names: the benchmark times the lookups
        benchmark::DoNotOptimize(CharsetNames::charsetToCodePage(sb));
        if (++i == kInputs.size()) i = 0;
    }
}

// The table alone, on names that are already normalised.
void BM_LookupNormalised_Qx(benchmark::State& state) {
    size_t i = 0;
    const size_t n = std::size(kMapEntries);
    for (auto _ : state) {
        const char* name = kMapEntries[i].first;
        benchmark::DoNotOptimize(CharsetNames::lookupNormalised(name, static_cast<uint32_t>(std::strlen(name))));
        if (++i == n) i = 0;
    }
}

std::unordered_map<std::string, int> makeMap() {
    std::unordered_map<std::string, int> m;
    for (const auto& [name, cp] : kMapEntries) m.emplace(name, cp);
    return m;
}

void BM_CharsetToCodePage_UnorderedMap(benchmark::State& state) {
    const auto map = makeMap();
    std::string key;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& in = kInputs[i];
        size_t b = in.find_first_not_of(" \t\r\n");
        size_t e = in.find_last_not_of(" \t\r\n");
        key.assign(b == std::string::npos ? std::string() : in.substr(b, e - b + 1));
        for (char& c : key) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (c == '_') c = '-';
        }
        auto it = map.find(key);
        benchmark::DoNotOptimize(it == map.end() ? 0 : it->second);
        if (++i == kInputs.size()) i = 0;
    }
}

void BM_LookupNormalised_UnorderedMap(benchmark::State& state) {
    const auto map = makeMap();
    std::vector<std::string> keys;
    for (const auto& e : kMapEntries) keys.emplace_back(e.first);
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(keys[i]);
        benchmark::DoNotOptimize(it == map.end() ? 0 : it->second);
        if (++i == keys.size()) i = 0;
    }
}

#ifdef QX_HAVE_ICU
void BM_CanonicalName_Icu(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        UErrorCode err = U_ZERO_ERROR;
        benchmark::DoNotOptimize(ucnv_getCanonicalName(kInputs[i].c_str(), "IANA", &err));
        if (++i == kInputs.size()) i = 0;
    }
}
#endif

}  // namespace

BENCHMARK(BM_CharsetToCodePage_Qx);
BENCHMARK(BM_CharsetToCodePage_UnorderedMap);
#ifdef QX_HAVE_ICU
BENCHMARK(BM_CanonicalName_Icu);
#endif
BENCHMARK(BM_LookupNormalised_Qx);
BENCHMARK(BM_LookupNormalised_UnorderedMap);

BENCHMARK_MAIN();
