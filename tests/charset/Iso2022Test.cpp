// ISO-2022-JP and ISO-2022-KR: the transcoders to and from Shift-JIS and 949, the IBM extension
// table, the conversion engine's routes through them, and round trips of real text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "charset/ConversionLosses.h"
#include "charset/EncodingConvert.h"
#include "charset/Japanese.h"
#include "charset/Korean.h"
#include "com/CQxString.h"
#include "com/Bridge.h"
#include "com/CStrFun.h"
#include "encoding/ContentCoding.h"
#include "log/LogBase.h"
#include "support/Bytes.h"
#include "text/Alloc.h"
#include "text/DataBuffer.h"

using namespace quidlex;
using support::Bytes;
using support::bytesOf;
using support::hexOf;

namespace {

enum class Op { jpDecode, jpEncode, krDecode, krEncode };

struct TranscodeCase {
    const char* name;
    Op op;
    Bytes in;
    Bytes out;
    bool lossless;
};

bool run(Op op, const Bytes& in, DataBuffer& out) {
    switch (op) {
        case Op::jpDecode: return Japanese().decodeIso2022Jp(in.data(), static_cast<uint32_t>(in.size()), out);
        case Op::jpEncode: return Japanese().encodeIso2022Jp(in.data(), static_cast<uint32_t>(in.size()), out);
        case Op::krDecode: return Korean().decodeIso2022Kr(in.data(), static_cast<uint32_t>(in.size()), out);
        case Op::krEncode: return Korean().encodeIso2022Kr(in.data(), static_cast<uint32_t>(in.size()), out);
    }
    return false;
}

TEST(Iso2022, TranscoderCases) {
    using enum Op;
    const TranscodeCase cases[] = {
        // Japanese, both ways.
        {"kanji decoded", jpDecode, {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42, 0x41}, {0x88, 0x9F, 0x41}, true},
        {"kanji encoded", jpEncode, {0x88, 0x9F, 0x41}, {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42, 0x41}, true},
        {"ASCII and line breaks need no escape", jpEncode, {0x41, 0x0D, 0x0A}, {0x41, 0x0D, 0x0A}, true},
        {"a text ending in kanji ends in ASCII", jpEncode, {0x88, 0x9F}, {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42}, true},
        {"line break leaves JIS X 0208", jpEncode, {0x88, 0x9F, 0x0A, 0x88, 0x9F},
         {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42, 0x0A, 0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42}, true},
        {"ka with voiced mark", jpEncode, {0xB6, 0xDE}, {0x1B, 0x24, 0x42, 0x25, 0x2C, 0x1B, 0x28, 0x42}, true},
        {"lone u at the end", jpEncode, {0xB3}, {0x1B, 0x24, 0x42, 0x25, 0x26, 0x1B, 0x28, 0x42}, true},
        {"u with voiced mark is vu", jpEncode, {0xB3, 0xDE}, {0x1B, 0x24, 0x42, 0x25, 0x74, 0x1B, 0x28, 0x42}, true},
        {"ha with semi-voiced mark is pa", jpEncode, {0xCA, 0xDF}, {0x1B, 0x24, 0x42, 0x25, 0x51, 0x1B, 0x28, 0x42}, true},
        {"a takes no mark: both written", jpEncode, {0xB1, 0xDE},
         {0x1B, 0x24, 0x42, 0x25, 0x22, 0x21, 0x2B, 0x1B, 0x28, 0x42}, true},
        {"ka takes no semi-voiced mark", jpEncode, {0xB6, 0xDF},
         {0x1B, 0x24, 0x42, 0x25, 0x2B, 0x21, 0x2C, 0x1B, 0x28, 0x42}, true},
        {"IBM extension FA 40", jpEncode, {0xFA, 0x40}, {0x1B, 0x24, 0x42, 0x7C, 0x71, 0x1B, 0x28, 0x42}, true},
        {"IBM extension FC 4B", jpEncode, {0xFC, 0x4B}, {0x1B, 0x24, 0x42, 0x7C, 0x6E, 0x1B, 0x28, 0x42}, true},
        {"JIS 79 21 is the first IBM entry", jpDecode, {0x1B, 0x24, 0x42, 0x79, 0x21}, {0xFA, 0x5C}, true},
        {"JIS 7C 7B is 932's not-sign", jpDecode, {0x1B, 0x24, 0x42, 0x7C, 0x7B}, {0x81, 0xCA}, true},
        {"SO from ASCII adds 0x80", jpDecode, {0x0E, 0x21, 0x21, 0x0F}, {0xA1, 0xA1}, true},
        {"SO without SI", jpDecode, {0x0E, 0x31, 0x32}, {0xB1, 0xB2}, true},
        {"ESC $ @ is JIS X 0208 too", jpDecode, {0x1B, 0x24, 0x40, 0x30, 0x21}, {0x88, 0x9F}, true},
        {"ESC ( J is ASCII", jpDecode, {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x4A, 0x41}, {0x88, 0x9F, 0x41}, true},
        {"ESC ( I is half-width katakana", jpDecode, {0x1B, 0x28, 0x49, 0x31, 0x5E}, {0xB1, 0xDE}, true},
        {"CR ends JIS X 0208", jpDecode, {0x1B, 0x24, 0x42, 0x30, 0x21, 0x0D, 0x30, 0x21}, {0x88, 0x9F, 0x0D, 0x30, 0x21}, true},
        {"LF keeps half-width katakana", jpDecode, {0x1B, 0x28, 0x49, 0x31, 0x0A, 0x31}, {0xB1, 0x0A, 0xB1}, true},
        // The IBM extension codes without a JIS X 0208 form are dropped whole, in either mode.
        {"unlisted IBM code in ASCII", jpEncode, {0x41, 0xFA, 0x4A, 0x42}, {0x41, 0x42}, false},
        {"unlisted IBM code in JIS X 0208", jpEncode, {0x88, 0x9F, 0xFC, 0x4C, 0x88, 0x9F},
         {0x1B, 0x24, 0x42, 0x30, 0x21, 0x30, 0x21, 0x1B, 0x28, 0x42}, false},
        {"IBM lead before a line break", jpEncode, {0xFA, 0x0A, 0x41}, {0x0A, 0x41}, false},
        {"IBM lead at the end", jpEncode, {0x41, 0xFC}, {0x41}, false},
        {"double-byte lead at the end", jpEncode, {0x41, 0x88}, {0x41}, false},
        // Bad ISO-2022-JP.
        {"lone ESC", jpDecode, {0x41, 0x1B}, {0x41}, false},
        {"escape cut short", jpDecode, {0x41, 0x1B, 0x24}, {0x41}, false},
        {"ESC run", jpDecode, {0x1B, 0x1B, 0x1B, 0x24, 0x42, 0x30, 0x21}, {0x88, 0x9F}, false},
        {"unknown designation dropped", jpDecode, {0x1B, 0x24, 0x41, 0x42}, {0x42}, false},
        {"unknown escape dropped", jpDecode, {0x1B, 0x4E, 0x42}, {0x42}, false},
        {"JIS X 0208 byte at the end", jpDecode, {0x1B, 0x24, 0x42, 0x30, 0x21, 0x30}, {0x88, 0x9F}, false},
        {"8-bit bytes in ASCII are copied", jpDecode, {0x41, 0xB1, 0x82, 0xA0}, {0x41, 0xB1, 0x82, 0xA0}, true},
        {"empty", jpDecode, {}, {}, true},
        {"empty", jpEncode, {}, {}, true},
        // Korean.
        {"Korean encoded", krEncode, {0xB0, 0xA1, 0x0D, 0x0A},
         {0x1B, 0x24, 0x29, 0x43, 0x0E, 0x30, 0x21, 0x0F, 0x0D, 0x0A}, true},
        {"Korean decoded", krDecode, {0x1B, 0x24, 0x29, 0x43, 0x0E, 0x30, 0x21, 0x0F, 0x0D, 0x0A},
         {0xB0, 0xA1, 0x0D, 0x0A}, true},
        {"Korean text ends shifted", krEncode, {0x41, 0xB0, 0xA1}, {0x1B, 0x24, 0x29, 0x43, 0x41, 0x0E, 0x30, 0x21}, true},
        {"ESC not starting the designation", krDecode, {0x1B, 0x41, 0x42}, {0x41, 0x42}, false},
        {"designation cut short", krDecode, {0x1B, 0x24, 0x29}, {0x24, 0x29}, false},
        {"shifted byte at the end", krDecode, {0x0E, 0x30, 0x21, 0x30}, {0xB0, 0xA1}, false},
        {"SO without SI", krDecode, {0x0E, 0x30, 0x21}, {0xB0, 0xA1}, true},
        {"8-bit byte unshifted is copied", krDecode, {0xB0, 0xA1}, {0xB0, 0xA1}, true},
        {"949 lead at the end", krEncode, {0x41, 0xB0}, {0x1B, 0x24, 0x29, 0x43, 0x41}, false},
        {"949 extension code dropped", krEncode, {0x81, 0x41, 0x42}, {0x1B, 0x24, 0x29, 0x43, 0x42}, false},
        {"949 extension code between KS X 1001 codes", krEncode, {0xB0, 0xA1, 0x8C, 0xA1, 0xB0, 0xA1},
         {0x1B, 0x24, 0x29, 0x43, 0x0E, 0x30, 0x21, 0x30, 0x21}, false},
        {"byte that starts no 949 code", krEncode, {0xFF, 0x41}, {0x1B, 0x24, 0x29, 0x43, 0x41}, false},
        {"empty", krDecode, {}, {}, true},
        {"empty", krEncode, {}, {}, true},
    };
    for (const TranscodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", input " + hexOf(c.in));
        DataBuffer out;
        const uint8_t kept[] = {0x5A};  // output is appended to
        ASSERT_TRUE(out.append(kept, 1));
        EXPECT_EQ(run(c.op, c.in, out), c.lossless);
        Bytes expect{0x5A};
        expect.insert(expect.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(hexOf(bytesOf(out)), hexOf(expect));
    }
}

// Every double-byte code that ISO-2022-JP carries comes back unchanged, at every position of the
// 200-byte output blocks: the JIS X 0208 rows (leads 81-9F, E0-EF but the NEC-selected rows ED
// and EE, which read back as the IBM codes of their characters) and the IBM extension codes
// that the decoder's table gives.
TEST(Iso2022, ShiftJisCodesComeBack) {
    Bytes sjis;
    for (int lead = 0x81; lead <= 0xEF; ++lead) {
        if ((lead > 0x9F && lead < 0xE0) || lead == 0xED || lead == 0xEE) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            sjis.push_back(static_cast<uint8_t>(lead));
            sjis.push_back(static_cast<uint8_t>(trail));
        }
        sjis.push_back('\n');
    }
    const uint8_t* table = Japanese::ibmExtensionTable();
    ASSERT_NE(table, nullptr);
    for (int k = 0; k < 376; ++k) {
        if (table[2 * k] < 0xFA) continue;
        sjis.push_back(table[2 * k]);
        sjis.push_back(table[2 * k + 1]);
    }
    DataBuffer jis, back;
    ASSERT_TRUE(Japanese().encodeIso2022Jp(sjis.data(), static_cast<uint32_t>(sjis.size()), jis));
    for (uint32_t i = 0; i < jis.getSize(); ++i) ASSERT_LT(jis.getData()[i], 0x80) << "at " << i;
    ASSERT_TRUE(Japanese().decodeIso2022Jp(jis.getData(), jis.getSize(), back));
    EXPECT_TRUE(bytesOf(back) == sjis);
}

// The IBM extension table: 376 entries, each the code 932 encodes the cell's character to.
TEST(Iso2022, IbmExtensionTable) {
    const char* text = Japanese::ibmExtensionText();
    DataBuffer decoded;
    ASSERT_TRUE(ContentCoding::decodeBase64(text, static_cast<uint32_t>(std::strlen(text)), decoded));
    ASSERT_EQ(decoded.getSize(), 2u * 376);
    const uint8_t* table = Japanese::ibmExtensionTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::memcmp(table, decoded.getData(), 752), 0);

    // Cross-check against our own 932 tables: the cell's Shift-JIS form (rows ED-EE) decoded,
    // then encoded again; cells 932 leaves undefined keep their plain form.
    EncodingConvert conv;
    LogNull log;
    int ibmCodes = 0;
    for (int k = 0; k < 376; ++k) {
        const int row = 0x79 + k / 94, cell = 0x21 + k % 94;
        const uint8_t plain[2] = {static_cast<uint8_t>(((row + 1) >> 1) + 0xB0),
                                  static_cast<uint8_t>(cell + ((row & 1) == 0 ? 0x7E : cell < 0x60 ? 0x1F : 0x20))};
        DataBuffer unit, code;
        const bool defined = conv.EncConvert(932, 1200, plain, 2, unit, log) && unit.getSize() == 2;
        if (defined) ASSERT_TRUE(conv.EncConvert(1200, 932, unit.getData(), 2, code, log));
        else ASSERT_TRUE(code.append(plain, 2));
        ASSERT_EQ(code.getSize(), 2u);
        EXPECT_EQ(hexOf(table + 2 * k, 2), hexOf(code.getData(), 2)) << "cell " << std::hex << row << " " << cell;
        ibmCodes += table[2 * k] >= 0xFA;
    }
    EXPECT_EQ(ibmCodes, 373);  // all but the two undefined cells and the not-sign (81 CA)
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The committed table text is what its generator writes from the 932 mapping.
TEST(Iso2022, IbmExtensionTableGeneratorReproducesTheCommittedText) {
    const std::string tools = std::string(QX_SOURCE_DIR) + "/tools/tables";
    if (std::system(("test -d " + tools + "/node_modules/codepage && command -v node >/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "node or the codepage package is not installed";
    }
    const std::string fresh = std::string(QX_BINARY_DIR) + "/IbmExtensionTable.inc";
    ASSERT_EQ(std::system(("node " + tools + "/gen_ibm_extension.js " + fresh).c_str()), 0);
    EXPECT_EQ(readFile(fresh), readFile(std::string(QX_SOURCE_DIR) + "/src/charset/generated/IbmExtensionTable.inc"));
}

// ---- The conversion engine's routes

std::string convert(int from, int to, const std::string& in, bool* ok = nullptr) {
    EncodingConvert conv;
    LogNull log;
    DataBuffer out;
    const bool r = conv.EncConvert(from, to, reinterpret_cast<const uint8_t*>(in.data()),
                                   static_cast<uint32_t>(in.size()), out, log);
    if (ok != nullptr) *ok = r;
    return support::textOf(out);
}

// Text with NUL bytes in it.
template <size_t N>
std::string u16(const char (&text)[N]) {
    return std::string(text, N - 1);
}

TEST(Iso2022, EngineRoutes) {
    struct Case {
        const char* name;
        int from, to;
        std::string in, out;
        bool ok;
    };
    const std::string jis = "\x1B$B4A;z\x1B(B";  // 漢字
    const Case cases[] = {
        {"UTF-8 to 50220", 65001, 50220, "\xE6\xBC\xA2\xE5\xAD\x97", jis, true},
        {"50221 to UTF-8", 50221, 65001, jis, "\xE6\xBC\xA2\xE5\xAD\x97", true},
        {"50222 to UTF-16LE", 50222, 1200, jis, "\x22\x6F\x57\x5B", true},
        {"50220 to 932 is the decoder's output", 50220, 932, jis, "\x8A\xBF\x8E\x9A", true},
        {"932 to 50220 is the encoder's", 932, 50220, "\x8A\xBF\x8E\x9A", jis, true},
        {"1252 to 50220 goes through Shift-JIS", 1252, 50220, "caf\xE9", "caf", false},
        {"1252 ASCII to 50220", 1252, 50220, "abc", "abc", true},
        {"ISO-2022-JP to ISO-2022-KR", 50220, 50225, "\x1B$B$\"\x1B(B", "\x1B$)C\x0E\x2A\x22", true},  // あ
        {"no Korean form", 50220, 50225, "\x1B$B!9\x1B(B", "", false},  // 々
        {"UTF-16BE to 50225", 1201, 50225, std::string("\xAC\x00", 2), "\x1B$)C\x0E\x30\x21", true},
        {"50225 to UTF-8", 50225, 65001, "\x1B$)C\x0E\x30\x21\x0F!", "\xEA\xB0\x80!", true},
        {"50225 to 949", 50225, 949, "\x1B$)C\x0E\x30\x21", "\xB0\xA1", true},
        {"a character outside KS X 1001", 65001, 50225, "\xEB\x98\xA0 ", "\x1B$)C ", false},  // 똠
        {"dropped ESC", 50225, 65001, "\x1B!", "!", false},
        {"only a dropped escape", 50220, 65001, "\x1B", "", false},
        {"empty intermediate appends nothing", 65001, 50225, "\xF0", "", false},  // the cut-off UTF-8 is a loss
        {"same code page copies", 50220, 50220, "\x1B$B", "\x1B$B", true},
        // UTF-16LE, in one pass where the text allows it, through the code page where not.
        {"UTF-16LE to 50220", 1200, 50220, "\x22\x6F\x57\x5B", jis, true},
        {"UTF-16LE with a mark to 50221", 1200, 50221, "\xFF\xFE\x22\x6F\x57\x5B", jis, true},
        {"UTF-16LE space between kanji", 1200, 50220, u16("\x22\x6F\x20\x00\x57\x5B"),
         "\x1B$B4A\x1B(B \x1B$B;z\x1B(B", true},
        {"UTF-16LE half-width katakana", 1200, 50220, "\x76\xFF\x9E\xFF", "\x1B$B%,\x1B(B", true},  // ｶﾞ
        {"UTF-16LE NUL between kanji", 1200, 50220, u16("\x22\x6F\x00\x00\x57\x5B"),
         u16("\x1B$B4A\x1B(B\x00\x1B$B;z\x1B(B"), true},
        {"a line break ends JIS X 0208", 50220, 1200, "\x1B$B4A\r\nA", u16("\x22\x6F\r\x00\n\x00\x41\x00"), true},
        {"half-width katakana to UTF-16LE", 50220, 1200, "\x1B(I6", "\x76\xFF", true},
        {"UTF-16LE to 50225", 1200, 50225, u16("\x00\xAC\x20\x00\x00\xAC!\x00"),
         "\x1B$)C\x0E\x30\x21\x0F \x0E\x30\x21\x0F!", true},
        {"50225 to UTF-16LE", 50225, 1200, "\x1B$)C\x0E\x30\x21\x0F \x0E\x30\x21\x0F!",
         u16("\x00\xAC\x20\x00\x00\xAC!\x00"), true},
        {"Korean NUL to UTF-16LE", 50225, 1200, u16("\x0E\x30\x21\x0F\x00"), u16("\x00\xAC\x00\x00"), true},
        {"odd UTF-16LE byte at the end", 1200, 50225, u16("\x00\xAC\x41"), "\x1B$)C\x0E\x30\x21", false},
        {"UTF-16LE outside KS X 1001", 1200, 50225, u16("\x20\xB6\x00\xAC"), "\x1B$)C\x0E\x30\x21", false},  // 똠가
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const std::string out = convert(c.from, c.to, c.in, &ok);
        EXPECT_EQ(hexOf(support::ascii(out)), hexOf(support::ascii(c.out)));
        EXPECT_EQ(ok, c.ok);
    }
}

// What is lost is counted by kind: the decoders' drops as ill-formed bytes at their place in the
// input, the encoders' as characters without a form, placed at the start (their offsets are
// in the intermediate text).
TEST(Iso2022, LossCounts) {
    struct Case {
        const char* name;
        int from, to;
        std::string in;
        uint32_t illFormed, unencodable;
        int64_t first;
    };
    const Case cases[] = {
        {"unknown designation", 50220, 65001, "ab\x1B$A!", 3, 0, 2},
        {"ESC run before a designation", 50220, 1200, "a\x1B\x1B\x1B$B0!", 2, 0, 1},
        {"JIS X 0208 byte at the end", 50222, 65001, "\x1B$B0!0", 1, 0, 5},
        {"Korean ESC alone", 50225, 65001, "ab\x1B!", 1, 0, 2},
        {"IBM code without a JIS X 0208 form", 932, 50220, "a\xFA\x4A" "b\xFA\x58", 0, 2, 0},
        {"outside KS X 1001", 65001, 50225, "a\xEB\x98\xA0", 0, 1, 0},
        {"clean text", 65001, 50220, "\xE6\xBC\xA2" "a", 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodingConvert conv;
        LogNull log;
        DataBuffer out;
        ConversionLosses losses;
        const bool ok = conv.convertCounted(c.from, c.to, reinterpret_cast<const uint8_t*>(c.in.data()),
                                            static_cast<uint32_t>(c.in.size()), out, losses, log);
        EXPECT_EQ(ok, c.first < 0);
        EXPECT_EQ(losses.illFormed, c.illFormed);
        EXPECT_EQ(losses.unencodable, c.unencodable);
        EXPECT_EQ(losses.unmapped, 0u);
        EXPECT_EQ(losses.firstLossOffset, c.first);
    }
}

TEST(Iso2022, CharsetNames) {
    EncodingConvert conv;
    LogNull log;
    const std::string utf8 = "\xE3\x81\x82";  // あ
    for (const char* name : {"iso-2022-jp", "csISO2022JP", "ISO_2022_JP", " iso-2022-jp-1 ", "iso-2022-jp-2"}) {
        SCOPED_TRACE(name);
        DataBuffer jis, back;
        ASSERT_TRUE(conv.convertToCharset(65001, name, reinterpret_cast<const uint8_t*>(utf8.data()), 3, jis, log));
        EXPECT_EQ(support::textOf(jis), "\x1B$B$\"\x1B(B");
        ASSERT_TRUE(conv.convertFromCharset(name, 65001, jis.getData(), jis.getSize(), back, log));
        EXPECT_EQ(support::textOf(back), utf8);
    }
    const std::string ga = "\xEA\xB0\x80";  // 가
    for (const char* name : {"iso-2022-kr", "csISO2022KR", "iso-2022-kr-7bit"}) {
        SCOPED_TRACE(name);
        DataBuffer kr, back;
        ASSERT_TRUE(conv.convertToCharset(65001, name, reinterpret_cast<const uint8_t*>(ga.data()), 3, kr, log));
        EXPECT_EQ(support::textOf(kr), "\x1B$)C\x0E\x30\x21");
        ASSERT_TRUE(conv.convertFromCharset(name, 65001, kr.getData(), kr.getSize(), back, log));
        EXPECT_EQ(support::textOf(back), ga);
    }
}

// ---- Round trips of real text: UTF-8 -> ISO-2022 -> UTF-8

std::string fixture(const char* name) { return readFile(std::string(QX_SOURCE_DIR) + "/tests/charset/data/" + name); }

struct RoundTrip {
    const char* charset;
    int codePage;
    const char* text;
    const char* expected;  // as it comes back
};

const RoundTrip kRoundTrips[] = {
    {"iso-2022-jp", 50220, "iso2022-ja.txt", "iso2022-ja-expected.txt"},
    {"iso-2022-kr", 50225, "iso2022-ko.txt", "iso2022-ko.txt"},
};

TEST(Iso2022, RealTextThroughTheEngine) {
    for (const RoundTrip& r : kRoundTrips) {
        SCOPED_TRACE(r.text);
        const std::string text = fixture(r.text), expected = fixture(r.expected);
        ASSERT_GT(text.size(), 10000u);
        bool ok = false;
        const std::string encoded = convert(65001, r.codePage, text, &ok);
        EXPECT_TRUE(ok);
        for (char ch : encoded) ASSERT_LT(static_cast<unsigned char>(ch), 0x80);
        const std::string back = convert(r.codePage, 65001, encoded, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(back == expected) << "round trip differs";
        // Each line on its own gives the same bytes as in the whole text: every line starts in
        // ASCII, so a line of ISO-2022-JP text can be cut out and read alone.
        if (r.codePage == 50220) {
            std::istringstream lines(text);
            std::string line, joined;
            while (std::getline(lines, line)) joined += convert(65001, r.codePage, line + "\n");
            EXPECT_TRUE(joined == encoded);
        }
    }
}

// From and to UTF-16LE the engine gives what the way through the code page gives, on the same
// real text.
TEST(Iso2022, RealTextThroughUtf16) {
    for (const RoundTrip& r : kRoundTrips) {
        SCOPED_TRACE(r.text);
        const std::string text = fixture(r.text), expected = fixture(r.expected);
        const int tableCp = r.codePage == 50225 ? 949 : 932;
        const std::string utf16 = convert(65001, 1200, text), utf16Back = convert(65001, 1200, expected);
        bool ok = false;
        const std::string encoded = convert(1200, r.codePage, utf16, &ok);
        EXPECT_TRUE(ok);
        DataBuffer stepwise;
        const std::string table = convert(1200, tableCp, utf16);
        const Bytes tableBytes(table.begin(), table.end());
        ASSERT_TRUE(run(r.codePage == 50225 ? Op::krEncode : Op::jpEncode, tableBytes, stepwise));
        EXPECT_TRUE(encoded == support::textOf(stepwise)) << "differs from the way through " << tableCp;
        const std::string back = convert(r.codePage, 1200, encoded, &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(back == utf16Back) << "round trip differs";
        EXPECT_TRUE(back == convert(tableCp, 1200, convert(r.codePage, tableCp, encoded)));
    }
}

BStr b(const std::string& utf8) { return BStr::fromUtf8(utf8); }

TEST(Iso2022, RealTextThroughTheStringMembers) {
    for (const RoundTrip& r : kRoundTrips) {
        SCOPED_TRACE(r.text);
        const std::string text = fixture(r.text), expected = fixture(r.expected);
        const std::string encoded = convert(65001, r.codePage, text);
        const BStr charset = b(std::string(r.charset));

        CQxString o;
        ASSERT_EQ(o.put_Str(b(text)), status::ok);
        Variant emitted;
        ASSERT_EQ(o.EmitMultibyte(charset, &emitted), status::ok);
        DataBuffer emittedBytes;
        ASSERT_TRUE(variantToBytes(emittedBytes, emitted));
        EXPECT_TRUE(support::textOf(emittedBytes) == encoded);

        CQxString back;
        ASSERT_EQ(back.AppendMultibyte(emitted, charset), status::ok);
        BStr got;
        ASSERT_EQ(back.get_Str(&got), status::ok);
        EXPECT_TRUE(got.view() == b(expected).view());

        CStrFun f;
        BStr funText;
        ASSERT_EQ(f.AppendMultibyte(b(std::string()), emitted, charset, &funText), status::ok);
        EXPECT_TRUE(funText.view() == got.view());
    }
}

// Memory running out in the middle of a transcoder leaves the output as it was.
TEST(Iso2022, OutOfMemoryLeavesTheOutputAsItWas) {
    EncodingConvert conv;
    LogNull log;
    for (Op op : {Op::jpEncode, Op::jpDecode, Op::krEncode, Op::krDecode}) {
        const bool japanese = op == Op::jpEncode || op == Op::jpDecode;
        const std::string text = fixture(japanese ? "iso2022-ja-expected.txt" : "iso2022-ko.txt");
        const int cp = (op == Op::jpEncode ? 932 : op == Op::jpDecode ? 50220 : op == Op::krEncode ? 949 : 50225);
        DataBuffer in;
        ASSERT_TRUE(conv.EncConvert(65001, cp, reinterpret_cast<const uint8_t*>(text.data()),
                                    static_cast<uint32_t>(text.size()), in, log));
        DataBuffer out;  // room for a few output blocks, then every allocation fails
        ASSERT_TRUE(out.ensureCapacity(1000));
        ASSERT_TRUE(out.append("x", 1));
        setAllocFailHook([](uint32_t) { return true; });
        const bool r = run(op, bytesOf(in), out);
        setAllocFailHook(nullptr);
        EXPECT_FALSE(r);
        EXPECT_EQ(support::textOf(out), "x");
    }
    // The engine's ways to and from UTF-16LE, the one pass and the way through the code page.
    for (const RoundTrip& r : kRoundTrips) {
        SCOPED_TRACE(r.text);
        const std::string utf16 = convert(65001, 1200, fixture(r.expected));
        const std::string iso = convert(1200, r.codePage, utf16);
        const std::pair<int, int> ways[] = {{1200, r.codePage}, {r.codePage, 1200}};
        for (const auto& [from, to] : ways) {
            const std::string& in = from == 1200 ? utf16 : iso;
            DataBuffer out;
            ASSERT_TRUE(out.ensureCapacity(1000));
            ASSERT_TRUE(out.append("x", 1));
            ConversionLosses losses;
            setAllocFailHook([](uint32_t) { return true; });
            const bool ok = conv.convertCounted(from, to, reinterpret_cast<const uint8_t*>(in.data()),
                                                static_cast<uint32_t>(in.size()), out, losses, log);
            setAllocFailHook(nullptr);
            EXPECT_FALSE(ok);
            EXPECT_TRUE(losses.outOfMemory);
            EXPECT_EQ(support::textOf(out), "x");
        }
    }
}

}  // namespace
