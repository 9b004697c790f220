/*
 * Checks uuencoding against hand-worked text and uudecoding against well-formed, sloppy and
 * refused input. Two helpers wrap the codec: one turns a string into encoded text, the other
 * gathers the success flag, bytes, mode and name of a decode into one value. The fixed tables pin
 * down the format, and the random round trip then feeds the encoder's output straight into the
 * decoder.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encoding/Uu.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

std::string encode(const std::string& in, const char* mode = "644", const char* name = "file.dat") {
    DataBuffer db;
    EXPECT_TRUE(db.append(in.data(), static_cast<uint32_t>(in.size())));
    StringBuffer out;
    Uu uu;
    EXPECT_TRUE(uu.uuEncode(db, mode, name, out));
    return std::string(out.getString(), out.getSize());
}

struct Decoded {
    bool ok;
    std::string bytes, mode, name;
};

Decoded decode(const std::string& text) {
    DataBuffer db;
    // Both outputs start with junk, so the refused cases, which expect "" for mode and name, also
    // show that a failed decode clears them.
    StringBuffer mode("x"), name("y");
    Uu uu;
    Decoded d;
    d.ok = uu.uuDecode(text.c_str(), db, mode, name);
    // With no data the buffer's pointer is not touched, so an empty result never builds a string
    // from it.
    d.bytes = db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()) : "";
    d.mode = mode.getString();
    d.name = name.getString();
    return d;
}

TEST(Uu, Encodes) {
    // "#" is the length, 32 + 3. The bytes 43 61 74 (hex) split into the six-bit values 16, 54, 5
    // and 52, and adding 32 to each gives "0V%T".
    EXPECT_EQ(encode("Cat"), "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n");
    EXPECT_EQ(encode(""), "");
    EXPECT_EQ(encode("a", " ", " \t"), "begin 644 file.dat\r\n!80``\r\n`\r\nend\r\n");  // blank: defaults
    EXPECT_EQ(encode("a", " 600 ", " my file.txt "), "begin 600 my file.txt\r\n!80``\r\n`\r\nend\r\n");
    // A first byte below 4 starts its group with a space; zero values elsewhere are "`".
    EXPECT_EQ(encode(std::string("\x01\x00\x00", 3)), "begin 644 file.dat\r\n# 0``\r\n`\r\nend\r\n");

    const std::string e45 = encode(std::string(45, 'z'));
    const std::string e46 = encode(std::string(46, 'z'));
    // The header "begin 644 file.dat" and its CR LF take 20 characters, so index 20 is the first
    // length character: 32 + 45 is "M".
    EXPECT_EQ(e45.substr(20, 1), "M");
    EXPECT_EQ(e45.find("\r\n", 20), 20u + 61u);  // a full line has 61 characters
    // The full line's 61 characters and its CR LF are skipped; the 46th byte sits alone on the
    // next line, whose length character is 32 + 1, "!".
    EXPECT_EQ(e46.substr(20 + 63, 1), "!");
}

TEST(Uu, Decodes) {
    const Decoded cat = decode(encode("Cat"));
    EXPECT_TRUE(cat.ok);
    EXPECT_EQ(cat.bytes, "Cat");
    EXPECT_EQ(cat.mode, "644");
    EXPECT_EQ(cat.name, "file.dat");

    struct Case {
        std::string text;
        bool ok;
        std::string bytes, mode, name;
    };
    // The length character rules how many bytes a line yields: "&" is 38 - 32 = 6, so three bytes
    // are filled up with zeros, and "_" alone gives 63 zeros.
    const Case cases[] = {
        {"begin 600 my file.txt\n#0V%T\n`\nend\n", true, "Cat", "600", "my file.txt"},
        {"junk\r\nbegin 0644 x\r\n#0V%T\r\nend\r\n", true, "Cat", "644", "x"},  // no "`" line
        {"begin 644 x\n#0V%T\n", true, "Cat", "644", "x"},                       // no end at all
        {"begin 644 x\n#0V%T\n`\n#0V%T\n", true, "Cat", "644", "x"},             // "`" ends the data
        {"begin 644 x\n\n#0V%T\nend\n", true, "Cat", "644", "x"},                // an empty line is skipped
        {"begin 644 x\n#0V\r%T\nend\n", true, "Cat", "644", "x"},                // CR inside a line dropped
        {"begin 644 x\n&0V%T\nend\n", true, std::string("Cat\0\0\0", 6), "644", "x"},  // promises more
        {"begin 644 x\n_\nend\n", true, std::string(63, '\0'), "644", "x"},
        {"begin 644 \n#0V%T\n", true, "Cat", "644", ""},
        {"no begin here\n#0V%T\n", false, "", "", ""},
        {"BEGIN 644 x\n#0V%T\n", false, "", "", ""},    // the mode scan needs lower case
        {"begin abc x\n#0V%T\n", false, "", "", ""},
        {"begin 644\n#0V%T\n", false, "", "", ""},      // no blank after the mode
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.text);
        EXPECT_EQ(d.ok, c.ok) << c.text;
        EXPECT_EQ(d.bytes, c.bytes) << c.text;
        EXPECT_EQ(d.mode, c.mode) << c.text;
        EXPECT_EQ(d.name, c.name) << c.text;
    }
}

TEST(Uu, RoundTripsRandomBytes) {
    std::mt19937 rng(11);
    // The sizes lie around the 3-byte group and the 45-byte line, where padding and line breaks
    // change.
    for (uint32_t n : {1u, 2u, 3u, 44u, 45u, 46u, 89u, 90u, 91u, 1000u, 20000u}) {
        std::string in(n, '\0');
        for (char& c : in) c = static_cast<char>(rng());
        const Decoded d = decode(encode(in));
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.bytes, in) << n;
    }
}

}  // namespace
