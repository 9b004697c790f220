// The text members at automation level: ReplaceAll and Contains on a 1 MB text, and Append of
// short pieces in a loop on the String object, each beside a std::string (UTF-8) and a
// std::u16string (UTF-16) baseline doing the same work on the same text.
#include <benchmark/benchmark.h>

#include <string>

#include "com/CQxString.h"
#include "com/CStrFun.h"

using namespace quidlex;

namespace {

// About 1 MB of UTF-16 text: words, spaces, line breaks and now and then a Latin letter with
// an accent, so that the UTF-8 form is not plain ASCII.
const std::u16string& text16() {
    static const std::u16string t = [] {
        const char16_t* words[] = {u"lorem", u"ipsum", u"dolor", u"sit", u"amet", u"caf\xE9", u"na\xEFve",
                                   u"consectetur", u"adipiscing", u"elit", u"sed", u"do", u"eiusmod"};
        std::u16string s;
        unsigned seed = 12345;
        while (s.size() < 512 * 1024) {
            seed = seed * 1103515245u + 12345u;
            s += words[(seed >> 16) % std::size(words)];
            s += ((seed >> 8) % 16 == 0) ? u'\n' : u' ';
        }
        return s;
    }();
    return t;
}

std::string toUtf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

const std::string& text8() {
    static const std::string t = toUtf8(text16());
    return t;
}

template <typename S>
S replaceAllBaseline(const S& in, const S& find, const S& repl) {
    S out;
    out.reserve(in.size());
    size_t pos = 0;
    for (;;) {
        const size_t hit = in.find(find, pos);
        if (hit == S::npos) break;
        out.append(in, pos, hit - pos);
        out += repl;
        pos = hit + find.size();
    }
    out.append(in, pos, S::npos);
    return out;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text16().size() * 2));
}

// ---- ReplaceAll ----

// The String object's text stays in its UTF-8 form between calls; the pieces swap back and
// forth, so every call replaces the same number of occurrences.
void BM_ReplaceAll_QxString(benchmark::State& state) {
    CQxString o;
    o.put_Str(BStr::fromUtf16(text16()));
    const BStr a = BStr::fromUtf16(u"ipsum"), b = BStr::fromUtf16(u"IPSUM");
    bool flip = false;
    for (auto _ : state) {
        o.ReplaceAll(flip ? b : a, flip ? a : b);
        flip = !flip;
    }
    setBytes(state);
}

// The String-functions member: UTF-16 in, replace, UTF-16 out.
void BM_ReplaceAll_StrFun(benchmark::State& state) {
    CStrFun f;
    const BStr in = BStr::fromUtf16(text16());
    const BStr a = BStr::fromUtf16(u"ipsum"), b = BStr::fromUtf16(u"IPSUM");
    for (auto _ : state) {
        BStr out;
        f.ReplaceAll(in, a, b, &out);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}

// The baseline replaces back and forth, so that every round finds its occurrences.
template <class S>
void replaceAllBaselineRounds(benchmark::State& state, S s, const S& a, const S& b) {
    bool flip = false;
    for (auto _ : state) {
        s = replaceAllBaseline(s, flip ? b : a, flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(s.data());
    }
    setBytes(state);
}

void BM_ReplaceAll_StdString(benchmark::State& state) {
    replaceAllBaselineRounds<std::string>(state, text8(), "ipsum", "IPSUM");
}

void BM_ReplaceAll_StdU16String(benchmark::State& state) {
    replaceAllBaselineRounds<std::u16string>(state, text16(), u"ipsum", u"IPSUM");
}

// ---- Contains (a text that does not occur: the whole text is searched) ----

void BM_Contains_QxString(benchmark::State& state) {
    CQxString o;
    o.put_Str(BStr::fromUtf16(text16()));
    const BStr needle = BStr::fromUtf16(u"ipsum dolor sit amex");
    for (auto _ : state) {
        int32_t r = 0;
        o.Contains(needle, &r);
        benchmark::DoNotOptimize(r);
    }
    setBytes(state);
}

void BM_Contains_StrFun(benchmark::State& state) {
    CStrFun f;
    const BStr in = BStr::fromUtf16(text16());
    const BStr needle = BStr::fromUtf16(u"ipsum dolor sit amex");
    for (auto _ : state) {
        int32_t r = 0;
        f.Contains(in, needle, &r);
        benchmark::DoNotOptimize(r);
    }
    setBytes(state);
}

void BM_Contains_StdString(benchmark::State& state) {
    const std::string& s = text8();
    const std::string needle = "ipsum dolor sit amex";
    for (auto _ : state) benchmark::DoNotOptimize(s.find(needle));
    setBytes(state);
}

void BM_Contains_StdU16String(benchmark::State& state) {
    const std::u16string& s = text16();
    const std::u16string needle = u"ipsum dolor sit amex";
    for (auto _ : state) benchmark::DoNotOptimize(s.find(needle));
    setBytes(state);
}

// ---- Append of short pieces ----

constexpr int kPieces = 1000;

void BM_AppendPieces_QxString(benchmark::State& state) {
    const BStr piece = BStr::fromUtf16(u"word ");
    for (auto _ : state) {
        CQxString o;
        for (int i = 0; i < kPieces; ++i) o.Append(piece);
        int32_t n = 0;
        o.Length(&n);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPieces);
}

void BM_AppendPieces_StdString(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kPieces; ++i) s += "word ";
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPieces);
}

void BM_AppendPieces_StdU16String(benchmark::State& state) {
    for (auto _ : state) {
        std::u16string s;
        for (int i = 0; i < kPieces; ++i) s += u"word ";
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPieces);
}

}  // namespace

BENCHMARK(BM_ReplaceAll_QxString);
BENCHMARK(BM_ReplaceAll_StrFun);
BENCHMARK(BM_ReplaceAll_StdString);
BENCHMARK(BM_ReplaceAll_StdU16String);
BENCHMARK(BM_Contains_QxString);
BENCHMARK(BM_Contains_StrFun);
BENCHMARK(BM_Contains_StdString);
BENCHMARK(BM_Contains_StdU16String);
BENCHMARK(BM_AppendPieces_QxString);
BENCHMARK(BM_AppendPieces_StdString);
BENCHMARK(BM_AppendPieces_StdU16String);

BENCHMARK_MAIN();
