// The UTF-8 -> UTF-16 block kernels side by side on the same bytes: each kernel the processor
// runs (AVX-512, AVX2, SSSE3; conversions use the first) and the byte-at-a-time decoder alone, on the real-text corpora at 1 MiB and 16 MiB, and on
// the same corpora with an emoji (a four-byte sequence, which the SSSE3 kernel leaves to the
// byte-at-a-time decoder) at the end of every line, and on the French and German corpora in
// Latin-1 read as UTF-8 (text under the wrong label: every accented letter an ill-formed byte
// that only the byte-at-a-time decoder drops): what the hand-over costs.
//
// Names: Utf8Kernels/LANG[+emoji|+latin1]/SIZE/{avx512,avx2,ssse3,bytewise}; the bytes processed are
// the input bytes. Run with --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "Corpora.h"
#include "charset/ConversionLosses.h"
#include "charset/UnicodeKernels.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

// The corpus as it is, with an emoji on every line, or with the letters of Latin-1 in Latin-1.
enum class Form { plain, emoji, latin1 };

struct Case {
    std::string lang;
    std::string size;
    Form form;
    unicode::Utf8BlockDecoder blocks;
};

const char* suffixOf(Form form) { return form == Form::emoji ? "+emoji" : form == Form::latin1 ? "+latin1" : ""; }

std::vector<uint8_t> formOf(const std::string& s, Form form) {
    std::vector<uint8_t> bytes;
    bytes.reserve(s.size() + s.size() / 8);
    if (form == Form::latin1) {
        for (size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<uint8_t>(s[i]);
            if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
                bytes.push_back(static_cast<uint8_t>(((c & 0x03) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3F)));
                ++i;
            } else {
                bytes.push_back(c);
            }
        }
        return bytes;
    }
    for (std::string_view line : bench::splitLines(s)) {
        if (form == Form::emoji && !line.empty() && line.back() == '\n') {
            bytes.insert(bytes.end(), line.begin(), line.end() - 1);
            for (uint8_t b : {0xF0, 0x9F, 0x98, 0x80, 0x0A}) bytes.push_back(b);  // U+1F600
        } else {
            bytes.insert(bytes.end(), line.begin(), line.end());
        }
    }
    return bytes;
}

const std::vector<uint8_t>& textFor(const Case& c) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    const std::string key = c.lang + suffixOf(c.form) + "-" + c.size;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    return cache.emplace(key, formOf(bench::readCorpus(c.lang, c.size), c.form)).first->second;
}

void run(benchmark::State& state, const Case* c) {
    const std::vector<uint8_t>& in = textFor(*c);
    DataBuffer out;
    (void)out.ensureCapacity(static_cast<uint32_t>(2 * in.size() + 64));
    for (auto _ : state) {
        out.clear();
        LossTally losses;
        (void)unicode::utf8ToUtf16With<std::endian::little>(c->blocks, in.data(), static_cast<uint32_t>(in.size()),
                                                            out, losses);
        benchmark::DoNotOptimize(out.getData());
    }
    bench::setRate(state, in.size());
}

void registerAll() {
    static std::vector<Case> cases;
    std::vector<unicode::NamedUtf8BlockDecoder> named = unicode::utf8BlockDecoders<std::endian::little>();
    named.push_back({"bytewise", nullptr});
    cases.reserve(bench::corpusLanguages().size() * bench::corpusSizes().size() * 3 * named.size());
    for (Form form : {Form::plain, Form::emoji, Form::latin1})
        for (const auto& lang : bench::corpusLanguages()) {
            if (form == Form::latin1 && lang != "fr" && lang != "de") continue;
            for (const auto& size : bench::corpusSizes())
                for (const auto& kernel : named) {
                    cases.push_back({lang, size.name, form, kernel.decode});
                    const std::string label =
                            "Utf8Kernels/" + lang + suffixOf(form) + "/" + size.name + "/" + kernel.name;
                    benchmark::RegisterBenchmark(label.c_str(), run, &cases.back());
                }
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::corporaPresent()) registerAll();
    return quidlex::bench::runRegistered(argc, argv);
}
