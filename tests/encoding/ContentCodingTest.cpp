/*
 * Tests the base64, base32 and URL codecs of ContentCoding against known vectors, long random data
 * and malformed text. Small helpers run one codec on a string and return the bytes, expecting
 * success even for garbage, because the decoders skip or reinterpret bad characters and don't
 * refuse them. The tests also fix how results reach the output: the encoders, decodeBase32 and
 * decodeUrl append, while decodeBase64 replaces. A hook that makes allocations fail shows that the
 * output buffers then keep their contents.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoding/ContentCoding.h"
#include "support/Bytes.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

// The tests here compare decoded bytes as strings.
std::string bytesOf(const DataBuffer& db) { return support::textOf(db); }

using Encoder = bool (*)(const void*, uint32_t, StringBuffer&);

// The result is taken with its size, not up to the first NUL, so a stray NUL in the encoded text
// would make the comparison fail.
std::string encode(Encoder enc, const std::string& in) {
    StringBuffer sb;
    EXPECT_TRUE(enc(in.data(), static_cast<uint32_t>(in.size()), sb));
    return std::string(sb.getString(), sb.getSize());
}

std::string decode64(const std::string& in) {
    DataBuffer db;
    EXPECT_TRUE(ContentCoding::decodeBase64(in.data(), static_cast<uint32_t>(in.size()), db));
    return bytesOf(db);
}

std::string decode32(const std::string& in) {
    DataBuffer db;
    EXPECT_TRUE(ContentCoding::decodeBase32(in.data(), static_cast<uint32_t>(in.size()), db));
    return bytesOf(db);
}

// The decoder takes a NUL-terminated text without a length, so the encoded input can't hold a raw
// NUL; it has to be written as %00.
std::string decodeUrl(const char* in) {
    DataBuffer db;
    EXPECT_TRUE(ContentCoding::decodeUrl(in, db));
    return bytesOf(db);
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// While set, every allocation fails.
bool failAll(uint32_t) { return true; }

// The destructor clears the hook even when the block is left early, so later tests can allocate
// again. It sets the hook to null and doesn't restore a former one, so these scopes must not be
// nested.
class AllocFailScope {
public:
    AllocFailScope() { setAllocFailHook(failAll); }
    ~AllocFailScope() { setAllocFailHook(nullptr); }
};

}  // namespace

// These settings belong to an object. The encoders tested below are called through plain function
// pointers, without an object, so neither value can affect them.
TEST(ContentCoding, Settings) {
    ContentCoding cc;
    EXPECT_EQ(cc.m_lineLength, 76);
    EXPECT_FALSE(cc.m_qEscapeComma);
}

TEST(ContentCoding, Rfc4648Vectors) {
    struct Case {
        const char* plain;
        const char* base64;
        const char* base32;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "MY======"},
        {"fo", "Zm8=", "MZXQ===="},
        {"foo", "Zm9v", "MZXW6==="},
        {"foob", "Zm9vYg==", "MZXW6YQ="},
        {"fooba", "Zm9vYmE=", "MZXW6YTB"},
        {"foobar", "Zm9vYmFy", "MZXW6YTBOI======"},
        {"abc", "YWJj", "MFRGG==="},
        {"ab", "YWI=", "MFRA===="},
        {"a", "YQ==", "ME======"},
    };
    // Worked for "f", 01100110: base64 takes 011001 and 10 filled up to 100000, so 25 and 32,
    // "Zg"; base32 takes 01100 and 110 filled up to 11000, so 12 and 24, "MY". Padding then
    // completes the group of 4 or 8. The modified alphabet gives the same texts because none of
    // these vectors contains the values 62 or 63.
    for (const Case& c : cases) {
        EXPECT_EQ(encode(ContentCoding::encodeBase64, c.plain), c.base64) << c.plain;
        EXPECT_EQ(encode(ContentCoding::encodeModBase64, c.plain), c.base64) << c.plain;
        EXPECT_EQ(decode64(c.base64), c.plain) << c.base64;
        EXPECT_EQ(encode(ContentCoding::encodeBase32, c.plain), c.base32) << c.plain;
        EXPECT_EQ(decode32(c.base32), c.plain) << c.base32;
    }
}

TEST(ContentCoding, EncodersAppendAndIgnoreMissingInput) {
    const Encoder encoders[] = {ContentCoding::encodeBase64, ContentCoding::encodeModBase64,
                                ContentCoding::encodeBase32, ContentCoding::encodeUrlRfc3986,
                                ContentCoding::encodeUrlRfc1738, ContentCoding::encodeUrlRfc2396};
    for (Encoder enc : encoders) {
        StringBuffer sb("pre:");
        // A null pointer counts as no input even with a length of 5: the call succeeds and adds
        // nothing.
        EXPECT_TRUE(enc(nullptr, 5, sb));
        EXPECT_TRUE(enc("abc", 0, sb));
        EXPECT_STREQ(sb.getString(), "pre:");
        EXPECT_TRUE(enc("abc", 3, sb));
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the earlier text is still in front.
        EXPECT_EQ(std::string(sb.getString()).rfind("pre:", 0), 0u);
        EXPECT_GT(sb.getSize(), 4u);
    }
}

// Long inputs cross the encoders' staging chunks; the text stays one unbroken line and both
// alphabets differ only in the two last characters.
TEST(ContentCoding, Base64RoundTripsLongInputs) {
    // 6144 is a multiple of three and ends without padding; 6143 and 6146 leave two bytes over and
    // 6145 leaves one, so each kind of ending occurs next to that size.
    for (size_t n : {1u, 2u, 3u, 6143u, 6144u, 6145u, 6146u, 100000u}) {
        const std::string data = randomBytes(n, static_cast<unsigned>(n));
        const std::string text = encode(ContentCoding::encodeBase64, data);
        // Each started group of three bytes makes four characters: for 6145 bytes, 6147 / 3 = 2049
        // groups and 8196 characters.
        ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(decode64(text), data) << n;

        std::string mod = encode(ContentCoding::encodeModBase64, data);
        // The standard text never contains "-" or "_", so mapping them back is unambiguous and the
        // two texts must then be equal.
        for (char& c : mod) {
            if (c == '-') c = '+';
            if (c == '_') c = '/';
        }
        EXPECT_EQ(mod, text);

        // Line breaks and stray bytes between the characters do not change the result.
        std::string noisy;
        // The inserted bytes must lie outside the alphabet and must not be "=" or NUL: a letter
        // would change the data, and the other two would end the decoding early.
        for (size_t i = 0; i < text.size(); ++i) {
            noisy += text[i];
            if (i % 76 == 75) noisy += "\r\n";
            if (i % 7 == 3) noisy += "\x80 .";
        }
        EXPECT_EQ(decode64(noisy), data) << n;

        const std::string b32 = encode(ContentCoding::encodeBase32, data);
        // Each started group of five bytes makes eight characters, so a single byte already takes
        // eight.
        EXPECT_EQ(b32.size(), (n + 4) / 5 * 8);
        EXPECT_EQ(decode32(b32), data) << n;
    }
}

// FB FF splits into the sextets 62, 63 and 60, and only the first two differ between the
// alphabets. When the standard decoder skips "-" and "_", just the "8" is left; its six bits don't
// fill a byte, so the result is empty.
TEST(ContentCoding, ModifiedBase64) {
    EXPECT_EQ(encode(ContentCoding::encodeModBase64, "\xFB\xFF"), "-_8=");
    EXPECT_EQ(encode(ContentCoding::encodeBase64, "\xFB\xFF"), "+/8=");
    // The decoder knows the standard alphabet only: "-" and "_" are skipped like noise.
    EXPECT_EQ(decode64("-_8="), "");
    EXPECT_EQ(decode64("+/8="), "\xFB\xFF");
}

// Without padding, the leftover characters decide what comes out: one carries 6 bits and gives
// nothing, two carry 12 and give one byte, three carry 18 and give two. The row with a NUL states
// its length of 9, since the string would otherwise end at the NUL and the stop would not be
// tested.
TEST(ContentCoding, Base64DecoderTolerance) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"YW Jj\r\n", "abc"},
        {"YQ==YWJj", "a"},                         // stops at the first "="
        {"YWJj=YWJj", "abc"},
        {std::string("YWJj\0YWJj", 9), "abc"},     // and at a NUL
        {"Y", ""},                                  // a lone character gives nothing
        {"YW", "a"},
        {"YWI", "ab"},
        {"YWJjY", "abc"},
        {"Y\x80W\xFFJ-j_.\x7B", "abc"},            // bytes outside the alphabet are skipped
        {"\t\tYWJj YWJj YWJj\r\nYWJj", "abcabcabcabc"},
        {"====", ""},
        {"!!!!", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decode64(c.text), c.bytes) << c.text;
}

TEST(ContentCoding, Base64DecodeReplacesContentsAndSparesBorrowedMemory) {
    DataBuffer db;
    ASSERT_TRUE(db.append("previous contents", 17));
    EXPECT_TRUE(ContentCoding::decodeBase64("YWJj", 4, db));
    EXPECT_EQ(bytesOf(db), "abc");
    // Decoding nothing still replaces: the call succeeds and the buffer ends up empty.
    EXPECT_TRUE(ContentCoding::decodeBase64(nullptr, 0, db));
    EXPECT_EQ(db.getSize(), 0u);

    const char lender[] = "lender's memory, not to be written";
    DataBuffer borrowed;
    borrowed.borrowData(lender, sizeof lender);
    // The buffer refers to memory it doesn't own at this point. Reusing that room for the result
    // would overwrite the lender's text, so the decoder has to move to storage of its own first.
    EXPECT_TRUE(ContentCoding::decodeBase64("YWJj", 4, borrowed));
    EXPECT_EQ(bytesOf(borrowed), "abc");
    EXPECT_STREQ(lender, "lender's memory, not to be written");
}

// A null result stands both for "no bytes" and, as the next test shows, for a failed allocation,
// with the count set to 0 in either case. A block that is returned belongs to the caller, who
// releases it with freeBytes.
TEST(ContentCoding, Base64Raw) {
    uint32_t n = 99;
    EXPECT_EQ(ContentCoding::decodeBase64Raw("", 0, n), nullptr);
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(ContentCoding::decodeBase64Raw("====", 4, n), nullptr);
    EXPECT_EQ(n, 0u);
    uint8_t* block = ContentCoding::decodeBase64Raw("Zm9v\r\nYmFy", 10, n);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), n), "foobar");
    freeBytes(block);
}

TEST(ContentCoding, OutOfMemoryLeavesOutputsUnchanged) {
    // Large enough that no output fits in the room the buffers already have.
    const std::string data = randomBytes(40000, 7);
    StringBuffer sb("keep");
    DataBuffer db;
    ASSERT_TRUE(db.append("keep", 4));
    uint32_t n = 5;
    {
        AllocFailScope fail;
        EXPECT_FALSE(ContentCoding::encodeBase64(data.data(), 40000, sb));
        EXPECT_FALSE(ContentCoding::encodeBase32(data.data(), 40000, sb));
        EXPECT_FALSE(ContentCoding::encodeUrlRfc3986(data.data(), 40000, sb));
        // This decoder replaces the contents when it succeeds, so it may not give up the old ones
        // before it has the new room.
        EXPECT_FALSE(ContentCoding::decodeBase64(data.data(), 40000, db));
        EXPECT_EQ(ContentCoding::decodeBase64Raw("YWJj", 4, n), nullptr);
        const std::string b32(80000, 'A');
        EXPECT_FALSE(ContentCoding::decodeBase32(b32.data(), 80000, db));
        const std::string url(80000, 'a');
        EXPECT_FALSE(ContentCoding::decodeUrl(url.c_str(), db));
    }
    EXPECT_STREQ(sb.getString(), "keep");
    EXPECT_EQ(bytesOf(db), "keep");
    // The raw decoder differs from the buffers: its count is reset from 5 to 0 on failure.
    EXPECT_EQ(n, 0u);
}

// Only whole groups of eight characters are decoded, and the places of "=" in a group set the
// number of bytes. In "MFRGG===" the eighth and sixth are "=" but the fifth isn't, so three bytes
// come out. A group made up of "=" alone still gives one zero byte.
TEST(ContentCoding, Base32DecoderGroups) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"mfrgg===", "abc"},                       // either case
        {"MFRGG", ""},                             // an incomplete group gives nothing
        {"MFRGG===ME", "abc"},                     // and a short final group is ignored
        {"MFRGGZA=", "abcd"},                      // eighth "=", sixth not: 4 bytes
        {"MFRA====", "ab"},                        // sixth and fifth "=", third not: 2 bytes
        {"ME======", "a"},                         // third "=" too: 1 byte
        {"\xCD\xC5======", "a"},                   // the top bit is cleared first
        {"!!!!!!!!", "\xFF\xFF\xFF\xFF\xFF"},      // unknown characters count as 31
        {"AAAAAAA!", std::string("\0\0\0\0\x1F", 5)},
        {"A=AAAAAA", std::string(5, '\0')},        // "=" elsewhere counts as 0
        {"========", std::string(1, '\0')},
        {"MFRGG===MFRGG===", "abcabc"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode32(c.text), c.bytes) << c.text;

    // Unlike decodeBase64, this decoder keeps what the buffer holds and adds to it.
    DataBuffer db;
    ASSERT_TRUE(db.append("x", 1));
    EXPECT_TRUE(ContentCoding::decodeBase32("ME======", 8, db));
    EXPECT_EQ(bytesOf(db), "xa");
}

TEST(ContentCoding, UrlEncodingSets) {
    EXPECT_EQ(encode(ContentCoding::encodeUrlRfc3986, "a b,c/d"), "a%20b,c%2Fd");
    EXPECT_EQ(encode(ContentCoding::encodeUrlRfc1738, "($)"), "($)");
    EXPECT_EQ(encode(ContentCoding::encodeUrlRfc2396, "(~$"), "(~%24");
    // The literal becomes a string only up to its NUL, so just the three bytes of the euro sign
    // are encoded here. The next line gives the length 5 to get the NUL and the 7F through as
    // well.
    EXPECT_EQ(encode(ContentCoding::encodeUrlRfc3986, "\xE2\x82\xAC\x00\x7F"), "%E2%82%AC");
    EXPECT_EQ(encode(ContentCoding::encodeUrlRfc3986, std::string("\xE2\x82\xAC\0\x7F", 5)), "%E2%82%AC%00%7F");

    // Every byte value: kept exactly when it is a letter, a digit or one of the set's extras.
    struct Set {
        Encoder enc;
        std::string extra;
    };
    const Set sets[] = {{ContentCoding::encodeUrlRfc3986, "-.,_~"},
                        {ContentCoding::encodeUrlRfc1738, "$-_.+!*'(),"},
                        {ContentCoding::encodeUrlRfc2396, "-_.!~*'()"}};
    for (const Set& s : sets) {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            // In the C locale, with which a program starts, isalnum accepts ASCII letters and
            // digits only, so bytes from 80 upwards are expected as escapes.
            const bool kept = std::isalnum(b) != 0 || s.extra.find(c) != std::string::npos;
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", b);
            EXPECT_EQ(encode(s.enc, std::string(1, c)), kept ? std::string(1, c) : std::string(escaped))
                << s.extra << " byte " << b;
        }
    }

    // This set escapes "+", so the round trip is exact. The RFC 1738 set keeps "+", which the
    // decoder would turn into a blank. Zero bytes travel as %00 and so don't end the text early.
    const std::string data = randomBytes(20000, 3);
    EXPECT_EQ(decodeUrl(encode(ContentCoding::encodeUrlRfc2396, data).c_str()), data);
}

TEST(ContentCoding, UrlDecoder) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"a+b%41%4", "a bA"},                 // the incomplete escape is dropped
        {"abc%", "abc"},
        {"%4a%4A%e2%82%AC", "JJ\xE2\x82\xAC"},
        {"%zz", "C"},                         // (0x7A & 0x4F) - 55 = 19; 19 * 16 + 19 = 0x143
        {"% 1", "\x01"},                      // space: 32 - 48 = -16
        {"%%41", "T1"},
        {"%2B+", "+ "},
        {"\xFF\x80", "\xFF\x80"},
        {"", ""},
    };
    // Escapes aren't checked for hex digits; the arithmetic simply runs and the low byte is kept.
    // For "% 1" that is -16 * 16 + 1 = -255, which is 01. For "%%41" the second "%" counts as 37 -
    // 48 = -11, so -11 * 16 + 4 = -172, which is 54 or "T", and the "1" follows as plain text.
    for (const Case& c : cases) EXPECT_EQ(decodeUrl(c.text), c.bytes) << c.text;

    DataBuffer db;
    ASSERT_TRUE(db.append("x", 1));
    EXPECT_TRUE(ContentCoding::decodeUrl("%41", db));
    // A null text adds nothing and still counts as success, so the "A" decoded just before stays
    // the last byte.
    EXPECT_TRUE(ContentCoding::decodeUrl(nullptr, db));
    EXPECT_EQ(bytesOf(db), "xA");
}
