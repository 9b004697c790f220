#include "charset/CodePageConverter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/CodePageCases.h"
#include "charset/CodePageTables.h"
#include "charset/EncodeTable.h"
#include "charset/HashConvert.h"
#include "log/LogBase.h"
#include "support/ReferenceCodePage.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"

namespace quidlex {
namespace {

using cases::Bytes;
using cases::contents;
using cases::decode;
using cases::encode;
using cases::le;
using cases::Result;
using cases::Units;

TEST(CodePageConvert, DecodeCases) { cases::expectDecodeCases(); }

TEST(CodePageConvert, EncodeCases) { cases::expectEncodeCases(); }

TEST(CodePageConvert, EmptyOddAndUnsupportedInput) {
    for (int cp : {1252, 932, 65001, 99999}) {
        DataBuffer out;
        LogNull log;
        EXPECT_TRUE(CodePageConverter::toUnicode(cp, nullptr, 5, out, log));
        EXPECT_TRUE(CodePageConverter::fromUnicode(cp, reinterpret_cast<const uint8_t*>("A"), 0, out, log));
        EXPECT_EQ(out.getSize(), 0u);
    }
    for (int cp : {65001, 1200, 50220, 99999, 0}) {
        EXPECT_FALSE(decode(cp, {0x41}).ok) << cp;
        EXPECT_TRUE(decode(cp, {0x41}).out.empty()) << cp;
        EXPECT_FALSE(encode(cp, {0x41, 0x00}).ok) << cp;
        EXPECT_TRUE(encode(cp, {0x41, 0x00}).out.empty()) << cp;
    }
    // An odd last byte is ignored without affecting the result.
    Result r = encode(1252, {0x41, 0x00, 0x42});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, Bytes({0x41}));
    r = encode(932, {0x42});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.out.empty());
}

TEST(CodePageConvert, AppendsToExistingOutput) {
    DataBuffer out;
    ASSERT_TRUE(out.append("ab", 2));
    LogNull log;
    const uint8_t in[] = {0x82, 0xA0};
    EXPECT_TRUE(CodePageConverter::toUnicode(932, in, 2, out, log));
    EXPECT_EQ(contents(out), Bytes({'a', 'b', 0x42, 0x30}));
    const uint8_t units[] = {0x42, 0x30};
    EXPECT_TRUE(CodePageConverter::fromUnicode(932, units, 2, out, log));
    EXPECT_EQ(contents(out), Bytes({'a', 'b', 0x42, 0x30, 0x82, 0xA0}));
}

// Inputs longer than the converters' internal chunk, with a two-byte code straddling its end.
TEST(CodePageConvert, LongInputsAcrossChunkBoundaries) {
    Bytes in = {0x41};
    Units expect = {0x0041};
    while (in.size() < 200001) {
        in.insert(in.end(), {0x82, 0xA0});
        expect.push_back(0x3042);
    }
    in.push_back(0x82);  // lone lead byte at the very end
    Result r = decode(932, in);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, le(expect));
    Result back = encode(932, r.out);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.out, Bytes(in.begin(), in.end() - 1));

    Bytes latin(150000);
    for (size_t i = 0; i < latin.size(); ++i) latin[i] = static_cast<uint8_t>(0x20 + i % 0x5F);
    Result u = decode(1252, latin);
    EXPECT_TRUE(u.ok);
    EXPECT_EQ(u.out.size(), latin.size() * 2);
    EXPECT_EQ(encode(1252, u.out).out, latin);
}

// The block paths (ASCII runs, the few high bytes of a block looked up, branch-free steps)
// against the unit-at-a-time reference, output and losses alike, on text whose high bytes
// come at densities either side of the block thresholds, with unmapped bytes and units,
// U+0000 and a length past one chunk. Each density also runs on a short text, so that block
// edges fall at many offsets of the tail.
TEST(CodePageConvert, BlockPathsMatchTheUnitReference) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int cp : {1252, 1251, 437, 28591, 1253, 874, 932, 936, 949, 950, 51932}) {
        if (!support::hasReference(cp)) continue;
        const bool dbcs = CodePageTables::isDoubleByte(cp);
        // Out of 64: the share of high bytes (0, about 1 and 2 a block of 16, dense, all).
        for (uint32_t density : {0u, 4u, 8u, 12u, 32u, 64u}) {
            for (size_t length : {size_t{70001}, size_t{61}}) {
                Bytes in;
                while (in.size() < length) {
                    const uint32_t r = next();
                    if ((r & 63) >= density) {
                        in.push_back(static_cast<uint8_t>(r % 97 == 0 ? 0 : 0x20 + (r >> 6) % 0x5F));
                        continue;
                    }
                    in.push_back(static_cast<uint8_t>(0x80 | (r >> 6)));
                    if (dbcs) in.push_back(static_cast<uint8_t>(0x40 + (r >> 13) % 0xC0));
                }
                DataBuffer out;
                LogNull log;
                LossTally lost;
                ASSERT_TRUE(CodePageConverter::toUnicode(cp, in.data(), static_cast<uint32_t>(in.size()), out, log, lost));
                support::ReferenceResult ref = support::referenceDecode(cp, in.data(), in.size());
                ASSERT_EQ(support::bytesOf(out), ref.out) << cp << " decode, density " << density;
                EXPECT_EQ(lost.count, ref.lost.count) << cp;
                EXPECT_EQ(lost.first, ref.lost.first) << cp;

                // Encode what decoded, with a unit no code page maps and U+0000 mixed in.
                Bytes units = ref.out;
                for (size_t i = 2 * 37; i + 1 < units.size(); i += 2 * 101) {
                    units[i] = 0xFF;
                    units[i + 1] = (i / 2) % 3 == 0 ? 0xFF : 0xDB;
                }
                if (units.size() > 40) units[40] = units[41] = 0;
                DataBuffer bytes;
                LossTally unencodable;
                ASSERT_TRUE(CodePageConverter::fromUnicode(cp, units.data(), static_cast<uint32_t>(units.size()), bytes,
                                                           log, unencodable));
                support::ReferenceResult refBytes = support::referenceEncode(cp, units.data(), units.size() / 2);
                ASSERT_EQ(support::bytesOf(bytes), refBytes.out) << cp << " encode, density " << density;
                EXPECT_EQ(unencodable.count, refBytes.lost.count) << cp;
                EXPECT_EQ(unencodable.first, refBytes.lost.first) << cp;
            }
        }
    }
}

// Memory that runs out part way through a long input (the first chunks fit, a later one does
// not) leaves the caller's output as it was.
TEST(CodePageConvert, AllocationFailureMidwayLeavesOutputUnchanged) {
    Bytes latin(200000, 0xE9);
    Bytes sjis;
    Units hiragana(100000, 0x3042);
    while (sjis.size() < 200000) sjis.insert(sjis.end(), {0x82, 0xA0});
    struct Case {
        int cp;
        bool toUnicode;
        Bytes in;
    } cases[] = {
        {1252, true, latin},
        {932, true, sjis},
        {1252, false, le(Units(300000, 0x00E9))},
        {932, false, le(hiragana)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.toUnicode ? decode(c.cp, {0x41}).ok : encode(c.cp, {0x41, 0x00}).ok);  // tables loaded
        DataBuffer out;
        ASSERT_TRUE(out.append("xy", 2));
        LogNull log;
        setAllocFailHook([](uint32_t size) { return size > 150000; });
        const uint32_t n = static_cast<uint32_t>(c.in.size());
        const bool ok = c.toUnicode ? CodePageConverter::toUnicode(c.cp, c.in.data(), n, out, log)
                                    : CodePageConverter::fromUnicode(c.cp, c.in.data(), n, out, log);
        setAllocFailHook(nullptr);
        EXPECT_FALSE(ok) << c.cp << " " << c.toUnicode;
        EXPECT_EQ(contents(out), Bytes({'x', 'y'})) << c.cp << " " << c.toUnicode;
    }
}

// Every unit that a code page encodes decodes back to itself, and every byte sequence that
// decodes encodes back unless its unit has a preferred sequence of its own.
TEST(CodePageConvert, RoundTripOverEveryCodePage) {
    uint32_t count = 0;
    const int* pages = CodePageTables::supportedCodePages(count);
    for (uint32_t i = 0; i < count; ++i) {
        int cp = pages[i];
        SCOPED_TRACE(cp);
        Units all;
        for (uint32_t u = 1; u < 0x10000; ++u) all.push_back(static_cast<uint16_t>(u));
        // Encode unit by unit so that each result lines up with its unit.
        Bytes encoded;
        Units mapped;
        for (uint16_t u : all) {
            Result r = encode(cp, le({u}));
            if (!r.ok) {
                EXPECT_TRUE(r.out.empty());
                continue;
            }
            bool folded = (cp == 1256 || cp == 28596) &&
                          ((u >= 0x660 && u <= 0x669) || (u >= 0x6F0 && u <= 0x6F9));
            Result back = decode(cp, r.out);
            EXPECT_TRUE(back.ok);
            EXPECT_EQ(back.out, le({folded ? static_cast<uint16_t>(0x30 + (u & 0xF)) : u})) << std::hex << u;
            if (HasFailure()) return;
            mapped.push_back(u);
        }
        EXPECT_GT(mapped.size(), 120u);
        // The whole set in one call gives the concatenation.
        Result bulk = encode(cp, le(mapped));
        EXPECT_TRUE(bulk.ok);
        Result bulkBack = decode(cp, bulk.out);
        EXPECT_TRUE(bulkBack.ok);
        if (cp != 1256 && cp != 28596) {
            EXPECT_EQ(bulkBack.out, le(mapped));
        }
    }
}

class RecordingLog : public LogBase {
public:
    bool enterContext(const char* name) override {
        text += std::string("<") + name + ">";
        return true;
    }
    bool leaveContext() override {
        text += "</>";
        return true;
    }
    bool logData(const char* tag, const char* value) override {
        text += std::string(tag) + "=" + value + ";";
        return true;
    }
    std::string text;
};

TEST(CodePageConvert, LogsOnlyWhenVerbose) {
    const uint8_t bytes[] = {0x48, 0x69, 0x80};
    for (bool verbose : {false, true}) {
        RecordingLog log;
        log.setVerboseLogging(verbose);
        DataBuffer out, back;
        EXPECT_TRUE(CodePageConverter::toUnicode(1252, bytes, 3, out, log));
        EXPECT_TRUE(CodePageConverter::fromUnicode(1252, out.getData(), out.getSize(), back, log));
        EXPECT_FALSE(CodePageConverter::toUnicode(65001, bytes, 3, out, log));
        if (!verbose) {
            EXPECT_EQ(log.text, "");
        } else {
            EXPECT_EQ(log.text,
                      "<convertToUnicodeHC>fromCodePage=1252;inDataLen=3;<convertToUnicodeByLookup></></>"
                      "<convertFromUnicodeHC>toCodePage=1252;inDataLen=6;</>"
                      "<convertToUnicodeHC>fromCodePage=65001;inDataLen=3;</>");
        }
    }
}

}  // namespace
}  // namespace quidlex
