// Shared parts of the ISO-2022 fuzz targets: inputs built from the fuzzer's bytes as a stream
// of tokens (so that escape sequences, JIS X 0208 and KS X 1001 pairs and CJK characters turn
// up often, between random bytes), and the way through Shift-JIS or 949 spelled out step by
// step, which the engine's one-pass conversions must match exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzReader.h"
#include "charset/EncodingConvert.h"
#include "charset/Japanese.h"
#include "charset/Korean.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "text/DataBuffer.h"
#include "text/Utf8.h"

namespace fuzz_iso2022 {

using quidlex::DataBuffer;
using quidlex::EncodingConvert;
using quidlex::Japanese;
using quidlex::Korean;
using quidlex::LogNull;
using quidlex::support::bytesOf;
using Bytes = std::vector<uint8_t>;

inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr size_t kMaxInput = 1 << 16;

// A JIS X 0208 or KS X 1001 pair (7-bit bytes) that the code page maps: Japanese from the kana
// rows and the kanji rows 0x30-0x4E and now and then the IBM extension rows 0x79-0x7C, Korean
// from the Hangul rows 0x30-0x48.
inline void mappedPair(FuzzReader& r, bool korean, Bytes& out) {
    const uint8_t t = r.byte();
    uint8_t first;
    if (korean) first = static_cast<uint8_t>(0x30 + t % 25);
    else if (t % 16 == 0) first = static_cast<uint8_t>(0x79 + t / 16 % 4);
    else if (t % 4 == 1) first = static_cast<uint8_t>(0x24 + t / 4 % 2);
    else first = static_cast<uint8_t>(0x30 + t % 31);
    uint8_t second = static_cast<uint8_t>(0x21 + r.byte() % 94);
    if (!korean && first >= 0x24 && first <= 0x25 && second > 0x73) second = 0x73;
    if (!korean && first == 0x7C && second > 0x6E) second = 0x6E;
    out.push_back(first);
    out.push_back(second);
}

// ISO-2022 text: ASCII, CR LF, the escapes (ESC $ B, ESC ( B and others for Japanese; the
// designation for Korean), SO and SI, pairs the code page maps, and, unless the first byte
// asks for clean text, pairs of any 21-7E bytes and now and then any byte.
inline Bytes isoText(FuzzReader& r, bool korean) {
    const bool clean = (r.byte() & 3) != 0;
    Bytes out;
    bool shifted = false;  // JIS X 0208 or KS X 1001 in effect
    while (!r.empty() && out.size() < kMaxInput) {
        const uint8_t t = r.byte();
        switch (t % 8) {
            case 0: out.push_back(static_cast<uint8_t>(0x20 + r.byte() % 0x5F)); break;
            case 1:
                if (korean && shifted && clean) {
                    out.push_back(0x0F);
                    shifted = false;
                }
                out.insert(out.end(), {0x0D, 0x0A});
                if (!korean) shifted = false;
                break;
            case 2:
                if (korean) out.insert(out.end(), {0x1B, 0x24, 0x29, 0x43});
                else out.insert(out.end(), {0x1B, 0x24, static_cast<uint8_t>(t & 0x80 ? 0x40 : 0x42)});
                shifted = !korean;
                break;
            case 3:
                if (korean) out.push_back(t & 0x80 ? 0x0E : 0x0F);
                else out.insert(out.end(), {0x1B, 0x28, static_cast<uint8_t>(t & 0x80 ? 0x4A : 0x42)});
                shifted = korean && (t & 0x80) != 0;
                break;
            case 4:
            case 5:
                if (clean && !shifted) {
                    if (korean) out.push_back(0x0E);
                    else out.insert(out.end(), {0x1B, 0x24, 0x42});
                    shifted = true;
                }
                mappedPair(r, korean, out);
                break;
            case 6:
                if (clean) break;
                out.push_back(static_cast<uint8_t>(0x21 + r.byte() % 94));
                out.push_back(static_cast<uint8_t>(0x21 + r.byte() % 94));
                break;
            default:
                if (!clean) out.push_back(r.byte());
                break;
        }
        // In clean text ASCII is written in ASCII mode.
        if (clean && shifted && (t % 8 == 0)) {
            const uint8_t ch = out.back();
            out.pop_back();
            if (korean) out.push_back(0x0F);
            else out.insert(out.end(), {0x1B, 0x28, 0x42});
            out.push_back(ch);
            shifted = false;
        }
    }
    return out;
}

// UTF-8 text: ASCII, line breaks, characters the code page maps (decoded from its pairs),
// and, unless the first byte asks for clean text, other characters (kana, CJK ideographs,
// Hangul, full-width and half-width forms, ...) and now and then any byte.
inline Bytes utf8Text(FuzzReader& r, bool korean) {
    static constexpr uint32_t kRanges[][2] = {{0x3040, 0x30FF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3},
                                              {0xFF01, 0xFF9F}, {0x2160, 0x2179}, {0x0080, 0x07FF},
                                              {0x2000, 0x33FF}, {0xF900, 0xFA2D}};
    const bool clean = (r.byte() & 3) != 0;
    EncodingConvert ec;
    LogNull log;
    Bytes out;
    while (!r.empty() && out.size() < kMaxInput) {
        const uint8_t t = r.byte();
        if (t % 4 == 0) {
            out.push_back(static_cast<uint8_t>(t % 5 == 0 ? 0x0A : 0x20 + r.byte() % 0x5F));
        } else if (t % 4 != 3 || clean) {
            Bytes pair;
            mappedPair(r, korean, pair);
            const int cp = korean ? 50225 : 50220;
            const Bytes iso = korean ? Bytes{0x0E, pair[0], pair[1]} : Bytes{0x1B, 0x24, 0x42, pair[0], pair[1]};
            DataBuffer utf8;
            (void)ec.EncConvert(cp, 65001, iso.data(), static_cast<uint32_t>(iso.size()), utf8, log);
            const Bytes ch = bytesOf(utf8);
            out.insert(out.end(), ch.begin(), ch.end());
        } else if (t % 16 == 15) {
            out.push_back(r.byte());
        } else {
            const auto& range = kRanges[r.byte() % (sizeof kRanges / sizeof kRanges[0])];
            const uint32_t cp = range[0] + ((r.byte() << 8) | r.byte()) % (range[1] - range[0] + 1);
            uint8_t seq[4];
            const uint32_t n = quidlex::utf8::encode(cp, seq);
            out.insert(out.end(), seq, seq + n);
        }
    }
    return out;
}

// The UTF-16LE form of utf8Text, a byte-order mark in front now and then.
inline Bytes utf16Text(FuzzReader& r, bool korean) {
    const bool marked = r.byte() % 8 == 0;
    Bytes out = utf8Text(r, korean);
    EncodingConvert ec;
    LogNull log;
    DataBuffer utf16;
    (void)ec.EncConvert(65001, 1200, out.data(), static_cast<uint32_t>(out.size()), utf16, log);
    out = bytesOf(utf16);
    if (marked) out.insert(out.begin(), {0xFF, 0xFE});
    return out;
}

struct Result {
    Bytes bytes;
    bool ok;
    bool operator==(const Result&) const = default;
};

inline Result engine(int from, int to, const Bytes& in) {
    EncodingConvert ec;
    LogNull log;
    DataBuffer out;
    const bool ok = ec.EncConvert(from, to, in.data(), static_cast<uint32_t>(in.size()), out, log);
    return {bytesOf(out), ok};
}

// ISO-2022 -> UTF-8 (or UTF-16LE) the way through the double-byte code page.
inline Result decodeStepwise(bool korean, const Bytes& in, int to = 65001) {
    DataBuffer scratch;
    const bool decoded = korean ? Korean().decodeIso2022Kr(in.data(), static_cast<uint32_t>(in.size()), scratch)
                                : Japanese().decodeIso2022Jp(in.data(), static_cast<uint32_t>(in.size()), scratch);
    if (scratch.getSize() == 0) return {{}, decoded};
    Result r = engine(korean ? 949 : 932, to, bytesOf(scratch));
    r.ok = r.ok && decoded;
    return r;
}

// UTF-8 (or UTF-16LE) -> ISO-2022 the way through the double-byte code page.
inline Result encodeStepwise(bool korean, const Bytes& in, int from = 65001) {
    const Result mid = engine(from, korean ? 949 : 932, in);
    if (mid.bytes.empty()) return {{}, mid.ok};
    DataBuffer out;
    const uint32_t n = static_cast<uint32_t>(mid.bytes.size());
    const bool encoded = korean ? Korean().encodeIso2022Kr(mid.bytes.data(), n, out)
                                : Japanese().encodeIso2022Jp(mid.bytes.data(), n, out);
    return {bytesOf(out), mid.ok && encoded};
}

}  // namespace fuzz_iso2022
