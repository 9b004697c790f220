// HTML text operations on real HTML: the documentation that Debian packages install under
// /usr/share/doc (QX_HTML_DOC_DIR names another root). Each operation runs beside a plain
// memcpy of the same bytes, the yardstick, and, when libxml2 is at hand, its HTML parser:
// htmlReadMemory builds the document (decoding every reference on the way), and for stripping
// xmlNodeGetContent then collects the text. DecodeMember is the String-functions member
// HtmlEntityDecode end to end (UTF-16 in and out; the rate counts UTF-8 input bytes). Every run of ours first copies the corpus into the
// working buffer (the operations change it), so the memcpy row is also that copy's share.
//
// Corpora: "mixed" - manuals of several projects (GNU Nettle, underscore.js, Valgrind news,
// Python policy, fontconfig, bc, ninja), 1 MiB and its first 64 KiB; "nodejs" - the Node.js
// API reference in one page, its first 8 MiB, out of cache; "mixed-encoded" - the 1 MiB corpus
// with & < > " written as entities (about 1.33 MiB), for a reference every few bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "com/BStr.h"
#include "com/CStrFun.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

#ifdef QX_HAVE_LIBXML2
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#endif

using namespace quidlex;

namespace {

const char* docRoot() {
    const char* dir = std::getenv("QX_HTML_DOC_DIR");
    return dir && *dir ? dir : "/usr/share/doc";
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The files of a corpus, concatenated and cut to `size` bytes; empty when they fall short.
std::string corpus(const std::vector<const char*>& files, size_t size) {
    std::string text;
    for (const char* f : files) {
        if (text.size() >= size) break;
        text += readFile(std::string(docRoot()) + "/" + f);
    }
    if (text.size() < size) return {};
    text.resize(size);
    return text;
}

const std::vector<const char*> kMixed = {
    "nettle-dev/nettle.html",      "libjs-underscore/index.html", "valgrind/html/dist.news.html",
    "python3/python-policy.html",  "fontconfig/fontconfig-user.html", "bc/bc.html",
    "ninja-build/manual.html",
};
const std::vector<const char*> kNodejs = {"nodejs/api/all.html"};

struct Corpus {
    std::string name;
    std::string text;
};

std::vector<Corpus>& corpora() {
    static std::vector<Corpus> all;
    return all;
}

void setRate(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void copyYardstick(benchmark::State& state, const Corpus* c) {
    std::vector<char> out(c->text.size());
    for (auto _ : state) {
        std::memcpy(out.data(), c->text.data(), c->text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRate(state, c->text.size());
}

template <bool (StringBuffer::*Op)()>
void runQx(benchmark::State& state, const Corpus* c) {
    StringBuffer source;
    if (!source.appendBytes(c->text.data(), static_cast<uint32_t>(c->text.size()))) {
        state.SkipWithError("out of memory");
        return;
    }
    StringBuffer work;
    size_t outBytes = 0;
    for (auto _ : state) {
        if (!work.setSb(source) || !(work.*Op)()) {
            state.SkipWithError("operation failed");
            return;
        }
        outBytes = work.getSize();
        benchmark::DoNotOptimize(work.getString());
    }
    state.counters["out/in"] = static_cast<double>(outBytes) / static_cast<double>(c->text.size());
    setRate(state, c->text.size());
}

// The String-functions member end to end: UTF-16 in, UTF-8 form, decoding, UTF-16 out.
void runMember(benchmark::State& state, const Corpus* c) {
    XString x;
    if (!x.appendUtf8N(c->text.data(), static_cast<uint32_t>(c->text.size()))) {
        state.SkipWithError("out of memory");
        return;
    }
    uint32_t units = 0;
    const uint16_t* wide = x.getUtf16WithCount(units);
    const BStr in = BStr::fromUtf16(reinterpret_cast<const char16_t*>(wide), units);
    CStrFun fun;
    for (auto _ : state) {
        BStr out;
        if (fun.HtmlEntityDecode(in, &out) != 0) {
            state.SkipWithError("member failed");
            return;
        }
        benchmark::DoNotOptimize(out.view().data());
    }
    setRate(state, c->text.size());
}

#ifdef QX_HAVE_LIBXML2
constexpr int kParseOptions = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_COMPACT;

template <bool CollectText>
void runLibxml2(benchmark::State& state, const Corpus* c) {
    for (auto _ : state) {
        htmlDocPtr doc = htmlReadMemory(c->text.data(), static_cast<int>(c->text.size()), nullptr, "UTF-8",
                                        kParseOptions);
        if (doc == nullptr) {
            state.SkipWithError("libxml2 could not parse the corpus");
            return;
        }
        if constexpr (CollectText) {
            xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(doc));
            benchmark::DoNotOptimize(text);
            xmlFree(text);
        }
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    setRate(state, c->text.size());
}
#endif

void registerAll() {
    const struct {
        const char* name;
        const std::vector<const char*>* files;
        size_t size;
    } wanted[] = {
        {"mixed/64KiB", &kMixed, 64u << 10},
        {"mixed/1MiB", &kMixed, 1u << 20},
        {"nodejs/8MiB", &kNodejs, 8u << 20},
    };
    auto& all = corpora();
    all.reserve(std::size(wanted) + 1);
    for (const auto& w : wanted) {
        std::string text = corpus(*w.files, w.size);
        if (text.empty()) {
            std::fprintf(stderr, "bench_html: %s left out (files under %s missing)\n", w.name, docRoot());
            continue;
        }
        all.push_back({w.name, std::move(text)});
    }
    // Reference-dense text: the 1 MiB corpus with its markup written as entities, so that
    // decoding meets a reference every few bytes (HTML as written holds few).
    for (const Corpus& c : std::vector<Corpus>(all)) {
        if (c.name != "mixed/1MiB") continue;
        StringBuffer sb;
        if (!sb.appendBytes(c.text.data(), static_cast<uint32_t>(c.text.size())) || !sb.entityEncodeSimple()) break;
        all.push_back({"mixed-encoded/1MiB", std::string(sb.getString(), sb.getSize())});
    }
    for (const Corpus& c : all) {
        const std::string n = c.name;
        benchmark::RegisterBenchmark(("Copy/" + n + "/memcpy").c_str(), copyYardstick, &c);
        benchmark::RegisterBenchmark(("Decode/" + n + "/qx").c_str(), runQx<&StringBuffer::entityDecode>, &c);
#ifdef QX_HAVE_LIBXML2
        benchmark::RegisterBenchmark(("Decode/" + n + "/libxml2").c_str(), runLibxml2<false>, &c);
#endif
        if (n == "mixed/1MiB")
            benchmark::RegisterBenchmark(("DecodeMember/" + n + "/qx").c_str(), runMember, &c);
        benchmark::RegisterBenchmark(("Strip/" + n + "/qx").c_str(), runQx<&StringBuffer::stripHtml>, &c);
#ifdef QX_HAVE_LIBXML2
        benchmark::RegisterBenchmark(("Strip/" + n + "/libxml2").c_str(), runLibxml2<true>, &c);
#endif
        benchmark::RegisterBenchmark(("Encode/" + n + "/qx").c_str(), runQx<&StringBuffer::entityEncodeSimple>, &c);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    return quidlex::bench::runRegistered(argc, argv);
}
