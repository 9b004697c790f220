// The buffers' hex codecs: DataBuffer::encodeHexTo and StringBuffer::decodeHexTo.
#include <gtest/gtest.h>

#include <string>

#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

std::string toHex(const std::string& bytes) {
    DataBuffer db;
    EXPECT_TRUE(db.append(bytes.data(), static_cast<uint32_t>(bytes.size())));
    StringBuffer sb;
    EXPECT_TRUE(db.encodeHexTo(sb));
    return std::string(sb.getString(), sb.getSize());
}

std::string fromHex(const std::string& text) {
    StringBuffer sb;
    // appendBytes drops trailing NULs; appendChar keeps every byte.
    for (char c : text) EXPECT_TRUE(sb.appendChar(static_cast<uint8_t>(c)));
    DataBuffer db;
    EXPECT_TRUE(sb.decodeHexTo(db));
    return db.getSize() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(db.getData()), db.getSize());
}

}  // namespace

TEST(HexCodec, Rfc4648Base16Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "66"},         {"fo", "666F"},         {"foo", "666F6F"},
        {"foob", "666F6F62"}, {"fooba", "666F6F6261"}, {"foobar", "666F6F626172"},
    };
    for (const auto& [plain, hex] : cases) {
        EXPECT_EQ(toHex(plain), hex) << plain;
        EXPECT_EQ(fromHex(hex), plain) << hex;
    }
}

TEST(HexCodec, EncodeIsUpperCaseAndAppends) {
    EXPECT_EQ(toHex(std::string("\x00\xAB", 2)), "00AB");
    DataBuffer db;
    ASSERT_TRUE(db.append("\xFE\x01", 2));
    StringBuffer sb("x=");
    EXPECT_TRUE(db.encodeHexTo(sb));
    EXPECT_STREQ(sb.getString(), "x=FE01");
    DataBuffer empty;
    EXPECT_TRUE(empty.encodeHexTo(sb));
    EXPECT_STREQ(sb.getString(), "x=FE01");
}

TEST(HexCodec, DecoderRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "\x0A\xBC"},                    // an odd count: the first digit stands alone
        {"4A4b", "\x4A\x4B"},                   // either case
        {"f", "\x0F"},
        {"G0", std::string(1, '\0')},           // 'G' is 71 - 55 = 16: 16 * 16 wraps to 0
        {"zz", "\x73"},                         // no character is rejected: 67 * 16 + 67
        {" 1", "\x01"},                         // below '0': 32 - 48 = -16
        {std::string("4\0" "1", 3), "\x04\x01"},  // every byte counts: NUL is -48
    };
    for (const auto& [hex, bytes] : cases) EXPECT_EQ(fromHex(hex), bytes) << hex;

    StringBuffer sb("41");
    DataBuffer db;
    ASSERT_TRUE(db.append("x", 1));
    EXPECT_TRUE(sb.decodeHexTo(db));
    ASSERT_EQ(db.getSize(), 2u);
    EXPECT_EQ(db.getData()[1], 'A');
}

// Both codecs hand their output over in chunks; long inputs cross those boundaries.
TEST(HexCodec, LongRoundTrip) {
    for (size_t n : {249u, 250u, 251u, 500u, 501u, 4096u}) {
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 151 + 7) & 0xFF);
        const std::string hex = toHex(bytes);
        ASSERT_EQ(hex.size(), 2 * n);
        EXPECT_EQ(fromHex(hex), bytes) << n;
        // An odd count shifts the pairing by one digit: the first digit alone is one byte.
        const std::string odd = fromHex("7" + hex);
        ASSERT_EQ(odd.size(), n + 1);
        EXPECT_EQ(odd[0], '\x07');
    }
}
