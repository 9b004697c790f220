// Date text per call: parseRfc822Date beside GMime's g_mime_utils_header_decode_date,
// parseRfc3339 beside GLib's g_date_time_new_from_iso8601, formatRfc822 beside
// g_mime_utils_header_format_date (the peers when GMime is found), and the DateTime object's
// SetFromRfc822 through dispatch beside the direct call.
//
// The texts are the Date-header corpus of the tests (343 real-looking values: standard,
// obsolete zones, comments, two-digit years, junk), in its own order ("in cache", about 10 KB)
// and as 200,000 texts drawn from it in shuffled order, each in its own heap block ("out of
// cache", about 9 MB with the string headers). "valid" runs only the texts that both parsers
// accept, "all" every text (a refusal costs ours a look at the local time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "com/BStr.h"
#include "com/ClassBindings.h"
#include "com/CQxDateTime.h"
#include "com/DispatchObject.h"
#include "com/MemberTables.h"
#include "com/Variant.h"
#include "datetime/DateParser.h"
#include "log/LogBase.h"
#include "text/StringBuffer.h"

#ifdef QX_HAVE_GMIME
#include <gmime/gmime.h>
#endif

using namespace quidlex;

namespace {

// The instants and rfc3339 vectors run parallel to valid: entry i of each derives from valid[i].
// Their Large counterparts stay parallel too, because drawn() restarts from the same seed and the
// three sources have equal length. allLarge follows its own picks whenever all is longer than
// valid.
struct Corpus {
    std::vector<std::string> all, valid, rfc3339, allLarge, validLarge, rfc3339Large;
    std::vector<int64_t> instants, instantsLarge;
};

bool oursAccepts(const std::string& text) {
    CalendarTime t;
    LogNull log;
    return DateParser::parseRfc822Date(text.c_str(), t, log);
}

#ifdef QX_HAVE_GMIME
// GMime reports a refusal as null; on success the caller owns a reference, dropped here because
// only the verdict counts.
bool gmimeAccepts(const std::string& text) {
    GDateTime* d = g_mime_utils_header_decode_date(text.c_str());
    if (d == nullptr) return false;
    g_date_time_unref(d);
    return true;
}
#else
// Without GMime the valid set rests on our parser alone, so it can hold texts that a build with
// GMime leaves out, and "valid" timings of the two builds may cover different inputs.
bool gmimeAccepts(const std::string&) { return true; }
#endif

// Picks n elements with replacement. The fixed seed gives the same picks on each run, which keeps
// timings comparable. The source must not be empty, since the index is a remainder by its size.
template <typename T>
std::vector<T> drawn(const std::vector<T>& from, size_t n) {
    std::mt19937 rng(20231015);
    std::vector<T> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(from[rng() % from.size()]);
    return out;
}

// Built on the first call and kept until the program ends, so references into it stay valid. The
// benchmarks fetch their inputs before the timed loop, which keeps file reading and parsing out of
// the measurement.
const Corpus& corpus() {
    static const Corpus c = [] {
#ifdef QX_HAVE_GMIME
        // Must precede the gmimeAccepts calls below. The GMime benchmarks rely on it as well: they
        // reach their inputs through corpus(), so the library is initialised before their loops.
        g_mime_init();
#endif
        Corpus c;
        std::ifstream in(QX_SOURCE_DIR "/tests/datetime/data/date_headers.tsv");
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            // The text is all that follows the first tab; further tabs remain part of it.
            const std::string text = line.substr(tab + 1);
            c.all.push_back(text);
            if (oursAccepts(text) && gmimeAccepts(text)) c.valid.push_back(text);
        }
        // RFC 3339 stamps of the valid texts' instants, with varied offsets and fractions.
        const char* const suffixes[] = {"Z", "+02:00", "-05:00", ".123Z", "+05:30"};
        size_t k = 0;
        for (const std::string& text : c.valid) {
            CalendarTime t;
            LogNull log;
            // The result needs no check: each text in valid has already passed this same parser.
            DateParser::parseRfc822Date(text.c_str(), t, log);
            c.instants.push_back(t.toUnixTime());
            StringBuffer sb;
            DateParser::formatRfc3339(t, sb);
            std::string stamp(sb.getString(), sb.getSize() - 1);  // without the "Z"
            // The suffix replaces the "Z" without shifting the clock digits:
            // "2024-01-02T03:04:05Z" becomes "2024-01-02T03:04:05+02:00", a moment two hours
            // before the matching entry of instants. The suffixes repeat every five texts, so
            // texts 0 and 5 both get "Z".
            c.rfc3339.push_back(stamp + suffixes[k++ % 5]);
        }
        c.allLarge = drawn(c.all, 200000);
        c.validLarge = drawn(c.valid, 200000);
        c.rfc3339Large = drawn(c.rfc3339, 200000);
        c.instantsLarge = drawn(c.instants, 200000);
        return c;
    }();
    return c;
}

// Any value of which other than 0 or 1 selects the RFC 3339 stamps.
const std::vector<std::string>& texts(int which, bool large) {
    const Corpus& c = corpus();
    if (which == 0) return large ? c.validLarge : c.valid;
    if (which == 1) return large ? c.allLarge : c.all;
    return large ? c.rfc3339Large : c.rfc3339;
}

// Arguments: 0 valid / 1 all, and 0 in cache / 1 out of cache.
void BM_Ours_ParseRfc822(benchmark::State& state) {
    const auto& v = texts(static_cast<int>(state.range(0)), state.range(1) != 0);
    size_t i = 0;
    for (auto _ : state) {
        CalendarTime t;
        LogNull log;
        benchmark::DoNotOptimize(DateParser::parseRfc822Date(v[i].c_str(), t, log));
        benchmark::DoNotOptimize(t);
        // Wrapping by comparison keeps a division out of the timed loop.
        if (++i == v.size()) i = 0;
    }
    // One text per iteration, so the reported rate is texts per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

#ifdef QX_HAVE_GMIME
void BM_GMime_DecodeDate(benchmark::State& state) {
    const auto& v = texts(static_cast<int>(state.range(0)), state.range(1) != 0);
    size_t i = 0;
    for (auto _ : state) {
        GDateTime* d = g_mime_utils_header_decode_date(v[i].c_str());
        benchmark::DoNotOptimize(d);
        // Creating and freeing the GDateTime is part of the timed cost. Null turns up in the "all"
        // set, where refused texts are included.
        if (d != nullptr) g_date_time_unref(d);
        if (++i == v.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
#endif

// The input set is fixed to 2 here; only the second argument, the cache choice, is read.
void BM_Ours_ParseRfc3339(benchmark::State& state) {
    const auto& v = texts(2, state.range(1) != 0);
    size_t i = 0;
    for (auto _ : state) {
        CalendarTime t;
        benchmark::DoNotOptimize(DateParser::parseRfc3339(v[i].data(), v[i].size(), t));
        benchmark::DoNotOptimize(t);
        if (++i == v.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

#ifdef QX_HAVE_GMIME
void BM_GLib_Iso8601(benchmark::State& state) {
    const auto& v = texts(2, state.range(1) != 0);
    size_t i = 0;
    for (auto _ : state) {
        // No default time zone is needed, as each stamp carries "Z" or an offset.
        GDateTime* d = g_date_time_new_from_iso8601(v[i].c_str(), nullptr);
        benchmark::DoNotOptimize(d);
        if (d != nullptr) g_date_time_unref(d);
        if (++i == v.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
#endif

const std::vector<int64_t>& instants(bool large) { return large ? corpus().instantsLarge : corpus().instants; }

void BM_Ours_FormatRfc822(benchmark::State& state) {
    const auto& v = instants(state.range(1) != 0);
    // One buffer serves the whole run, while the GMime counterpart gets a new string on each pass
    // and frees it within the timing.
    StringBuffer out;
    size_t i = 0;
    for (auto _ : state) {
        CalendarTime t;
        // Building the calendar time from the instant is timed on both sides.
        t.fromUnixTime(v[i]);
        DateParser::formatRfc822(t, out);
        benchmark::DoNotOptimize(out.getString());
        if (++i == v.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

#ifdef QX_HAVE_GMIME
void BM_GMime_FormatDate(benchmark::State& state) {
    const auto& v = instants(state.range(1) != 0);
    size_t i = 0;
    for (auto _ : state) {
        GDateTime* d = g_date_time_new_from_unix_utc(v[i]);
        char* s = g_mime_utils_header_format_date(d);
        benchmark::DoNotOptimize(s);
        g_free(s);
        g_date_time_unref(d);
        if (++i == v.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
#endif

void BM_Direct_SetFromRfc822(benchmark::State& state) {
    const auto& v = corpus().valid;
    // Texts are converted before the loop, so that only the member call is timed.
    std::vector<BStr> args;
    for (const std::string& s : v) args.push_back(BStr::fromUtf8(s));
    CQxDateTime d;
    size_t i = 0;
    int32_t r = 0;
    for (auto _ : state) {
        d.SetFromRfc822(args[i], &r);
        benchmark::DoNotOptimize(r);
        if (++i == args.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Uses the same texts in the same order as the direct benchmark, with the identifier looked up
// before the loop; the gap between the two is the cost of invoke and its variants.
void BM_Dispatch_SetFromRfc822(benchmark::State& state) {
    const auto& v = corpus().valid;
    std::vector<Variant> args;
    for (const std::string& s : v) args.push_back(Variant::fromString(BStr::fromUtf8(s).view()));
    DispatchInterface* obj = createObject(classQxDateTime);
    int32_t id = 0;
    obj->getIdOfName(u"SetFromRfc822", &id);
    Variant r;
    size_t i = 0;
    for (auto _ : state) {
        obj->invoke(id, invokeKind::method, &args[i], 1, &r, nullptr);
        benchmark::DoNotOptimize(r.i4Val);
        if (++i == args.size()) i = 0;
    }
    // Gives back the reference obtained from createObject, once the last invoke is done.
    obj->release();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

// Ours and the peer side by side for each input set.
#ifdef QX_HAVE_GMIME
#define QX_PEER(name, a, b) BENCHMARK(name)->Args({a, b})
#else
// Expands to nothing, so the registrations below need no conditionals of their own.
#define QX_PEER(name, a, b)
#endif

// Registration order is report order, which puts each peer's row right beneath ours.
BENCHMARK(BM_Ours_ParseRfc822)->Args({0, 0});
QX_PEER(BM_GMime_DecodeDate, 0, 0);
BENCHMARK(BM_Ours_ParseRfc822)->Args({1, 0});
QX_PEER(BM_GMime_DecodeDate, 1, 0);
BENCHMARK(BM_Ours_ParseRfc822)->Args({0, 1});
QX_PEER(BM_GMime_DecodeDate, 0, 1);
BENCHMARK(BM_Ours_ParseRfc822)->Args({1, 1});
QX_PEER(BM_GMime_DecodeDate, 1, 1);
// The leading 2 only labels the row, matching the set number that texts() uses.
BENCHMARK(BM_Ours_ParseRfc3339)->Args({2, 0});
QX_PEER(BM_GLib_Iso8601, 2, 0);
BENCHMARK(BM_Ours_ParseRfc3339)->Args({2, 1});
QX_PEER(BM_GLib_Iso8601, 2, 1);
// Formatting ignores the first argument; it is there because the cache choice is read from the
// second.
BENCHMARK(BM_Ours_FormatRfc822)->Args({0, 0});
QX_PEER(BM_GMime_FormatDate, 0, 0);
BENCHMARK(BM_Ours_FormatRfc822)->Args({0, 1});
QX_PEER(BM_GMime_FormatDate, 0, 1);
BENCHMARK(BM_Direct_SetFromRfc822);
BENCHMARK(BM_Dispatch_SetFromRfc822);

BENCHMARK_MAIN();
