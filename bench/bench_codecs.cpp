// Throughput of the content codecs. Base64 encode and decode run beside OpenSSL's
// EVP_EncodeBlock / EVP_DecodeBlock on the same data (when OpenSSL is available); the other
// codecs are measured alone. The input is random bytes, as the compressed or encrypted
// attachments that base64 mostly carries are; the base64 loops take the same path whatever
// the byte values.
//
// What the peer does differs: EVP_DecodeBlock trims white space at both ends only, rejects
// any other byte outside the alphabet (returning -1, so it cannot read line-broken text) and
// counts padding as output bytes, while our decoder skips every byte outside the alphabet and
// stops at the first "=" or NUL. The decode cases give both the same unbroken text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "encoding/Base64Kernels.h"
#include "encoding/ContentCoding.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

#ifdef QX_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

using namespace quidlex;

namespace {

const std::vector<uint8_t>& randomData(size_t n) {
    static std::vector<std::vector<uint8_t>> cache;
    for (const auto& v : cache) {
        if (v.size() == n) return v;
    }
    std::mt19937 rng(12345);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    cache.push_back(std::move(v));
    return cache.back();
}

std::string base64Of(const std::vector<uint8_t>& data) {
    StringBuffer sb;
    ContentCoding::encodeBase64(data.data(), static_cast<uint32_t>(data.size()), sb);
    return std::string(sb.getString(), sb.getSize());
}

void setRate(benchmark::State& state, size_t bytesPerIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytesPerIteration));
}

using Encoder = bool (*)(const void*, uint32_t, StringBuffer&);

// An encoder over the random input, its output cleared before every run.
void runEncoder(benchmark::State& state, Encoder encode) {
    const auto& data = randomData(static_cast<size_t>(state.range(0)));
    StringBuffer out;
    for (auto _ : state) {
        out.clear();
        encode(data.data(), static_cast<uint32_t>(data.size()), out);
        benchmark::DoNotOptimize(out.getString());
    }
    setRate(state, data.size());
}

// A decoder over the text that encode makes of the random input; the rate counts text bytes.
template <typename Decode>
void runDecoder(benchmark::State& state, Encoder encode, Decode decode) {
    const auto& data = randomData(static_cast<size_t>(state.range(0)));
    StringBuffer text;
    encode(data.data(), static_cast<uint32_t>(data.size()), text);
    DataBuffer out;
    for (auto _ : state) {
        out.clear();
        decode(text, out);
        benchmark::DoNotOptimize(out.getData());
    }
    setRate(state, text.getSize());
}

void BM_Base64Encode_Qx(benchmark::State& state) { runEncoder(state, ContentCoding::encodeBase64); }
void BM_ModBase64Encode_Qx(benchmark::State& state) { runEncoder(state, ContentCoding::encodeModBase64); }

void BM_Base64Decode_Qx(benchmark::State& state) {
    const std::string text = base64Of(randomData(static_cast<size_t>(state.range(0))));
    DataBuffer out;
    for (auto _ : state) {
        ContentCoding::decodeBase64(text.data(), static_cast<uint32_t>(text.size()), out);
        benchmark::DoNotOptimize(out.getData());
    }
    setRate(state, text.size());
}

// The same text with a CR LF after every 76 characters, as in MIME bodies.
std::string base64LinesOf(const std::vector<uint8_t>& data) {
    const std::string plain = base64Of(data);
    std::string text;
    text.reserve(plain.size() / 76 * 78 + 80);
    for (size_t i = 0; i < plain.size(); i += 76) text.append(plain, i, 76).append("\r\n");
    return text;
}

void BM_Base64DecodeLines_Qx(benchmark::State& state) {
    const std::string text = base64LinesOf(randomData(static_cast<size_t>(state.range(0))));
    DataBuffer out;
    for (auto _ : state) {
        ContentCoding::decodeBase64(text.data(), static_cast<uint32_t>(text.size()), out);
        benchmark::DoNotOptimize(out.getData());
    }
    setRate(state, text.size());
}

// The base64 loops alone at one level (0 scalar, 1 SSSE3, 2 AVX2), into a ready buffer: what
// a processor without AVX2 gets. Skipped when this processor lacks the level.
bool levelRuns(benchmark::State& state, Base64Kernels::Level& level) {
    level = static_cast<Base64Kernels::Level>(state.range(0));
    if (level <= Base64Kernels::bestLevel()) return true;
    state.SkipWithError("the processor lacks this level");
    return false;
}

void BM_Base64EncodeLevel_Qx(benchmark::State& state) {
    Base64Kernels::Level level;
    if (!levelRuns(state, level)) return;
    const auto& data = randomData(static_cast<size_t>(state.range(1)));
    const uint32_t n = static_cast<uint32_t>(data.size());
    std::vector<char> out(static_cast<size_t>(Base64Kernels::encodedSize(n)));
    for (auto _ : state) {
        Base64Kernels::encode(data.data(), n, out.data(), false, level);
        benchmark::ClobberMemory();
    }
    setRate(state, data.size());
}

void BM_Base64DecodeLevel_Qx(benchmark::State& state) {
    Base64Kernels::Level level;
    if (!levelRuns(state, level)) return;
    const std::string text = base64Of(randomData(static_cast<size_t>(state.range(1))));
    const uint32_t n = static_cast<uint32_t>(text.size());
    std::vector<uint8_t> out(Base64Kernels::decodeRoom(n));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Base64Kernels::decode(reinterpret_cast<const uint8_t*>(text.data()), n, out.data(), level));
        benchmark::ClobberMemory();
    }
    setRate(state, text.size());
}

#ifdef QX_HAVE_OPENSSL
void BM_Base64Encode_OpenSSL(benchmark::State& state) {
    const auto& data = randomData(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> out((data.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data.data(), static_cast<int>(data.size())));
        benchmark::ClobberMemory();
    }
    setRate(state, data.size());
}

void BM_Base64Decode_OpenSSL(benchmark::State& state) {
    const std::string text = base64Of(randomData(static_cast<size_t>(state.range(0))));
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                                 static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
    setRate(state, text.size());
}

// Line-broken text through OpenSSL's streaming decoder, which takes line breaks.
void BM_Base64DecodeLines_OpenSSL(benchmark::State& state) {
    const auto& data = randomData(static_cast<size_t>(state.range(0)));
    const std::string text = base64LinesOf(data);
    std::vector<unsigned char> out(text.size() / 4 * 3 + 80);
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    auto decode = [&] {
        EVP_DecodeInit(ctx);
        int n = 0;
        int last = 0;
        EVP_DecodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size()));
        EVP_DecodeFinal(ctx, out.data() + n, &last);
        return static_cast<size_t>(n) + static_cast<size_t>(last);
    };
    if (decode() != data.size()) state.SkipWithError("OpenSSL did not decode the whole text");
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode());
        benchmark::ClobberMemory();
    }
    EVP_ENCODE_CTX_free(ctx);
    setRate(state, text.size());
}
#endif

void BM_Base32Encode_Qx(benchmark::State& state) { runEncoder(state, ContentCoding::encodeBase32); }

void BM_Base32Decode_Qx(benchmark::State& state) {
    runDecoder(state, ContentCoding::encodeBase32, [](const StringBuffer& text, DataBuffer& out) {
        ContentCoding::decodeBase32(text.getString(), text.getSize(), out);
    });
}

void BM_UrlEncode3986_Qx(benchmark::State& state) { runEncoder(state, ContentCoding::encodeUrlRfc3986); }

void BM_UrlDecode_Qx(benchmark::State& state) {
    runDecoder(state, ContentCoding::encodeUrlRfc3986,
               [](const StringBuffer& text, DataBuffer& out) { ContentCoding::decodeUrl(text.getString(), out); });
}

void BM_HexEncode_Qx(benchmark::State& state) {
    const auto& data = randomData(static_cast<size_t>(state.range(0)));
    DataBuffer in;
    (void)in.append(data.data(), static_cast<uint32_t>(data.size()));  // the benchmark times the calls, not results
    StringBuffer out;
    for (auto _ : state) {
        out.clear();
        (void)in.encodeHexTo(out);
        benchmark::DoNotOptimize(out.getString());
    }
    setRate(state, data.size());
}

void BM_HexDecode_Qx(benchmark::State& state) {
    const auto& data = randomData(static_cast<size_t>(state.range(0)));
    DataBuffer in;
    (void)in.append(data.data(), static_cast<uint32_t>(data.size()));
    StringBuffer text;
    (void)in.encodeHexTo(text);
    DataBuffer out;
    for (auto _ : state) {
        out.clear();
        (void)text.decodeHexTo(out);
        benchmark::DoNotOptimize(out.getData());
    }
    setRate(state, text.getSize());
}

constexpr int64_t k1M = 1 << 20;
constexpr int64_t k64M = 64 << 20;

}  // namespace

BENCHMARK(BM_Base64Encode_Qx)->Arg(k1M)->Arg(k64M);
BENCHMARK(BM_ModBase64Encode_Qx)->Arg(k1M)->Arg(k64M);
BENCHMARK(BM_Base64Decode_Qx)->Arg(k1M)->Arg(k64M);
#ifdef QX_HAVE_OPENSSL
BENCHMARK(BM_Base64Encode_OpenSSL)->Arg(k1M)->Arg(k64M);
BENCHMARK(BM_Base64Decode_OpenSSL)->Arg(k1M)->Arg(k64M);
#endif
BENCHMARK(BM_Base64EncodeLevel_Qx)->ArgsProduct({{0, 1, 2}, {k1M, k64M}});
BENCHMARK(BM_Base64DecodeLevel_Qx)->ArgsProduct({{0, 1, 2}, {k1M, k64M}});
BENCHMARK(BM_Base64DecodeLines_Qx)->Arg(k1M)->Arg(k64M);
#ifdef QX_HAVE_OPENSSL
BENCHMARK(BM_Base64DecodeLines_OpenSSL)->Arg(k1M)->Arg(k64M);
#endif
BENCHMARK(BM_Base32Encode_Qx)->Arg(k1M);
BENCHMARK(BM_Base32Decode_Qx)->Arg(k1M);
BENCHMARK(BM_UrlEncode3986_Qx)->Arg(k1M);
BENCHMARK(BM_UrlDecode_Qx)->Arg(k1M);
BENCHMARK(BM_HexEncode_Qx)->Arg(k1M);
BENCHMARK(BM_HexDecode_Qx)->Arg(k1M);

BENCHMARK_MAIN();
