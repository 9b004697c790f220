// The mail codecs beside GMime's, on the same inputs in the same binary, each of our runs
// followed by GMime's: quoted-printable encode and decode, uuencode and decode, on real
// mostly-ASCII text (the English and French corpora of bench/make_corpora.py, at 64 KiB and
// 1 MiB, with LF and with CR LF line breaks) and on 1 MiB of random bytes (quoted-printable
// also on 16 MiB of English with CR LF, of French and of random bytes, and decoding on the
// 1 MiB texts encoded with CR LF and kept with LF line ends); RFC 2047 header decoding per
// line over the generated header lines (tests/encoding/data/header-lines.txt, read from the
// source tree).
//
// Ratios: bench_mail_codecs --benchmark_format=json > out.json, then for each name pair
// "PATH/INPUT/qx" and "PATH/INPUT/gmime" divide the bytes (or items) per second. Where the
// processor has wider block kernels, "QpDecode/INPUT/qx-avx2", ".../qx-ssse3" and
// ".../qx-sse2" run our decoder held to the AVX2 kernel, the SSSE3 kernel and to none.
// Without GMime (pkg-config gmime-3.0) only our side runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "encoding/ContentCoding.h"
#include "encoding/QpBlockDecoder.h"
#include "encoding/Uu.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

#ifdef QX_HAVE_GMIME
#include <gmime/gmime.h>
#endif

using namespace quidlex;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string exeDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

// A corpus file: $QX_CORPORA, else build/corpora, else beside the build directory.
std::string corpus(const char* name) {
    std::vector<std::string> dirs;
    if (const char* d = std::getenv("QX_CORPORA")) dirs.push_back(d);
    dirs.push_back("build/corpora");
    dirs.push_back(exeDir() + "/../corpora");
    for (const std::string& d : dirs) {
        std::string s = readFile(d + "/" + name);
        if (!s.empty()) return s;
    }
    return "";
}

std::string randomBytes(size_t n) {
    std::mt19937 rng(12345);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string withCrlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct Input {
    std::string name;
    std::string bytes;   // the raw input
    std::string qp;      // its quoted-printable form (ours)
    std::string uuBody;  // its uuencoded data lines (ours), without the "begin" line
    std::string uuFull;  // with the "begin" and "end" lines
    // Where the input runs: every path, quoted-printable only (the out-of-cache sizes), or
    // quoted-printable decoding only (text whose encoded lines end in LF alone, as files keep
    // mail).
    enum class Use { all, qp, qpDecode } use = Use::all;
};

std::vector<Input>& inputs() {
    static std::vector<Input> v;
    return v;
}

void setBytes(benchmark::State& state, size_t n) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// ---- ours ----

void qpEncodeQx(benchmark::State& state, const Input* in) {
    ContentCoding cc;
    StringBuffer out;
    for (auto _ : state) {
        out.clear();
        cc.encodeQuotedPrintable(in->bytes.data(), static_cast<uint32_t>(in->bytes.size()), out);
        benchmark::DoNotOptimize(out.getString());
    }
    setBytes(state, in->bytes.size());
}

void qpDecodeQx(benchmark::State& state, const Input* in) {
    DataBuffer out;
    for (auto _ : state) {
        out.clear();
        ContentCoding::decodeQuotedPrintable(in->qp.data(), static_cast<uint32_t>(in->qp.size()), out);
        benchmark::DoNotOptimize(out.getData());
    }
    setBytes(state, in->qp.size());
}

// The decoder held to a narrower block kernel than this processor's (or to none), to show
// what processors without the wider vectors get.
void qpDecodeQxAt(benchmark::State& state, const Input* in, QpBlockDecoder::Level level) {
    QpBlockDecoder::setLevel(level);
    qpDecodeQx(state, in);
    QpBlockDecoder::setLevel(QpBlockDecoder::best());
}

void uuEncodeQx(benchmark::State& state, const Input* in) {
    DataBuffer bytes;
    (void)bytes.append(in->bytes.data(), static_cast<uint32_t>(in->bytes.size()));
    StringBuffer out;
    Uu uu;
    for (auto _ : state) {
        out.clear();
        uu.uuEncode(bytes, "644", "file.dat", out);
        benchmark::DoNotOptimize(out.getString());
    }
    setBytes(state, in->bytes.size());
}

void uuDecodeQx(benchmark::State& state, const Input* in) {
    DataBuffer out;
    StringBuffer mode, name;
    Uu uu;
    for (auto _ : state) {
        out.clear();
        uu.uuDecode(in->uuFull.c_str(), out, mode, name);
        benchmark::DoNotOptimize(out.getData());
    }
    setBytes(state, in->uuFull.size());
}

std::vector<std::string>& headerLines() {
    static std::vector<std::string> v;
    return v;
}

void headerDecodeQx(benchmark::State& state) {
    LogNull log;
    StringBuffer sb;
    size_t bytes = 0;
    for (const std::string& h : headerLines()) bytes += h.size();
    for (auto _ : state) {
        for (const std::string& h : headerLines()) {
            (void)sb.setString(h.c_str());
            ContentCoding::decodeHeaderWords(sb, log);
            benchmark::DoNotOptimize(sb.getString());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * headerLines().size()));
    setBytes(state, bytes);
}

// ---- GMime ----

#ifdef QX_HAVE_GMIME

void runGmime(benchmark::State& state, GMimeContentEncoding enc, bool encode, const std::string& in) {
    GMimeEncoding st;
    if (encode) g_mime_encoding_init_encode(&st, enc);
    else g_mime_encoding_init_decode(&st, enc);
    std::vector<char> out(g_mime_encoding_outlen(&st, in.size()) + 64);
    for (auto _ : state) {
        g_mime_encoding_reset(&st);
        const size_t n = g_mime_encoding_flush(&st, in.data(), in.size(), out.data());
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, in.size());
}

void qpEncodeGmime(benchmark::State& state, const Input* in) {
    runGmime(state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, true, in->bytes);
}
void qpDecodeGmime(benchmark::State& state, const Input* in) {
    runGmime(state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, false, in->qp);
}
void uuEncodeGmime(benchmark::State& state, const Input* in) {
    runGmime(state, GMIME_CONTENT_ENCODING_UUENCODE, true, in->bytes);
}
void uuDecodeGmime(benchmark::State& state, const Input* in) {
    // The data lines only: GMime's step function starts after the "begin" line.
    std::vector<unsigned char> out(in->uuBody.size());
    for (auto _ : state) {
        int st = GMIME_UUDECODE_STATE_BEGIN;
        guint32 save = 0;
        const size_t n = g_mime_encoding_uudecode_step(reinterpret_cast<const unsigned char*>(in->uuBody.data()),
                                                       in->uuBody.size(), out.data(), &st, &save);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, in->uuFull.size());
}

void headerDecodeGmime(benchmark::State& state) {
    size_t bytes = 0;
    for (const std::string& h : headerLines()) bytes += h.size();
    for (auto _ : state) {
        for (const std::string& h : headerLines()) {
            char* r = g_mime_utils_header_decode_text(nullptr, h.c_str());
            benchmark::DoNotOptimize(r);
            g_free(r);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * headerLines().size()));
    setBytes(state, bytes);
}

#endif

void addInput(const std::string& name, std::string bytes, Input::Use use = Input::Use::all) {
    if (bytes.empty()) {
        std::fprintf(stderr, "bench_mail_codecs: no input %s (run bench/make_corpora.py)\n", name.c_str());
        return;
    }
    Input in;
    in.name = name;
    in.bytes = std::move(bytes);
    in.use = use;
    StringBuffer qp;
    ContentCoding().encodeQuotedPrintable(in.bytes.data(), static_cast<uint32_t>(in.bytes.size()), qp);
    in.qp.assign(qp.getString(), qp.getSize());
    if (use == Input::Use::qpDecode) {
        std::string lf;
        for (char c : in.qp) {
            if (c != '\r') lf += c;
        }
        in.qp = std::move(lf);
    }
    DataBuffer db;
    (void)db.append(in.bytes.data(), static_cast<uint32_t>(in.bytes.size()));
    StringBuffer uu;
    Uu().uuEncode(db, "644", "file.dat", uu);
    in.uuFull.assign(uu.getString(), uu.getSize());
    in.uuBody = in.uuFull.substr(in.uuFull.find('\n') + 1);
    inputs().push_back(std::move(in));
}

void loadHeaderLines() {
    const std::string path = exeDir() + "/../../tests/encoding/data/header-lines.txt";
    std::ifstream f(path, std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
        std::string h = line.substr(0, line.rfind('\t'));
        for (size_t i = h.find("\\n"); i != std::string::npos; i = h.find("\\n", i + 2)) h.replace(i, 2, "\r\n");
        headerLines().push_back(h);
    }
    if (headerLines().empty()) std::fprintf(stderr, "bench_mail_codecs: no header lines at %s\n", path.c_str());
}

using Run = void (*)(benchmark::State&, const Input*);

void registerPair(const char* path, Run qx, [[maybe_unused]] Run gmime, Input::Use use = Input::Use::all) {
    for (const Input& in : inputs()) {
        if (in.use > use) continue;
        benchmark::RegisterBenchmark((std::string(path) + "/" + in.name + "/qx").c_str(), qx, &in);
#ifdef QX_HAVE_GMIME
        benchmark::RegisterBenchmark((std::string(path) + "/" + in.name + "/gmime").c_str(), gmime, &in);
#endif
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef QX_HAVE_GMIME
    g_mime_init();
#endif
    addInput("en-64k", corpus("en-64k.txt"));
    addInput("en-1m", corpus("en-1m.txt"));
    addInput("fr-1m", corpus("fr-1m.txt"));
    // Mail carries text with CR LF line breaks, which quoted-printable keeps as hard breaks; a
    // bare LF is escaped as "=0A", so the LF forms give the decoders an escape every line.
    addInput("en-1m-crlf", withCrlf(corpus("en-1m.txt")));
    addInput("fr-1m-crlf", withCrlf(corpus("fr-1m.txt")));
    addInput("binary-1m", randomBytes(1 << 20));
    // Out of cache: 16 MiB, for quoted-printable.
    addInput("en-16m-crlf", withCrlf(corpus("en-16m.txt")), Input::Use::qp);
    addInput("fr-16m", corpus("fr-16m.txt"), Input::Use::qp);
    addInput("binary-16m", randomBytes(16 << 20), Input::Use::qp);
    // CR LF text encoded, then its CRs taken out: lines that end in LF alone.
    addInput("fr-1m-lf-lines", withCrlf(corpus("fr-1m.txt")), Input::Use::qpDecode);
    addInput("en-1m-lf-lines", withCrlf(corpus("en-1m.txt")), Input::Use::qpDecode);
    loadHeaderLines();
#ifdef QX_HAVE_GMIME
    registerPair("QpEncode", qpEncodeQx, qpEncodeGmime, Input::Use::qp);
    registerPair("QpDecode", qpDecodeQx, qpDecodeGmime, Input::Use::qpDecode);
    registerPair("UuEncode", uuEncodeQx, uuEncodeGmime);
    registerPair("UuDecode", uuDecodeQx, uuDecodeGmime);
#else
    registerPair("QpEncode", qpEncodeQx, nullptr, Input::Use::qp);
    registerPair("QpDecode", qpDecodeQx, nullptr, Input::Use::qpDecode);
    registerPair("UuEncode", uuEncodeQx, nullptr);
    registerPair("UuDecode", uuDecodeQx, nullptr);
#endif
    for (const Input& in : inputs()) {
        const auto best = static_cast<uint8_t>(QpBlockDecoder::best());
        for (uint8_t level = 0; level < best; ++level) {
            const char* const tags[] = {"qx-sse2", "qx-ssse3", "qx-avx2"};
            const char* tag = tags[level];
            benchmark::RegisterBenchmark(("QpDecode/" + in.name + "/" + tag).c_str(), qpDecodeQxAt, &in,
                                         static_cast<QpBlockDecoder::Level>(level));
        }
    }
    if (!headerLines().empty()) {
        benchmark::RegisterBenchmark("HeaderDecode/lines/qx", headerDecodeQx);
#ifdef QX_HAVE_GMIME
        benchmark::RegisterBenchmark("HeaderDecode/lines/gmime", headerDecodeGmime);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef QX_HAVE_GMIME
    g_mime_shutdown();
#endif
    return 0;
}
