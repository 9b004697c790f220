// Code-page conversion throughput beside ICU (ucnv_toUChars / ucnv_fromUChars) and glibc iconv,
// on the same bytes: about 1 MB of text typical for each code page, made by repeating a sample
// text and encoding it with our own encoder. Decode runs code page -> UTF-16LE, encode
// UTF-16LE -> code page; the bytes processed are the input bytes of each direction.
//
// Also the first-use cost of each code page: the time to build its tables from the stored text
// (decode and encode, views included), and the heap bytes a loaded code page holds
// ("held_bytes", both directions), beside the length of its stored text ("stored_chars"; for
// 10001 its patch, which applies to the 932 text).
//
// Names: Decode/cpNNNN/{qx,icu,iconv}, Encode/cpNNNN/{qx,icu,iconv}, Unpack/cpNNNN.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "IconvRun.h"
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
    const char* utf8;                  // one paragraph of typical text, repeated to ~1 MB
    std::vector<const char*> icuNames;  // first one that opens is used
    const char* iconvName;
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> s = {
        {1252,
         "Le cœur déçu mais l'âme plutôt naïve, Louÿs rêva de crapaüter en canoë au delà des îles, "
         "près du mälström où brûlent les novæ. Größere Übungen für Bäcker kosten 12,50 € – "
         "„so heißt es“ – und señores pagan en años. ",
         {"windows-1252"}, "CP1252"},
        {1251,
         "Съешь же ещё этих мягких французских булок, да выпей чаю. В чащах юга жил бы цитрус? "
         "Да, но фальшивый экземпляр! Широкая электрификация южных губерний даст мощный толчок "
         "подъёму сельского хозяйства. ",
         {"windows-1251"}, "CP1251"},
        {437,
         "┌──────────────┬─────────┐\r\n│ Name         │ Größe   │\r\n├──────────────┼─────────┤\r\n"
         "│ README.TXT   │  1.024  │\r\n│ ÉTÉ.DOC      │ ½ KB    │\r\n└──────────────┴─────────┘\r\n"
         "C:\\DOS> dir /w  ░▒▓█ αßΓπ ≤ ± ° ",
         {"ibm-437", "cp437"}, "CP437"},
        {28591,
         "Portez ce vieux whisky au juge blond qui fume. Zwölf Boxkämpfer jagen Viktor quer über "
         "den großen Sylter Deich. El pingüino Wenceslao hizo kilómetros bajo exhaustiva lluvia y "
         "frío, añoraba a su querido cachorro. ",
         {"ISO-8859-1"}, "ISO-8859-1"},
        {932,
         "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
         "ニャーニャー泣いていた事だけは記憶している。ＰＣ版 Ver.2 は 2024年 に発売。",
         {"windows-932", "ibm-943_P15A-2003", "Shift_JIS"}, "CP932"},
        {936,
         "我们的祖国是花园，花园里花朵真鲜艳。和暖的阳光照耀着我们，每个人脸上都笑开颜。"
         "北京市 2024 年常住人口约为 2185 万人，其中城镇人口占 87.8%。",
         {"windows-936", "GBK"}, "CP936"},
        {949,
         "모든 국민은 인간으로서의 존엄과 가치를 가지며, 행복을 추구할 권리를 가진다. "
         "국가는 개인이 가지는 불가침의 기본적 인권을 확인하고 이를 보장할 의무를 진다. 2024年 韓國.",
         {"windows-949", "ibm-1363"}, "CP949"},
        {950,
         "天地玄黃，宇宙洪荒。日月盈昃，辰宿列張。寒來暑往，秋收冬藏。閏餘成歲，律呂調陽。"
         "臺灣的人口約為 2340 萬人，首都為臺北市。",
         {"windows-950", "Big5"}, "CP950"},
        {51932,
         "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
         "ニャーニャー泣いていた事だけは記憶している。ｶﾀｶﾅ と 2024年。",
         {"EUC-JP", "ibm-33722"}, "EUC-JP"},
    };
    return s;
}

std::vector<uint8_t> bytesOf(const DataBuffer& db) {
    return db.getSize() == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(db.getData(), db.getData() + db.getSize());
}

struct Data {
    std::vector<uint8_t> encoded;  // ~1 MB in the code page
    std::vector<uint8_t> utf16;    // the same text as UTF-16LE
    bool ok = false;
};

const Data& dataFor(const Sample& s) {
    static std::vector<std::pair<int, Data>> cache;
    for (const auto& [cp, d] : cache) {
        if (cp == s.codePage) return d;
    }
    Data d;
    EncodingConvert conv;
    LogNull log;
    std::string text;
    while (text.size() < (1u << 20)) text += s.utf8;
    DataBuffer u16, enc;
    bool ok = conv.EncConvert(65001, 1200, reinterpret_cast<const uint8_t*>(text.data()),
                              static_cast<uint32_t>(text.size()), u16, log);
    ok = conv.EncConvert(1200, s.codePage, u16.getData(), u16.getSize(), enc, log) && ok;
    d.encoded = bytesOf(enc);
    d.utf16 = bytesOf(u16);
    d.ok = ok;
    cache.emplace_back(s.codePage, std::move(d));
    return cache.back().second;
}

void setRate(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// One EncConvert per iteration from fromCp to toCp over in, whose result must have the length
// of expect.
void runQx(benchmark::State& state, const Sample* s, int fromCp, int toCp, const std::vector<uint8_t>& in,
           const std::vector<uint8_t>& expect) {
    if (!dataFor(*s).ok) {
        state.SkipWithError("sample text not fully encodable");
        return;
    }
    EncodingConvert conv;
    LogNull log;
    DataBuffer out;
    (void)out.ensureCapacity(static_cast<uint32_t>(expect.size() + 16));
    for (auto _ : state) {
        out.clear();
        (void)conv.EncConvert(fromCp, toCp, in.data(), static_cast<uint32_t>(in.size()), out, log);
        benchmark::DoNotOptimize(out.getData());
    }
    if (out.getSize() != expect.size()) state.SkipWithError("conversion gave a different length");
    setRate(state, in.size());
}

void decodeQx(benchmark::State& state, const Sample* s) {
    const Data& d = dataFor(*s);
    runQx(state, s, s->codePage, 1200, d.encoded, d.utf16);
}

void encodeQx(benchmark::State& state, const Sample* s) {
    const Data& d = dataFor(*s);
    runQx(state, s, 1200, s->codePage, d.utf16, d.encoded);
}

#ifdef QX_HAVE_ICU
UConverter* openIcu(const Sample& s) {
    for (const char* name : s.icuNames) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* c = ucnv_open(name, &err);
        if (U_SUCCESS(err)) return c;
    }
    return nullptr;
}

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
    setRate(state, inBytes);
}

void decodeIcu(benchmark::State& state, const Sample* s) {
    const Data& d = dataFor(*s);
    std::vector<UChar> out(d.encoded.size() + 16);
    runIcu(state, s, d, d.encoded.size(), d.utf16.size(), 2, [&](UConverter* cnv, UErrorCode* err) {
        int32_t n = ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                  reinterpret_cast<const char*>(d.encoded.data()), static_cast<int32_t>(d.encoded.size()),
                                  err);
        benchmark::DoNotOptimize(out.data());
        return n;
    });
}

void encodeIcu(benchmark::State& state, const Sample* s) {
    const Data& d = dataFor(*s);
    std::vector<char> out(d.utf16.size() + 16);
    runIcu(state, s, d, d.utf16.size(), d.encoded.size(), 1, [&](UConverter* cnv, UErrorCode* err) {
        int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                    reinterpret_cast<const UChar*>(d.utf16.data()),
                                    static_cast<int32_t>(d.utf16.size() / 2), err);
        benchmark::DoNotOptimize(out.data());
        return n;
    });
}
#endif

void runIconv(benchmark::State& state, const char* to, const char* from, const std::vector<uint8_t>& in,
              size_t expectOut) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("no iconv converter");
        return;
    }
    std::vector<char> out(in.size() * 2 + 16);
    size_t produced = 0;
    for (auto _ : state) {
        produced = bench::iconvOnce(cd, in, out);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    if (produced != expectOut) state.SkipWithError("iconv gave a different length");
    setRate(state, in.size());
}

void decodeIconv(benchmark::State& state, const Sample* s) {
    const Data& d = dataFor(*s);
    runIconv(state, "UTF-16LE", s->iconvName, d.encoded, d.utf16.size());
}

void encodeIconv(benchmark::State& state, const Sample* s) {
    const Data& d = dataFor(*s);
    runIconv(state, s->iconvName, "UTF-16LE", d.utf16, d.encoded.size());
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
    for (const Sample& s : samples()) {
        const std::string cp = "cp" + std::to_string(s.codePage);
        benchmark::RegisterBenchmark(("Decode/" + cp + "/qx").c_str(), decodeQx, &s);
#ifdef QX_HAVE_ICU
        benchmark::RegisterBenchmark(("Decode/" + cp + "/icu").c_str(), decodeIcu, &s);
#endif
        benchmark::RegisterBenchmark(("Decode/" + cp + "/iconv").c_str(), decodeIconv, &s);
        benchmark::RegisterBenchmark(("Encode/" + cp + "/qx").c_str(), encodeQx, &s);
#ifdef QX_HAVE_ICU
        benchmark::RegisterBenchmark(("Encode/" + cp + "/icu").c_str(), encodeIcu, &s);
#endif
        benchmark::RegisterBenchmark(("Encode/" + cp + "/iconv").c_str(), encodeIconv, &s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
