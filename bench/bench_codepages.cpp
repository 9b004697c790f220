// Code-page conversion throughput beside ICU (ucnv_toUChars / ucnv_fromUChars), glibc iconv
// and a memcpy of the output size, on the same bytes: for each code page, the lines of a
// real-text corpus (bench/make_corpora.py) that our converters, ICU and iconv all map to the
// same bytes and back, taken in corpus order up to 1 MiB and 16 MiB of code-page bytes.
// Decode runs code page -> UTF-16LE, encode UTF-16LE -> code page; the bytes processed are the
// input bytes of each direction.
//
// Also the first-use cost of each code page: the time to build its tables from the stored text
// (decode and encode, views included), and the heap bytes a loaded code page holds
// ("held_bytes", both directions), beside the length of its stored text ("stored_chars"; for
// 10001 its patch, which applies to the 932 text).
//
// CpToUtf8 and Utf8ToCp run the same text between the code page and UTF-8 in one call (ICU
// through ucnv_convertEx); CpToCp converts from one code page to another, on the lines of the
// corpus that both code pages and iconv map alike (FROM-TO in the name).
//
// Names: Decode/cpNNNN/SIZE/{qx,icu,iconv,memcpy}, Encode/cpNNNN/SIZE/..., CpToUtf8/cpNNNN/SIZE/...,
// Utf8ToCp/cpNNNN/SIZE/..., CpToCp/cpNNNN-cpMMMM/SIZE/..., Unpack/cpNNNN.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <vector>

#include "BenchMain.h"
#include "Corpora.h"
#include "IconvRun.h"
#include "IcuConvertRun.h"
#include "charset/CodePageTables.h"
#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/EncodingConvert.h"
#include "charset/UnicodeLookup.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"

#ifdef QX_HAVE_ICU
#include <unicode/ucnv.h>
#endif

using namespace quidlex;

namespace {

struct Sample {
    int codePage;
    const char* lang;                   // the corpus its lines come from
    std::vector<const char*> icuNames;  // first one that opens is used
    const char* iconvName;
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> s = {
        {1252, "fr", {"windows-1252"}, "CP1252"},
        {1251, "ru", {"windows-1251"}, "CP1251"},
        {437, "de", {"ibm-437", "cp437"}, "CP437"},
        {28591, "de", {"ISO-8859-1"}, "ISO-8859-1"},
        {932, "ja", {"windows-932", "ibm-943_P15A-2003", "Shift_JIS"}, "CP932"},
        {936, "zh", {"windows-936", "GBK"}, "CP936"},
        {949, "ko", {"windows-949", "ibm-1363"}, "CP949"},
        {950, "zh", {"windows-950", "Big5"}, "CP950"},
        {51932, "ja", {"EUC-JP", "ibm-33722"}, "EUC-JP"},
        {54936, "zh", {"gb18030"}, "GB18030"},
        {50220, "ja", {"ISO_2022,locale=ja,version=0"}, "ISO-2022-JP"},
        {50225, "ko", {"ISO_2022,locale=ko,version=0"}, "ISO-2022-KR"},
    };
    return s;
}

struct Data {
    std::vector<uint8_t> encoded;  // the kept lines in the code page
    std::vector<uint8_t> whole;    // the whole text encoded at once (differs where a code page
                                   // announces itself once, as ISO-2022-KR's header does)
    std::vector<uint8_t> utf16;    // the same text as UTF-16LE
    std::vector<uint8_t> utf8;     // and as UTF-8
    bool ok = false;
};

struct Case {
    const Sample* sample;
    size_t bytes;          // of code-page text
    const char* sizeName;  // in the benchmark's name
};

#ifdef QX_HAVE_ICU
UConverter* openIcu(const Sample& s) {
    for (const char* name : s.icuNames) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* c = ucnv_open(name, &err);
        if (U_SUCCESS(err)) {
            // Stop at the first unmapped character, so that a line ICU does not map is seen.
            ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
            ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
            if (U_SUCCESS(err)) return c;
            ucnv_close(c);
        }
    }
    return nullptr;
}
#endif

// Whether iconv converts all of in to exactly expect.
bool iconvGives(iconv_t cd, const std::vector<uint8_t>& in, const std::vector<uint8_t>& expect) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> out(in.size() * 2 + 16);
    char* src = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return false;
    const size_t n = out.size() - dstLeft;
    return n == expect.size() && std::memcmp(out.data(), expect.data(), n) == 0;
}

// The kept lines of the corpus for the code page, cycled in corpus order up to bytes of
// code-page text. A line is kept when ours maps it without loss both ways and ICU and iconv
// give the same bytes in both directions.
const Data& dataFor(const Case& c) {
    static std::map<std::pair<int, size_t>, Data> cache;
    const Sample& s = *c.sample;
    auto key = std::make_pair(s.codePage, c.bytes);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    Data d;
    const std::string corpus = bench::readCorpus(s.lang, "16m");
    EncodingConvert conv;
    LogNull log;
#ifdef QX_HAVE_ICU
    UConverter* icu = openIcu(s);
#endif
    iconv_t enc = iconv_open(s.iconvName, "UTF-16LE");
    iconv_t dec = iconv_open("UTF-16LE", s.iconvName);
    struct Kept {
        std::vector<uint8_t> utf16, encoded;
        bool ok;
    };
    std::unordered_map<std::string_view, Kept> verdicts;
    const std::vector<std::string_view> lines = bench::splitLines(corpus);
    bool any = false;
    while (d.encoded.size() < c.bytes && enc != reinterpret_cast<iconv_t>(-1) && dec != reinterpret_cast<iconv_t>(-1)) {
        for (std::string_view line : lines) {
            auto it = verdicts.find(line);
            if (it == verdicts.end()) {
                Kept k;
                DataBuffer u16, bytes, back;
                ConversionLosses l1, l2, l3;
                (void)conv.convertCounted(65001, 1200, reinterpret_cast<const uint8_t*>(line.data()),
                                    static_cast<uint32_t>(line.size()), u16, l1, log);
                (void)conv.convertCounted(1200, s.codePage, u16.getData(), u16.getSize(), bytes, l2, log);
                (void)conv.convertCounted(s.codePage, 1200, bytes.getData(), bytes.getSize(), back, l3, log);
                k.utf16.assign(u16.getData(), u16.getData() + u16.getSize());
                k.encoded.assign(bytes.getData(), bytes.getData() + bytes.getSize());
                k.ok = l1.lossless() && l2.lossless() && l3.lossless() && back.getSize() == u16.getSize() &&
                       std::memcmp(back.getData(), u16.getData(), u16.getSize()) == 0;
#ifdef QX_HAVE_ICU
                if (k.ok) {
                    std::vector<char> ib(k.encoded.size() + 16);
                    std::vector<UChar> iu(k.utf16.size() / 2 + 16);
                    UErrorCode e1 = U_ZERO_ERROR, e2 = U_ZERO_ERROR;
                    int32_t n1 = ucnv_fromUChars(icu, ib.data(), static_cast<int32_t>(ib.size()),
                                                 reinterpret_cast<const UChar*>(k.utf16.data()),
                                                 static_cast<int32_t>(k.utf16.size() / 2), &e1);
                    int32_t n2 = ucnv_toUChars(icu, iu.data(), static_cast<int32_t>(iu.size()),
                                               reinterpret_cast<const char*>(k.encoded.data()),
                                               static_cast<int32_t>(k.encoded.size()), &e2);
                    k.ok = U_SUCCESS(e1) && U_SUCCESS(e2) && static_cast<size_t>(n1) == k.encoded.size() &&
                           std::memcmp(ib.data(), k.encoded.data(), k.encoded.size()) == 0 &&
                           static_cast<size_t>(n2) * 2 == k.utf16.size() &&
                           std::memcmp(iu.data(), k.utf16.data(), k.utf16.size()) == 0;
                }
#endif
                k.ok = k.ok && iconvGives(enc, k.utf16, k.encoded) && iconvGives(dec, k.encoded, k.utf16);
                it = verdicts.emplace(line, std::move(k)).first;
            }
            const Kept& k = it->second;
            if (!k.ok) continue;
            if (d.encoded.size() + k.encoded.size() > c.bytes) break;
            d.encoded.insert(d.encoded.end(), k.encoded.begin(), k.encoded.end());
            d.utf16.insert(d.utf16.end(), k.utf16.begin(), k.utf16.end());
            any = true;
        }
        if (!any || d.encoded.size() + 4096 > c.bytes) break;  // nothing kept, or full
    }
#ifdef QX_HAVE_ICU
    if (icu != nullptr) ucnv_close(icu);
#endif
    if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
    if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
    d.ok = !d.encoded.empty();
    if (d.ok) {
        DataBuffer whole;
        ConversionLosses lost;
        (void)conv.convertCounted(1200, s.codePage, d.utf16.data(), static_cast<uint32_t>(d.utf16.size()), whole,
                                  lost, log);
        d.whole.assign(whole.getData(), whole.getData() + whole.getSize());
        DataBuffer utf8;
        ConversionLosses lost8;
        (void)conv.convertCounted(1200, 65001, d.utf16.data(), static_cast<uint32_t>(d.utf16.size()), utf8, lost8,
                                  log);
        d.utf8.assign(utf8.getData(), utf8.getData() + utf8.getSize());
        d.ok = lost.lossless() && lost8.lossless();
    }
    return cache.emplace(key, std::move(d)).first->second;
}

// One EncConvert per iteration from fromCp to toCp over in, whose result must be expect.
void runQx(benchmark::State& state, const Data& d, int fromCp, int toCp, const std::vector<uint8_t>& in,
           const std::vector<uint8_t>& expect) {
    if (!d.ok) {
        state.SkipWithError("no line of the corpus maps in every converter");
        return;
    }
    EncodingConvert conv;
    LogNull log;
    DataBuffer out;
    // One conversion before the timed ones maps the output's pages and gives it the room the
    // conversion asks for, as the peers' output buffers are made and filled before their loops.
    (void)conv.EncConvert(fromCp, toCp, in.data(), static_cast<uint32_t>(in.size()), out, log);
    for (auto _ : state) {
        out.clear();
        (void)conv.EncConvert(fromCp, toCp, in.data(), static_cast<uint32_t>(in.size()), out, log);
        benchmark::DoNotOptimize(out.getData());
    }
    if (out.getSize() != expect.size() || std::memcmp(out.getData(), expect.data(), expect.size()) != 0)
        state.SkipWithError("conversion gave a different result");
    bench::setRate(state, in.size());
}

void decodeQx(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    runQx(state, d, c->sample->codePage, 1200, d.encoded, d.utf16);
}

void encodeQx(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    runQx(state, d, 1200, c->sample->codePage, d.utf16, d.whole);
}

void toUtf8Qx(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    runQx(state, d, c->sample->codePage, 65001, d.encoded, d.utf8);
}

void fromUtf8Qx(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    runQx(state, d, 65001, c->sample->codePage, d.utf8, d.whole);
}

#ifdef QX_HAVE_ICU
// One ICU conversion per iteration: convert(cnv, err) returns the output length in units of
// unitBytes bytes, which must come to expectOut bytes.
template <typename Convert>
void runIcu(benchmark::State& state, const Sample* s, const Data& d, size_t inBytes, size_t expectOut,
            size_t unitBytes, Convert convert) {
    UConverter* cnv = openIcu(*s);
    if (cnv == nullptr || !d.ok) {
        if (cnv != nullptr) ucnv_close(cnv);
        state.SkipWithError("no ICU converter");
        return;
    }
    int32_t n = 0;
    for (auto _ : state) {
        UErrorCode err = U_ZERO_ERROR;
        n = convert(cnv, &err);
    }
    if (static_cast<size_t>(n) * unitBytes != expectOut) state.SkipWithError("ICU gave a different length");
    ucnv_close(cnv);
    bench::setRate(state, inBytes);
}

void decodeIcu(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    std::vector<UChar> out(d.encoded.size() + 16);
    runIcu(state, c->sample, d, d.encoded.size(), d.utf16.size(), 2, [&](UConverter* cnv, UErrorCode* err) {
        int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                  reinterpret_cast<const char*>(d.encoded.data()), static_cast<int32_t>(d.encoded.size()),
                                  err);
        benchmark::DoNotOptimize(out.data());
        return n;
    });
}

void encodeIcu(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    std::vector<char> out(d.utf16.size() + 16);
    runIcu(state, c->sample, d, d.utf16.size(), d.whole.size(), 1, [&](UConverter* cnv, UErrorCode* err) {
        int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                    reinterpret_cast<const UChar*>(d.utf16.data()),
                                    static_cast<int32_t>(d.utf16.size() / 2), err);
        benchmark::DoNotOptimize(out.data());
        return n;
    });
}

UConverter* openUtf8Icu() {
    static const Sample utf8 = {65001, "", {"UTF-8"}, "UTF-8"};
    return openIcu(utf8);
}

void toUtf8Icu(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    bench::runIcuConvertEx(state, openUtf8Icu(), openIcu(*c->sample), d.encoded, d.utf8.size());
}

void fromUtf8Icu(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    bench::runIcuConvertEx(state, openIcu(*c->sample), openUtf8Icu(), d.utf8, d.whole.size());
}
#endif

void toUtf8Iconv(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    bench::runIconv(state, "UTF-8", c->sample->iconvName, d.encoded, d.utf8.size());
}

void fromUtf8Iconv(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    bench::runIconv(state, c->sample->iconvName, "UTF-8", d.utf8, d.whole.size());
}

void toUtf8Memcpy(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    bench::runMemcpy(state, d.encoded.size(), d.utf8.size());
}

void fromUtf8Memcpy(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    bench::runMemcpy(state, d.utf8.size(), d.whole.size());
}

// ---- From one code page to another

struct Pair {
    const Sample* from;
    const Sample* to;
    size_t bytes;
    const char* sizeName;
};

struct PairData {
    std::vector<uint8_t> from, to;  // the kept lines in each code page
    bool ok = false;
};

const Sample* sampleOf(int codePage) {
    for (const Sample& s : samples())
        if (s.codePage == codePage) return &s;
    return nullptr;
}

// The lines of the source's corpus that ours maps to both code pages without loss and that
// ours and iconv convert from one to the other alike, in corpus order up to bytes.
const PairData& pairDataFor(const Pair& p) {
    static std::map<std::tuple<int, int, size_t>, PairData> cache;
    const auto key = std::make_tuple(p.from->codePage, p.to->codePage, p.bytes);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    PairData d;
    const std::string corpus = bench::readCorpus(p.from->lang, "16m");
    const std::vector<std::string_view> lines = bench::splitLines(corpus);
    EncodingConvert conv;
    LogNull log;
    iconv_t cd = iconv_open(p.to->iconvName, p.from->iconvName);
    std::unordered_map<std::string_view, std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> kept;
    bool any = false;
    while (cd != reinterpret_cast<iconv_t>(-1) && d.from.size() < p.bytes) {
        for (std::string_view line : lines) {
            auto it = kept.find(line);
            if (it == kept.end()) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
                const auto n = static_cast<uint32_t>(line.size());
                DataBuffer a, b, direct;
                ConversionLosses la, lb, ld;
                (void)conv.convertCounted(65001, p.from->codePage, bytes, n, a, la, log);
                (void)conv.convertCounted(65001, p.to->codePage, bytes, n, b, lb, log);
                (void)conv.convertCounted(p.from->codePage, p.to->codePage, a.getData(), a.getSize(), direct, ld, log);
                std::pair<std::vector<uint8_t>, std::vector<uint8_t>> v;
                if (la.lossless() && lb.lossless() && ld.lossless() && direct.getSize() == b.getSize() &&
                    std::memcmp(direct.getData(), b.getData(), b.getSize()) == 0) {
                    v.first.assign(a.getData(), a.getData() + a.getSize());
                    v.second.assign(b.getData(), b.getData() + b.getSize());
                    if (!iconvGives(cd, v.first, v.second)) v = {};
                }
                it = kept.emplace(line, std::move(v)).first;
            }
            const auto& [from, to] = it->second;
            if (from.empty()) continue;
            if (d.from.size() + from.size() > p.bytes) break;
            d.from.insert(d.from.end(), from.begin(), from.end());
            d.to.insert(d.to.end(), to.begin(), to.end());
            any = true;
        }
        if (!any || d.from.size() + 4096 > p.bytes) break;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    d.ok = !d.from.empty();
    return cache.emplace(key, std::move(d)).first->second;
}

void pairQx(benchmark::State& state, const Pair* p) {
    const PairData& d = pairDataFor(*p);
    Data asData;
    asData.ok = d.ok;
    runQx(state, asData, p->from->codePage, p->to->codePage, d.from, d.to);
}

#ifdef QX_HAVE_ICU
void pairIcu(benchmark::State& state, const Pair* p) {
    const PairData& d = pairDataFor(*p);
    bench::runIcuConvertEx(state, openIcu(*p->to), openIcu(*p->from), d.from, d.to.size());
}
#endif

void pairIconv(benchmark::State& state, const Pair* p) {
    const PairData& d = pairDataFor(*p);
    bench::runIconv(state, p->to->iconvName, p->from->iconvName, d.from, d.to.size());
}

void pairMemcpy(benchmark::State& state, const Pair* p) {
    const PairData& d = pairDataFor(*p);
    bench::runMemcpy(state, d.from.size(), d.to.size());
}

void decodeIconv(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    bench::runIconv(state, "UTF-16LE", c->sample->iconvName, d.encoded, d.utf16.size());
}

void encodeIconv(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    bench::runIconv(state, c->sample->iconvName, "UTF-16LE", d.utf16, d.whole.size());
}

void decodeMemcpy(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    bench::runMemcpy(state, d.encoded.size(), d.utf16.size());
}

void encodeMemcpy(benchmark::State& state, const Case* c) {
    const Data& d = dataFor(*c);
    bench::runMemcpy(state, d.utf16.size(), d.whole.size());
}

// Builds both tables of a code page from its stored text, as on first use, and destroys them.
// Nothing is published here, so that every run finds the slots empty as a first use does
// (a text unpacked for one direction serves the other only while that one is still to be
// built); the memory counter is taken from the last pair built.
void unpack(benchmark::State& state, int codePage) {
    LogNull log;
    if (codePage == 10001) CodePageTables::loadEncodeTable(codePage, log);  // its decode table inverts it
    uint64_t held = 0;
    for (auto _ : state) {
        held = 0;
        if (CodePageTables::isDoubleByte(codePage)) {
            DbcsDecodeTable* dec = CodePageTables::buildDoubleByteDecode(codePage, log);
            benchmark::DoNotOptimize(dec);
            if (dec != nullptr) held += dec->memoryBytes();
            delete dec;
        } else {
            UnicodeLookup* dec = CodePageTables::buildSingleByteDecode(codePage);
            benchmark::DoNotOptimize(dec);
            if (dec != nullptr) held += sizeof(*dec);
            delete dec;
        }
        EncodeTable* enc = CodePageTables::buildEncode(codePage);
        benchmark::DoNotOptimize(enc);
        if (enc != nullptr) held += enc->memoryBytes();
        delete enc;
    }
    state.counters["held_bytes"] = static_cast<double>(held);
    uint32_t stored = 0;
    freeBytes(CodePageTables::storedText(codePage, codePage == 10001, stored));
    state.counters["stored_chars"] = static_cast<double>(stored);
}

void registerAll() {
    // The table builds first, while no conversion has published the tables yet.
    uint32_t n = 0;
    const int* cps = CodePageTables::supportedCodePages(n);
    for (uint32_t i = 0; i < n; ++i) {
        benchmark::RegisterBenchmark(("Unpack/cp" + std::to_string(cps[i])).c_str(), unpack, cps[i])
            ->Unit(benchmark::kMicrosecond);
    }
    if (!bench::corporaPresent()) return;
    static std::vector<Case> cases;
    cases.reserve(samples().size() * bench::corpusSizes().size());
    for (const Sample& s : samples())
        for (const auto& size : bench::corpusSizes()) cases.push_back({&s, size.bytes, size.name});
    using Fn = void (*)(benchmark::State&, const Case*);
    struct Direction {
        const char* name;
        Fn qx, icu, iconvFn, copy;
    };
#ifdef QX_HAVE_ICU
    const Direction directions[] = {{"Decode", decodeQx, decodeIcu, decodeIconv, decodeMemcpy},
                                    {"Encode", encodeQx, encodeIcu, encodeIconv, encodeMemcpy},
                                    {"CpToUtf8", toUtf8Qx, toUtf8Icu, toUtf8Iconv, toUtf8Memcpy},
                                    {"Utf8ToCp", fromUtf8Qx, fromUtf8Icu, fromUtf8Iconv, fromUtf8Memcpy}};
#else
    const Direction directions[] = {{"Decode", decodeQx, nullptr, decodeIconv, decodeMemcpy},
                                    {"Encode", encodeQx, nullptr, encodeIconv, encodeMemcpy},
                                    {"CpToUtf8", toUtf8Qx, nullptr, toUtf8Iconv, toUtf8Memcpy},
                                    {"Utf8ToCp", fromUtf8Qx, nullptr, fromUtf8Iconv, fromUtf8Memcpy}};
#endif
    for (const Direction& dir : directions) {
        for (const Case& c : cases) {
            const std::string base =
                std::string(dir.name) + "/cp" + std::to_string(c.sample->codePage) + "/" + c.sizeName + "/";
            benchmark::RegisterBenchmark((base + "qx").c_str(), dir.qx, &c);
            if (dir.icu != nullptr) benchmark::RegisterBenchmark((base + "icu").c_str(), dir.icu, &c);
            benchmark::RegisterBenchmark((base + "iconv").c_str(), dir.iconvFn, &c);
            benchmark::RegisterBenchmark((base + "memcpy").c_str(), dir.copy, &c);
        }
    }
    static std::vector<Pair> pairs;
    const std::pair<int, int> pairCodePages[] = {{932, 51932}, {51932, 932}, {1252, 28591}, {28591, 1252},
                                                 {936, 54936}};
    for (const auto& [from, to] : pairCodePages)
        for (const auto& size : bench::corpusSizes()) pairs.push_back({sampleOf(from), sampleOf(to), size.bytes, size.name});
    for (const Pair& p : pairs) {
        const std::string base = "CpToCp/cp" + std::to_string(p.from->codePage) + "-cp" +
                                 std::to_string(p.to->codePage) + "/" + p.sizeName + "/";
        benchmark::RegisterBenchmark((base + "qx").c_str(), pairQx, &p);
#ifdef QX_HAVE_ICU
        benchmark::RegisterBenchmark((base + "icu").c_str(), pairIcu, &p);
#endif
        benchmark::RegisterBenchmark((base + "iconv").c_str(), pairIconv, &p);
        benchmark::RegisterBenchmark((base + "memcpy").c_str(), pairMemcpy, &p);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    return quidlex::bench::runRegistered(argc, argv);
}
