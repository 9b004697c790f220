// HZ (52936) through the conversion engine, against the examples of RFC 1843 and the rules
// written in the README: "~{" … "~}" runs of GB 2312, "~~", "~" line feed, and malformed input.
#include <gtest/gtest.h>

#include <string>

#include "charset/CharsetNames.h"
#include "charset/EncodingConvert.h"
#include "charset/HzGb2312.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "support/EngineConvert.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

namespace quidlex {
namespace {

using support::Bytes;
constexpr int kHz = 52936;
constexpr int kUtf8 = 65001;

bool convert(int from, int to, const std::string& in, std::string& out) {
    Bytes got;
    const bool ok = support::engineConvert(from, to, reinterpret_cast<const uint8_t*>(in.data()), in.size(), got);
    out.assign(got.begin(), got.end());
    return ok;
}

TEST(HzGb2312, DecodesTheRfcExamples) {
    struct Case {
        const char* hz;
        const char* utf8;
    };
    const Case cases[] = {
        // RFC 1843's sample line.
        {"This sentence is in ASCII.\nThe next sentence is in GB.~{<:Ky2;S{#,NpJ)l6HK!#~}Bye.",
         "This sentence is in ASCII.\nThe next sentence is in GB.\xE5\xB7\xB1\xE6\x89\x80\xE4\xB8\x8D\xE6\xAC\xB2"
         "\xEF\xBC\x8C\xE5\x8B\xBF\xE6\x96\xBD\xE6\x96\xBC\xE4\xBA\xBA\xE3\x80\x82" "Bye."},
        // "~~" is a tilde; "~" line feed continues the line.
        {"a~~b", "a~b"},
        {"one~\ntwo", "onetwo"},
        {"~{VP~}~{~}x", "\xE4\xB8\xAD" "x"},  // an empty run
        // A line break ends a GB run that was not closed.
        {"~{VP\nab", "\xE4\xB8\xAD\nab"},
    };
    for (const Case& c : cases) {
        std::string got;
        EXPECT_TRUE(convert(kHz, kUtf8, c.hz, got)) << c.hz;
        EXPECT_EQ(got, c.utf8) << c.hz;
    }
}

TEST(HzGb2312, EncodesWithShiftsAndDoubledTildes) {
    struct Case {
        const char* utf8;
        const char* hz;
    };
    const Case cases[] = {
        {"\xE5\xB7\xB1\xE6\x89\x80\xE4\xB8\x8D\xE6\xAC\xB2", "~{<:Ky2;S{~}"},  // closed at the end
        {"\xE4\xB8\xAD" "a~b\n\xE4\xB8\xAD", "~{VP~}a~~b\n~{VP~}"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        std::string got, back;
        EXPECT_TRUE(convert(kUtf8, kHz, c.utf8, got)) << c.hz;
        EXPECT_EQ(got, c.hz);
        EXPECT_TRUE(convert(kHz, kUtf8, got, back)) << c.hz;
        EXPECT_EQ(back, c.utf8);
    }
    // Characters outside GB 2312 are dropped.
    std::string got;
    EXPECT_FALSE(convert(kUtf8, kHz, "a\xE2\x82\xAC" "b", got));  // €
    EXPECT_EQ(got, "ab");
}

// Malformed HZ: what is kept, with a false result from the transcoder.
TEST(HzGb2312, MalformedInputIsDroppedAndReported) {
    struct Case {
        std::string hz;
        std::string gb;  // the 20936 bytes that come out
    };
    const Case cases[] = {
        {"a~xb", "axb"},                // "~" that starts nothing
        {"a~", "a"},                    // "~" at the end
        {"a\x80" "b", "ab"},            // eight-bit byte
        {"~{VPV", "\xD6\xD0"},          // a GB byte without its partner
        {"~{V\n", "\n"},                // ... before a line break
        {"~}a", "}a"},                  // "~}" outside a GB run
        {"~{~\n~}", "\n}"},             // "~" line feed inside a run: "~" dropped, the line break ends it
    };
    for (const Case& c : cases) {
        DataBuffer out;
        EXPECT_FALSE(HzGb2312().decodeHz(reinterpret_cast<const uint8_t*>(c.hz.data()),
                                         static_cast<uint32_t>(c.hz.size()), out))
            << c.hz;
        EXPECT_EQ(support::textOf(out), c.gb) << c.hz;
    }
    // A 20936 byte from 80 up that is no GB 2312 pair has no HZ form.
    const uint8_t gb[] = {0x41, 0x80, 0xD6, 0xD0, 0xD6};
    DataBuffer out;
    EXPECT_FALSE(HzGb2312().encodeHz(gb, sizeof gb, out));
    EXPECT_EQ(support::textOf(out), "A~{VP~}");
}

TEST(HzGb2312, NameResolvesAndConverts) {
    StringBuffer name("HZ-GB-2312");
    EXPECT_EQ(CharsetNames::charsetToCodePage(name), kHz);
    EXPECT_TRUE(EncodingConvert::hasConverter(kHz));
}

}  // namespace
}  // namespace quidlex
