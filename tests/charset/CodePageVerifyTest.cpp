// Every supported code page against its source mapping, through EncConvert: each byte (and, for
// the double-byte code pages, each byte pair) decodes as the mapping says, and each unit
// U+0000-U+FFFF encodes as it says. The expected mappings come from
// tests/charset/data/codepage_reference.bin.bz2, written by tools/verify/make_reference.js
// straight from the mapping package, independently of the table texts the library embeds.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "charset/CodePageConverter.h"
#include "charset/CodePageTables.h"
#include "charset/ConversionLosses.h"
#include "charset/EncodingConvert.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "text/DataBuffer.h"

namespace quidlex {
namespace {

constexpr int kUtf16Le = 1200;

struct Reference {
    int codePage = 0;
    bool doubleByte = false;
    std::map<uint16_t, uint16_t> decode;  // code (lead << 8 | trail above FF) -> unit
    std::map<uint16_t, uint16_t> chosen;  // unit -> preferred code, for units with several codes
    std::vector<int64_t> encode;          // unit -> code, or -1 when the unit is unmapped
    std::vector<uint16_t> fourByte;       // GB18030: the unit of each four-byte linear index
    bool iscii = false;                   // EF 42-EF 4B switch scripts (IsciiConverterTest)
};

class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& d) : m_d(d) {}
    bool ok() const { return m_ok; }
    uint32_t get(int n) {
        if (m_pos + n > m_d.size()) {
            m_ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(m_d[m_pos++]) << (8 * i);
        return v;
    }

private:
    const std::vector<uint8_t>& m_d;
    size_t m_pos = 0;
    bool m_ok = true;
};

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return data;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) data.insert(data.end(), block, block + n);
    std::fclose(f);
    return data;
}

std::vector<uint8_t> unbzip(std::vector<uint8_t>& packed) {
    for (unsigned size = 1u << 20; size <= (64u << 20); size *= 2) {
        std::vector<uint8_t> out(size);
        unsigned got = size;
        const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &got,
                                                  reinterpret_cast<char*>(packed.data()),
                                                  static_cast<unsigned>(packed.size()), 0, 0);
        if (rc == BZ_OK) {
            out.resize(got);
            return out;
        }
        if (rc != BZ_OUTBUFF_FULL) break;
    }
    return {};
}

// The GB18030 four-byte code of a linear index, as b1 b2 b3 b4 in one number.
int64_t fourByteCode(uint32_t linear) {
    const uint32_t b4 = 0x30 + linear % 10, b3 = 0x81 + linear / 10 % 126, b2 = 0x30 + linear / 1260 % 10;
    const uint32_t b1 = 0x81 + linear / 12600;
    return static_cast<int64_t>(b1) << 24 | b3 << 8 | b2 << 16 | b4;
}

const std::map<int, Reference>& references() {
    static const std::map<int, Reference> refs = [] {
        std::map<int, Reference> all;
        std::vector<uint8_t> packed = readFile(std::string(QX_SOURCE_DIR) + "/tests/charset/data/codepage_reference.bin.bz2");
        const std::vector<uint8_t> raw = packed.empty() ? std::vector<uint8_t>() : unbzip(packed);
        Reader r(raw);
        const uint32_t count = r.get(4);
        for (uint32_t i = 0; i < count && r.ok(); ++i) {
            Reference ref;
            ref.codePage = static_cast<int>(r.get(2));
            const uint32_t flags = r.get(1);
            ref.doubleByte = (flags & 1) != 0;
            ref.iscii = (flags & 4) != 0;
            const uint32_t n = r.get(4);
            std::vector<uint16_t> codes;
            uint32_t code = 0;
            for (uint32_t k = 0; k < n && r.ok(); ++k) {
                const uint32_t step = r.get(1);
                code = step == 255 ? r.get(2) : code + step;
                codes.push_back(static_cast<uint16_t>(code));
            }
            uint16_t unit = 0;
            for (uint32_t k = 0; k < n && r.ok(); ++k) {
                unit = static_cast<uint16_t>(unit + r.get(2));
                ref.decode[codes[k]] = unit;
            }
            const uint32_t m = r.get(4);
            for (uint32_t k = 0; k < m && r.ok(); ++k) {
                const uint16_t u = static_cast<uint16_t>(r.get(2));
                ref.chosen[u] = static_cast<uint16_t>(r.get(2));
            }
            ref.encode.assign(65536, -1);
            ref.encode[0] = 0;
            for (const auto& [c, u] : ref.decode) ref.encode[u] = c;  // units with one code
            for (const auto& [u, c] : ref.chosen) ref.encode[u] = c;
            if (flags & 2) {
                const uint32_t k = r.get(4);
                uint16_t u = 0;
                for (uint32_t linear = 0; linear < k && r.ok(); ++linear) {
                    u = static_cast<uint16_t>(u + r.get(2));
                    ref.fourByte.push_back(u);
                    ref.encode[u] = fourByteCode(linear);
                }
            }
            all[ref.codePage] = std::move(ref);
        }
        if (!r.ok()) all.clear();
        return all;
    }();
    return refs;
}

using support::hexOf;
using support::putLe16;

bool convert(int fromCp, int toCp, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    EncodingConvert conv;
    DataBuffer db;
    LogNull log;
    bool ok;
    const CodePageInfo* info = CodePageTables::info(fromCp == kUtf16Le ? toCp : fromCp);
    if (info != nullptr && info->kind == CodePageKind::Iscii) {
        // The ISCII tables themselves; the script switches in front of them have tests of their own.
        LossTally lost;
        const uint32_t n = static_cast<uint32_t>(in.size());
        ok = fromCp == kUtf16Le ? CodePageConverter::tableFromUnicode(toCp, in.data(), n, db, log, lost)
                                : CodePageConverter::tableToUnicode(fromCp, in.data(), n, db, log, lost);
        ok = ok && lost.count == 0;
    } else {
        ok = conv.EncConvert(fromCp, toCp, in.data(), static_cast<uint32_t>(in.size()), db, log);
    }
    out = support::bytesOf(db);
    return ok;
}


// What the decoder must give for bytes: at each position a mapped pair (double-byte code pages
// only), else the byte: 00 is U+0000, a mapped byte its unit, any other byte nothing.
bool expectedDecode(const Reference& ref, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    bool ok = true;
    out.clear();
    for (size_t i = 0; i < in.size();) {
        if (ref.doubleByte && i + 1 < in.size()) {
            const auto it = ref.decode.find(static_cast<uint16_t>(in[i] << 8 | in[i + 1]));
            if (it != ref.decode.end() && it->first > 0xFF) {
                putLe16(out, it->second);
                i += 2;
                continue;
            }
        }
        const auto it = ref.decode.find(in[i]);
        if (in[i] == 0) {
            putLe16(out, 0);
        } else if (it != ref.decode.end()) {
            putLe16(out, it->second);
        } else {
            ok = false;
        }
        ++i;
    }
    return ok;
}

// The unit as the encoder must write it; the Arabic code pages write both sets of Arabic-Indic
// digits as ASCII digits.
int64_t expectedEncode(const Reference& ref, uint32_t unit) {
    if (ref.codePage == 1256 || ref.codePage == 28596) {
        if (unit >= 0x0660 && unit <= 0x0669) unit = 0x30 + (unit - 0x0660);
        if (unit >= 0x06F0 && unit <= 0x06F9) unit = 0x30 + (unit - 0x06F0);
    }
    return ref.encode[unit];
}

void appendCode(std::vector<uint8_t>& v, int64_t code) {
    if (code > 0xFFFF) {
        v.push_back(static_cast<uint8_t>(code >> 24));
        v.push_back(static_cast<uint8_t>(code >> 16));
    }
    if (code > 0xFF) v.push_back(static_cast<uint8_t>(code >> 8));
    if (code >= 0) v.push_back(static_cast<uint8_t>(code));
}

class CodePageVerify : public ::testing::TestWithParam<int> {};

// Decodes one block of inputs in one call; only when the block differs are its items converted
// one by one, to name the first few that are wrong.
void checkDecodeBlock(const Reference& ref, const std::vector<std::vector<uint8_t>>& items) {
    std::vector<uint8_t> in;
    for (const auto& item : items) {
        in.insert(in.end(), item.begin(), item.end());
        in.push_back(0);  // the zero byte keeps the items apart: it always decodes alone
    }
    std::vector<uint8_t> source = in;
    if (ref.codePage == 10004) EncodingConvert::reorderMacArabic(source.data(), static_cast<uint32_t>(source.size()));
    std::vector<uint8_t> got, want;
    const bool gotOk = convert(ref.codePage, kUtf16Le, in, got);
    const bool wantOk = expectedDecode(ref, source, want);
    if (got == want && gotOk == wantOk) return;
    int reported = 0;
    for (const auto& item : items) {
        std::vector<uint8_t> one = item, oneSource = item;
        if (ref.codePage == 10004) EncodingConvert::reorderMacArabic(oneSource.data(), static_cast<uint32_t>(oneSource.size()));
        const bool o1 = convert(ref.codePage, kUtf16Le, one, got);
        const bool o2 = expectedDecode(ref, oneSource, want);
        if (got != want || o1 != o2) {
            ADD_FAILURE() << "code page " << ref.codePage << " bytes " << hexOf(item) << ": expected " << hexOf(want)
                          << (o2 ? "" : " (false)") << ", got " << hexOf(got) << (o1 ? "" : " (false)");
            if (++reported == 5) return;
        }
    }
    if (reported == 0) ADD_FAILURE() << "code page " << ref.codePage << ": block from " << hexOf(items.front()) << " differs";
}

TEST_P(CodePageVerify, DecodesEveryByteAndPair) {
    const auto& refs = references();
    ASSERT_FALSE(refs.empty()) << "reference data missing or damaged";
    const Reference& ref = refs.at(GetParam());
    std::vector<std::vector<uint8_t>> items;
    for (int b = 0; b < 256; ++b) items.push_back({static_cast<uint8_t>(b)});
    checkDecodeBlock(ref, items);
    if (!ref.doubleByte) return;
    for (int lead = 0; lead < 256; ++lead) {
        items.clear();
        for (int trail = 0; trail < 256; ++trail) {
            // An ISCII script switch changes how the rest of the block reads.
            if (ref.iscii && lead == 0xEF && trail >= 0x42 && trail <= 0x4B) continue;
            items.push_back({static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)});
        }
        checkDecodeBlock(ref, items);
    }
}

TEST_P(CodePageVerify, EncodesEveryUnit) {
    const auto& refs = references();
    ASSERT_FALSE(refs.empty()) << "reference data missing or damaged";
    const Reference& ref = refs.at(GetParam());
    for (uint32_t high = 0; high < 256; ++high) {
        // Each unit is followed by U+0000, which always encodes as the single byte 00.
        std::vector<uint8_t> in, want, got;
        bool wantOk = true;
        for (uint32_t low = 0; low < 256; ++low) {
            const uint32_t unit = high << 8 | low;
            putLe16(in, unit);
            putLe16(in, 0);
            const int64_t code = expectedEncode(ref, unit);
            if (code < 0) wantOk = false;
            appendCode(want, code);
            want.push_back(0);
        }
        const bool gotOk = convert(kUtf16Le, ref.codePage, in, got);
        if (got == want && gotOk == wantOk) continue;
        int reported = 0;
        for (uint32_t low = 0; low < 256 && reported < 5; ++low) {
            const uint32_t unit = high << 8 | low;
            std::vector<uint8_t> one, w;
            putLe16(one, unit);
            const bool ok = convert(kUtf16Le, ref.codePage, one, got);
            const int64_t code = expectedEncode(ref, unit);
            appendCode(w, code);
            if (unit == 0) w = {0};
            if (got != w || ok != (code >= 0)) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", unit);
                ADD_FAILURE() << "code page " << ref.codePage << " " << name << ": expected " << hexOf(w)
                              << (code >= 0 ? "" : " (false)") << ", got " << hexOf(got) << (ok ? "" : " (false)");
                ++reported;
            }
        }
        if (reported == 0) ADD_FAILURE() << "code page " << ref.codePage << ": units from U+" << high << "00 differ";
    }
}

// GB18030's four-byte BMP codes: each decodes to the unit of its linear index (units with a
// four-byte code encode to it in EncodesEveryUnit).
TEST_P(CodePageVerify, DecodesEveryFourByteCode) {
    const Reference& ref = references().at(GetParam());
    if (ref.fourByte.empty()) GTEST_SKIP() << "no four-byte codes";
    std::vector<uint8_t> in, want, got;
    for (uint32_t linear = 0; linear < ref.fourByte.size(); ++linear) {
        appendCode(in, fourByteCode(linear));
        putLe16(want, ref.fourByte[linear]);
    }
    ASSERT_TRUE(convert(ref.codePage, kUtf16Le, in, got));
    ASSERT_EQ(got.size(), want.size());
    for (uint32_t linear = 0; linear < ref.fourByte.size(); ++linear) {
        const uint32_t u = got[2 * linear] | got[2 * linear + 1] << 8;
        ASSERT_EQ(u, ref.fourByte[linear]) << "four-byte code " << std::hex << fourByteCode(linear);
    }
}

std::vector<int> supportedCodePages() {
    uint32_t n = 0;
    const int* cps = CodePageTables::supportedCodePages(n);
    return std::vector<int>(cps, cps + n);
}

INSTANTIATE_TEST_SUITE_P(AllCodePages, CodePageVerify, ::testing::ValuesIn(supportedCodePages()),
                         [](const ::testing::TestParamInfo<int>& info) { return "cp" + std::to_string(info.param); });

TEST(CodePageVerifyList, ReferenceCoversExactlyTheSupportedCodePages) {
    std::vector<int> fromRef;
    for (const auto& [cp, ref] : references()) fromRef.push_back(cp);
    EXPECT_EQ(fromRef, supportedCodePages());
}

}  // namespace
}  // namespace quidlex
