#include "charset/UnicodeKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "charset/ConversionLosses.h"
#include "support/Bytes.h"
#include "text/ByteOrder.h"
#include "text/DataBuffer.h"

using namespace quidlex;

namespace {

using support::Bytes;
using support::bytesOf;

struct Run {
    bool ran;
    Bytes out;
    uint32_t lost;
    int64_t first;
};

// Long enough for several steps of the fast forms (8 KiB of UTF-8, 4096 values).
constexpr size_t kLong = 30000;

// Real-looking text: Latin, Cyrillic and CJK words, digits and a character above U+FFFF.
std::string cleanUtf8(size_t bytes) {
    const std::string pieces[] = {"Le fichier n'existe pas. ", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 ",
                                  "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7 ", "42, ",
                                  "\xC3\xA9t\xC3\xA9 ", "\xF0\x9F\x98\x80 ", "\xE6\x96\x87\xE5\xAD\x97\xE5\x88\x97"};
    std::string s;
    for (size_t i = 0; s.size() < bytes; ++i) s += pieces[(i * 7 + i / 5) % std::size(pieces)];
    return s;
}

// The places where a fault goes: the start, around each step boundary, the end.
std::vector<size_t> faultPlaces(size_t size, size_t step) {
    std::vector<size_t> at = {0, size - 1};
    for (size_t b = step; b + 2 < size; b += step)
        for (size_t d : {b - 2, b - 1, b, b + 1}) at.push_back(d);
    return at;
}

template <std::endian Order>
Run utf8To32(bool fast, const std::string& s) {
    DataBuffer out;
    LossTally lost;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<uint32_t>(s.size());
    const bool ran = fast ? unicode::utf8ToUtf32<Order>(p, n, out, lost) : unicode::utf8ToUtf32Scalar<Order>(p, n, out, lost);
    return {ran, bytesOf(out), lost.count, lost.first};
}

template <std::endian Order>
Run utf32To8(bool fast, const Bytes& b) {
    DataBuffer out;
    LossTally lost;
    const auto n = static_cast<uint32_t>(b.size() / 4);
    const bool ran = fast ? unicode::utf32ToUtf8<Order>(b.data(), n, out, lost)
                          : unicode::utf32ToUtf8Scalar<Order>(b.data(), n, out, lost);
    return {ran, bytesOf(out), lost.count, lost.first};
}

template <std::endian Order>
Run utf16To32(bool fast, const Bytes& b) {
    DataBuffer out;
    const auto n = static_cast<uint32_t>(b.size() / 2);
    const bool ran = fast ? unicode::utf16leToUtf32<Order>(b.data(), n, out)
                          : unicode::utf16leToUtf32Scalar<Order>(b.data(), n, out);
    return {ran, bytesOf(out), 0, -1};
}

void expectSame(const Run& fast, const Run& plain) {
    EXPECT_EQ(fast.ran, plain.ran);
    EXPECT_EQ(fast.lost, plain.lost);
    EXPECT_EQ(fast.first, plain.first);
    EXPECT_TRUE(fast.out == plain.out) << "outputs differ (" << fast.out.size() << " and " << plain.out.size()
                                       << " bytes)";
}

Bytes valuesOf(const std::vector<uint32_t>& values, bool big) {
    Bytes b(values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        if (big) store32<std::endian::big>(b.data() + 4 * i, values[i]);
        else store32<std::endian::little>(b.data() + 4 * i, values[i]);
    }
    return b;
}

// The code points of clean UTF-8 text.
std::vector<uint32_t> codePointsOf(const std::string& s) {
    DataBuffer out;
    LossTally lost;
    EXPECT_TRUE(unicode::utf8ToUtf32Scalar<std::endian::little>(reinterpret_cast<const uint8_t*>(s.data()),
                                                                static_cast<uint32_t>(s.size()), out, lost));
    std::vector<uint32_t> v(out.getSize() / 4);
    for (size_t i = 0; i < v.size(); ++i) v[i] = loadLe32(out.getData() + 4 * i);
    return v;
}

}  // namespace

// Every UTF-8 fault the steps must hand to the plain loop, at the start, the end and on each
// side of every step boundary, in both byte orders.
TEST(UnicodeKernelsTest, Utf8ToUtf32StepsMatchThePlainLoop) {
    const std::string faults[] = {"",         "\xFF",         "\x80",           "\xC0\x80",     "\xE6\x97",
                                  "\xF0\x9F", "\xED\xA0\xBD", "\xED\xA0\xBD\xED\xB8\x80", std::string(1, '\0'),
                                  "\xF4\x90\x80\x80"};
    const std::string clean = cleanUtf8(kLong);
    for (const std::string& fault : faults) {
        for (size_t at : faultPlaces(clean.size(), 8192)) {
            SCOPED_TRACE("fault of " + std::to_string(fault.size()) + " bytes at " + std::to_string(at));
            const std::string s = clean.substr(0, at) + fault + clean.substr(at);
            expectSame(utf8To32<std::endian::little>(true, s), utf8To32<std::endian::little>(false, s));
            expectSame(utf8To32<std::endian::big>(true, s), utf8To32<std::endian::big>(false, s));
        }
    }
    // A text without ASCII after its first byte is one step, and still the same.
    std::string cjk;
    while (cjk.size() < kLong) cjk += "\xE6\x97\xA5\xE6\x9C\xAC";
    expectSame(utf8To32<std::endian::little>(true, "a" + cjk), utf8To32<std::endian::little>(false, "a" + cjk));
}

// Decoding into a buffer of the promised room (two bytes a byte plus 64, so that the
// sanitizers see a write past it) gives the units and drops of utf8ToUtf16, faults and texts
// of trail bytes or four-byte sequences alone included.
TEST(UnicodeKernelsTest, Utf8DecodedIntoRoomMatchesTheSizedDecode) {
    const std::string clean = cleanUtf8(3000);
    std::vector<std::string> texts = {"", std::string(40, '\x80'), "\xF0\x9F\x98\x80", clean};
    for (const char* fault : {"\xFF", "\xC0\x80", "\xE6\x97", "\xED\xA0\xBD", "\xF4\x90\x80\x80"})
        for (size_t at : {size_t{0}, size_t{31}, size_t{64}, clean.size() - 1}) texts.push_back(clean.substr(0, at) + fault + clean.substr(at));
    std::string emoji;
    while (emoji.size() < 400) emoji += "\xF0\x9F\x98\x80";
    texts.push_back(emoji);
    for (const std::string& s : texts) {
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        const auto n = static_cast<uint32_t>(s.size());
        DataBuffer sized;
        LossTally lostSized;
        ASSERT_TRUE(unicode::utf8ToUtf16<std::endian::little>(p, n, sized, lostSized));
        std::vector<uint8_t> room(2 * s.size() + 64);
        LossTally lost;
        uint8_t* const end = unicode::utf8ToUtf16leInto(p, n, room.data(), lost);
        expectSame({true, Bytes(room.data(), end), lost.count, lost.first}, {true, bytesOf(sized), lostSized.count, lostSized.first});
    }
}

// Values the narrowing must not take (0, surrogates, from 0x110000 up) among text values.
TEST(UnicodeKernelsTest, Utf32ToUtf8StepsMatchThePlainLoop) {
    const std::vector<uint32_t> clean = codePointsOf(cleanUtf8(kLong * 2));
    for (const uint32_t odd : {0u, 0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
        for (size_t at : faultPlaces(clean.size(), 4096)) {
            SCOPED_TRACE("value " + std::to_string(odd) + " at " + std::to_string(at));
            std::vector<uint32_t> v = clean;
            v[at] = odd;
            for (bool big : {false, true}) {
                const Bytes b = valuesOf(v, big);
                if (big) expectSame(utf32To8<std::endian::big>(true, b), utf32To8<std::endian::big>(false, b));
                else expectSame(utf32To8<std::endian::little>(true, b), utf32To8<std::endian::little>(false, b));
            }
        }
    }
}

// Surrogates, paired, lone and split across the 8-unit blocks, at every offset of a block.
TEST(UnicodeKernelsTest, Utf16ToUtf32WideningMatchesThePlainLoop) {
    const std::vector<std::vector<uint16_t>> faults = {
        {0xD83D, 0xDE00}, {0xD83D}, {0xDE00}, {0xDE00, 0xD83D}, {0xD83D, 0xD83D, 0xDE00}, {0x0000}, {0xFFFF}};
    for (const auto& fault : faults) {
        for (size_t at = 0; at < 40; ++at) {
            std::vector<uint16_t> units;
            for (size_t i = 0; i < at; ++i) units.push_back(static_cast<uint16_t>(i % 3 == 0 ? 0x0430 + i : 'a' + i % 26));
            units.insert(units.end(), fault.begin(), fault.end());
            for (size_t i = 0; i < 20; ++i) units.push_back(static_cast<uint16_t>(0x65E5 + i));
            const Bytes b = support::le16(units);
            SCOPED_TRACE("fault at " + std::to_string(at));
            expectSame(utf16To32<std::endian::little>(true, b), utf16To32<std::endian::little>(false, b));
            expectSame(utf16To32<std::endian::big>(true, b), utf16To32<std::endian::big>(false, b));
        }
    }
}

// UTF-32 narrowed in one pass gives the units of the UTF-8 route for characters (0 included),
// and declines anything else with nothing appended.
TEST(UnicodeKernelsTest, Utf32NarrowingMatchesTheUtf8Route) {
    std::vector<uint32_t> values = codePointsOf(cleanUtf8(5000));
    values.insert(values.begin() + 17, 0u);
    values.push_back(0x10FFFF);
    for (bool big : {false, true}) {
        const Bytes b = valuesOf(values, big);
        const auto n = static_cast<uint32_t>(values.size());
        DataBuffer utf8, viaUtf8, direct;
        LossTally lost;
        ASSERT_TRUE(big ? unicode::utf32ToUtf8Scalar<std::endian::big>(b.data(), n, utf8, lost)
                        : unicode::utf32ToUtf8Scalar<std::endian::little>(b.data(), n, utf8, lost));
        ASSERT_TRUE(unicode::utf8ToUtf16<std::endian::little>(utf8.getData(), utf8.getSize(), viaUtf8, lost));
        EXPECT_EQ(big ? unicode::utf32ToUtf16le<std::endian::big>(b.data(), n, direct)
                      : unicode::utf32ToUtf16le<std::endian::little>(b.data(), n, direct),
                  unicode::Utf32Narrowed::done);
        EXPECT_TRUE(bytesOf(direct) == bytesOf(viaUtf8));
        EXPECT_EQ(lost.count, 0u);
    }
    for (const uint32_t odd : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        for (size_t at : {size_t{0}, size_t{7}, size_t{8}, values.size() - 1}) {
            std::vector<uint32_t> v = values;
            v[at] = odd;
            const Bytes b = valuesOf(v, false);
            DataBuffer out;
            ASSERT_TRUE(out.append("xy", 2));
            EXPECT_EQ(unicode::utf32ToUtf16le<std::endian::little>(b.data(), static_cast<uint32_t>(v.size()), out),
                      unicode::Utf32Narrowed::notPlain);
            EXPECT_EQ(bytesOf(out), support::ascii("xy"));
        }
    }
}

// Outputs of 8 MiB and more are stored past the caches where the output is on a 16-byte
// boundary: after 0 to 12 bytes already held, the values are those of the plain loops.
TEST(UnicodeKernelsTest, LargeOutputsMatchThePlainLoops) {
    std::vector<uint16_t> units;
    for (size_t i = 0; units.size() < (2u << 20) + 1000; ++i) {
        units.push_back(static_cast<uint16_t>(i % 97 == 0 ? 0xD83D : 'a' + i % 26));
        if (i % 97 == 0) units.push_back(0xDE00);
    }
    const Bytes wide = support::le16(units);
    const std::string utf8 = cleanUtf8((2u << 20) + 1000);
    for (uint32_t held : {0u, 4u, 8u, 12u, 2u}) {
        SCOPED_TRACE("after " + std::to_string(held) + " bytes");
        const Bytes prefix(held, 0x5A);
        DataBuffer fast, plain;
        ASSERT_TRUE(fast.append(prefix.data(), held) && plain.append(prefix.data(), held));
        ASSERT_TRUE(unicode::utf16leToUtf32<std::endian::little>(wide.data(), static_cast<uint32_t>(units.size()), fast));
        ASSERT_TRUE(unicode::utf16leToUtf32Scalar<std::endian::little>(wide.data(), static_cast<uint32_t>(units.size()), plain));
        EXPECT_TRUE(bytesOf(fast) == bytesOf(plain));
        DataBuffer fast8, plain8;
        LossTally a, b;
        ASSERT_TRUE(fast8.append(prefix.data(), held) && plain8.append(prefix.data(), held));
        const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
        ASSERT_TRUE(unicode::utf8ToUtf32<std::endian::big>(p, static_cast<uint32_t>(utf8.size()), fast8, a));
        ASSERT_TRUE(unicode::utf8ToUtf32Scalar<std::endian::big>(p, static_cast<uint32_t>(utf8.size()), plain8, b));
        EXPECT_TRUE(bytesOf(fast8) == bytesOf(plain8));
    }
}
