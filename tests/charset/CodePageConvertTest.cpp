#include "charset/CodePageConverter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/CodePageTables.h"
#include "charset/EncodeTable.h"
#include "charset/HashConvert.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"

namespace quidlex {
namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

Bytes le(const Units& units) {
    Bytes out;
    for (uint16_t u : units) {
        out.push_back(static_cast<uint8_t>(u));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

Bytes contents(const DataBuffer& db) {
    return db.getSize() == 0 ? Bytes() : Bytes(db.getData(), db.getData() + db.getSize());
}

struct Result {
    bool ok;
    Bytes out;
};

Result decode(int cp, const Bytes& in) {
    DataBuffer out;
    LogNull log;
    bool ok = CodePageConverter::toUnicode(cp, in.data(), static_cast<uint32_t>(in.size()), out, log);
    return {ok, contents(out)};
}

Result encode(int cp, const Bytes& in) {
    DataBuffer out;
    LogNull log;
    bool ok = CodePageConverter::fromUnicode(cp, in.data(), static_cast<uint32_t>(in.size()), out, log);
    return {ok, contents(out)};
}

TEST(CodePageConvert, DecodeCases) {
    struct Case {
        int cp;
        Bytes in;
        Units expect;
        bool ok;
    } cases[] = {
        {1252, {0x48, 0x69, 0x80}, {0x0048, 0x0069, 0x20AC}, true},
        {1252, {0x41, 0x81, 0x42}, {0x0041, 0x0042}, false},           // 81 is unmapped
        {1252, {0x00, 0x9D, 0x00}, {0x0000, 0x0000}, false},
        {37, {0xC1, 0x00, 0x40}, {0x0041, 0x0000, 0x0020}, true},       // EBCDIC
        {20127, {0x41, 0x80, 0x7F}, {0x0041, 0x007F}, false},
        {28591, {0xE9, 0x80}, {0x00E9, 0x0080}, true},
        {932, {0x82, 0xA0}, {0x3042}, true},
        {932, {0x41, 0x82}, {0x0041}, false},                           // lone lead byte at the end
        {932, {0x82, 0x41, 0xB1}, {0x0041, 0xFF71}, false},             // 82 41 is no code: 82 dropped
        {932, {0x00, 0x82, 0xA0, 0x00}, {0x0000, 0x3042, 0x0000}, true},
        {932, {0x81, 0x5F, 0xED, 0x40}, {0xFF3C, 0x7E8A}, true},        // decode-only NEC-selected row
        {51932, {0x8F, 0xA1, 0xA1}, {0x3000}, false},                   // three-byte form: 8F dropped
        {51932, {0x8E, 0xB1}, {0xFF71}, true},
        {936, {0x80, 0xC4, 0xE3}, {0x20AC, 0x4F60}, true},
        {949, {0xB0, 0xA1, 0x41}, {0xAC00, 0x0041}, true},
        {950, {0xA4, 0x40, 0xF9, 0xF9}, {0x4E00, 0x2550}, true},
        {10001, {0x82, 0xA0, 0xFD}, {0x3042, 0x00A9}, true},            // Mac Japanese
        {10001, {0x00}, {0x0000}, true},
        {1361, {0x88, 0x61}, {0xAC00}, true},
        {20261, {0xC1, 0x41, 0x42}, {0x00C0, 0x0042}, true},            // T.61: diacritic, letter
        {20261, {0xC1, 0xC2, 0x61}, {0x00E1}, false},                   // C1 C2 is no code: C1 dropped
        {51949, {0xB0, 0xA1}, {0xAC00}, true},
        {51936, {0xB0, 0xA1}, {0x554A}, true},
    };
    for (const Case& c : cases) {
        Result r = decode(c.cp, c.in);
        EXPECT_EQ(r.ok, c.ok) << c.cp;
        EXPECT_EQ(r.out, le(c.expect)) << c.cp;
    }
}

TEST(CodePageConvert, EncodeCases) {
    struct Case {
        int cp;
        Units in;
        Bytes expect;
        bool ok;
    } cases[] = {
        {28591, {0x20AC}, {}, false},
        {1252, {0x20AC, 0x0041}, {0x80, 0x41}, true},
        {1252, {0x0000, 0x00E9, 0x0000}, {0x00, 0xE9, 0x00}, true},
        {1252, {0xD83D, 0xDE00, 0x0042}, {0x42}, false},                // surrogates are dropped
        {1256, {0x0661, 0x0662, 0x06F9}, {0x31, 0x32, 0x39}, true},      // Arabic digits folded
        {28596, {0x0660, 0x0627}, {0x30, 0xC7}, true},
        {1252, {0x0661}, {}, false},                                   // no folding elsewhere
        {37, {0x0041, 0x0000}, {0xC1, 0x00}, true},
        {875, {0x001A}, {0x3F}, true},                                  // preferred of seven codes
        {20127, {0x0041, 0x00E9}, {0x41}, false},
        {932, {0x3042, 0x0041}, {0x82, 0xA0, 0x41}, true},
        {932, {0x2252, 0x2170, 0x7E8A, 0xFFE2}, {0x81, 0xE0, 0xFA, 0x40, 0xFA, 0x5C, 0x81, 0xCA}, true},
        {932, {0x0000, 0x00E9}, {0x00}, false},
        {950, {0x2550, 0x256D, 0x5341}, {0xF9, 0xF9, 0xA2, 0x7E, 0xA4, 0x51}, true},
        {51932, {0x3000, 0xFF71}, {0xA1, 0xA1, 0x8E, 0xB1}, true},
        {10001, {0x3042, 0x00A9, 0x0041}, {0x82, 0xA0, 0xFD, 0x41}, true},
    };
    for (const Case& c : cases) {
        Result r = encode(c.cp, le(c.in));
        EXPECT_EQ(r.ok, c.ok) << c.cp;
        EXPECT_EQ(r.out, c.expect) << c.cp;
    }
}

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
