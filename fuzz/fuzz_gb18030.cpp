// GB18030 (54936) decoding of random bytes: whole units, never more than one per input byte,
// nothing read past the input (the sanitizers watch a copy of exactly the input's size), and
// the same units and losses as the plain one-code-at-a-time decoder; encoding the input read as
// UTF-16LE gives the plain encoder's bytes and losses; and decode(encode(x)) = x for the
// well-formed UTF-16 made from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/Gb18030Converter.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

bool same(const DataBuffer& a, const LossTally& aLost, const DataBuffer& b, const LossTally& bLost) {
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0) &&
           aLost.count == bLost.count && aLost.first == bLost.first;
}

// The block steps against the one-code steps, on the bytes and on the bytes read as UTF-16LE.
void compareWithPlain(const std::vector<uint8_t>& in) {
    LogNull log;
    const UnicodeLookup* single = nullptr;
    const DbcsDecodeTable* dbcs = nullptr;
    const EncodeTable* enc = CodePageTables::acquireEncode(54936, log);
    if (!CodePageTables::acquireDecode(54936, log, single, dbcs) || dbcs == nullptr || enc == nullptr) std::abort();
    const uint32_t n = static_cast<uint32_t>(in.size());
    DataBuffer plain;
    LossTally plainLost;
    if (!Gb18030Converter::decodePlain(*dbcs, in.data(), n, plain, plainLost)) std::abort();
    for (bool extensions : {true, false}) {  // with and without the steps built for BMI1
        Gb18030Converter::allowProcessorExtensions(extensions);
        DataBuffer fast;
        LossTally fastLost;
        if (!Gb18030Converter::decode(*dbcs, in.data(), n, fast, fastLost) || !same(fast, fastLost, plain, plainLost))
            std::abort();
    }
    Gb18030Converter::allowProcessorExtensions(true);
    DataBuffer fastBytes, plainBytes;
    LossTally fastDropped, plainDropped;
    if (!Gb18030Converter::encode(*enc, in.data(), n / 2, fastBytes, fastDropped) ||
        !Gb18030Converter::encodePlain(*enc, in.data(), n / 2, plainBytes, plainDropped) ||
        !same(fastBytes, fastDropped, plainBytes, plainDropped))
        std::abort();
}

// The input made into mostly well-formed GB18030, so that long runs reach the block steps: a
// byte below 80 stays, one from 80 to EF gives a two-byte code, one from F0 up a four-byte one
// (with a character or without); the rest of the input stays as it was.
std::vector<uint8_t> shaped(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b < 0x80) {
            out.push_back(b);
        } else if (b < 0xF0) {
            out.push_back(static_cast<uint8_t>(0x81 + (b * 7) % 126));
            out.push_back(static_cast<uint8_t>((b & 1) != 0 ? 0x40 + b % 0x3F : 0x80 + b % 0x7F));
        } else {
            out.push_back(static_cast<uint8_t>((b & 1) != 0 ? 0x81 : 0x90 + (b & 7)));
            out.push_back(static_cast<uint8_t>(0x30 + b % 10));
            out.push_back(static_cast<uint8_t>(0x81 + (b * 5) % 126));
            out.push_back(static_cast<uint8_t>(0x30 + (b >> 1) % 10));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    constexpr int kGb18030 = 54936;
    LogNull log;
    const std::vector<uint8_t> in(data, data + size);
    const uint32_t n = static_cast<uint32_t>(size);

    compareWithPlain(in);
    compareWithPlain(shaped(data, size));

    DataBuffer units;
    CodePageConverter::toUnicode(kGb18030, in.data(), n, units, log);
    if (units.getSize() % 2 != 0 || units.getSize() > 2ull * n) std::abort();

    // The input read as UTF-16LE with lone surrogates left out: every such text converts.
    std::vector<uint8_t> text;
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const uint16_t u = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
        const uint16_t next = i + 3 < n ? static_cast<uint16_t>(data[i + 2] | (data[i + 3] << 8)) : 0;
        if (u >= 0xD800 && u <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            text.insert(text.end(), data + i, data + i + 4);
            i += 2;
        } else if (u < 0xD800 || u > 0xDFFF) {
            text.insert(text.end(), data + i, data + i + 2);
        }
    }
    if (text.empty()) return 0;
    DataBuffer encoded, decoded;
    if (!CodePageConverter::fromUnicode(kGb18030, text.data(), static_cast<uint32_t>(text.size()), encoded, log)) {
        std::abort();
    }
    const std::vector<uint8_t> code(encoded.getData(), encoded.getData() + encoded.getSize());
    if (!CodePageConverter::toUnicode(kGb18030, code.data(), static_cast<uint32_t>(code.size()), decoded, log)) {
        std::abort();
    }
    if (decoded.getSize() != text.size() || std::memcmp(decoded.getData(), text.data(), text.size()) != 0) {
        std::abort();
    }
    return 0;
}
