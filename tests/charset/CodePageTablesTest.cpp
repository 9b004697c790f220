/*
 * Tests how stored code page texts become lookup tables, and how those tables are published.
 * Helpers build such texts from raw table bytes: a storage flag, then base64 of either the plain
 * data or an 8-byte header with a bzip2 stream. The first tests unpack these into a HashConvert
 * and query it in both directions. The later ones walk the supported code pages, comparing
 * direct-index views with hash lookups on freshly built tables, then published tables with fresh
 * builds. Published slots are shared by the whole process, so the allocation failure test needs a
 * code page that the others leave unpublished.
 */
#include "charset/CodePageTables.h"

#include <gtest/gtest.h>

#include <bzlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "charset/DbcsDecodeTable.h"
#include "charset/EncodeTable.h"
#include "charset/HashConvert.h"
#include "charset/UnicodeLookup.h"
#include "log/LogBase.h"
#include "text/Alloc.h"

namespace quidlex {
namespace {

using Bytes = std::vector<uint8_t>;

// Standard padded base64. Full groups of three bytes go through the loop; one or two bytes left
// over are shifted to the top of a 24-bit value, so the missing low bits read as zero. A single
// 0x41 becomes 0x410000, whose two top six-bit groups are both 16, giving "QQ==".
std::string base64(const Bytes& data) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += abc[(v >> s) & 63];
    }
    if (data.size() - i == 1) {
        uint32_t v = data[i] << 16;
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += "==";
    } else if (data.size() - i == 2) {
        uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += "=";
    }
    return out;
}

// a + b without the operator+ overloads (GCC 12 warns falsely about them at -O3).
std::string cat(std::string a, const std::string& b) {
    a.append(b);
    return a;
}

// A compressed stored text ("c", header with the given magic, bzip2 stream) of table data.
// declaredLength replaces the true length in the header when not 0.
std::string compressedText(const Bytes& data, uint32_t magic = 0xB394A7E1u, uint32_t declaredLength = 0) {
    // bzip2 asks for an output buffer of the input size plus 1% plus 600 bytes to guarantee that
    // compression fits, even for the tiny inputs here, which grow.
    std::vector<char> bz(data.size() + data.size() / 100 + 700);
    // Passed in as the buffer's capacity and overwritten with the stream's real length, which
    // bounds the copy into payload below.
    unsigned int bzLen = static_cast<unsigned int>(bz.size());
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so needs a
    // void function.
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(bz.data(), &bzLen,
                                       const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                                       static_cast<unsigned int>(data.size()), 9, 0, 0),
              BZ_OK);
    Bytes payload;
    // Both header fields are little-endian: 0xB394A7E1 is stored as E1 A7 94 B3, the same bytes
    // the hand-built headers in CorruptTextsLeaveTheTableEmpty spell out.
    for (int s = 0; s < 32; s += 8) payload.push_back(static_cast<uint8_t>(magic >> s));
    // Since 0 means "use the true length", a declared length of 0 can't be produced here; the test
    // case for it assembles its header by hand.
    uint32_t length = declaredLength != 0 ? declaredLength : static_cast<uint32_t>(data.size());
    for (int s = 0; s < 32; s += 8) payload.push_back(static_cast<uint8_t>(length >> s));
    payload.insert(payload.end(), bz.begin(), bz.begin() + bzLen);
    return cat("c", base64(payload));
}

// No header and no compression, so a test can cut or patch the table bytes without bzip2 noticing
// first.
std::string plainText(const Bytes& data) { return cat("x", base64(data)); }

std::string find(const HashConvert& h, const Bytes& key) {
    uint32_t len = 0;
    const uint8_t* v = h.lookup(key.data(), static_cast<uint32_t>(key.size()), len);
    return v == nullptr ? std::string("<none>") : std::string(reinterpret_cast<const char*>(v), len);
}

// The direction matters to the result: with encode false the table maps code to unit, with encode
// true unit to code.
bool unpack(const std::string& text, HashConvert& h, bool encode) {
    LogNull log;
    return CodePageTables::unpackTable(text.data(), static_cast<uint32_t>(text.size()), h, encode, log);
}

// Table data: "x" (no ASCII flag), "u" (delta format), a single-byte section
// 41 -> U+0410 and C1 -> U+0411, then the double-byte pairs (0x1234, 0x0041) and
// (0xFFFF, 0x0001): the running code wraps to 0x1233 and the unit becomes U+0042.
const Bytes kDeltaData = {'x', 'u', 0x41, 0x10, 0x04, 0x80, 0x01, 0x00, 0x00,
                          0x34, 0x12, 0x41, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00};

// The text with a line break and a space after every 19 characters.
std::string wrapped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // The break falls after characters 19, 38 and so on, with no regard to base64's groups of
        // four, so the reader has to carry partial groups across skipped bytes.
        if (i % 19 == 18) out += "\r\n ";
    }
    return out;
}

TEST(CodePageTables, DeltaFormatInBothDirectionsAndBothStorageFlags) {
    // Base64 as the library reads it: bytes outside the alphabet are skipped, a lone final
    // character gives nothing and "=" ends the text.
    const std::string unpadded = compressedText(kDeltaData).substr(0, compressedText(kDeltaData).find('='));
    // All six spellings must give the same four entries. In the fifth, QUJD would decode to three
    // more bytes if reading went on past the "=".
    for (const std::string& text : {compressedText(kDeltaData), plainText(kDeltaData),
                                    wrapped(compressedText(kDeltaData)), cat(unpadded, "A"),
                                    cat(compressedText(kDeltaData), "=QUJD"), cat(plainText(kDeltaData), "*")}) {
        SCOPED_TRACE(text);
        HashConvert dec, enc;
        ASSERT_TRUE(dec.setBucketCount(4919));
        ASSERT_TRUE(enc.setBucketCount(7669));
        ASSERT_TRUE(unpack(text, dec, false));
        ASSERT_TRUE(unpack(text, enc, true));
        EXPECT_EQ(dec.asciiFlag(), 0);
        // Units are stored low byte first, so U+0410 is 10 04, while double-byte codes are stored
        // high byte first, so 0x1234 is 12 34. The encode checks below have the same two orders
        // with key and value swapped.
        EXPECT_EQ(find(dec, {0x41}), "\x10\x04");
        EXPECT_EQ(find(dec, {0xC1}), "\x11\x04");
        // The explicit length is needed: as a plain literal, "\x41\x00" would end at its zero byte
        // and compare as one character.
        EXPECT_EQ(find(dec, {0x12, 0x34}), std::string("\x41\x00", 2));
        EXPECT_EQ(find(dec, {0x12, 0x33}), std::string("\x42\x00", 2));
        EXPECT_EQ(find(enc, {0x10, 0x04}), "\x41");
        EXPECT_EQ(find(enc, {0x41, 0x00}), "\x12\x34");
        EXPECT_EQ(find(enc, {0x42, 0x00}), "\x12\x33");
        EXPECT_EQ(dec.entryCount(), 4u);
        EXPECT_EQ(enc.entryCount(), 4u);
    }
}

TEST(CodePageTables, CorruptTextsLeaveTheTableEmpty) {
    std::string good = compressedText(kDeltaData);
    // A well-formed table of 2 + 40 * 3 + 3 = 125 bytes, each step adding 1 to both byte and unit.
    // Declared as 60 bytes below, it can be refused only because of the length.
    Bytes longer = {'x', 'u'};
    for (int i = 0; i < 40; ++i) longer.insert(longer.end(), {0x01, 0x01, 0x00});
    longer.insert(longer.end(), {0x00, 0x00, 0x00});
    std::string damagedStream = good;
    // Behind the "c", this character carries the low six bits of payload byte 29. The header takes
    // 8 bytes, so the change lands in byte 21 of the bzip2 stream and leaves magic and length
    // intact.
    damagedStream[40] = damagedStream[40] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        {"wrong magic", compressedText(kDeltaData, 0xB394A7E2u), false},
        // The "*" is skipped, so every later character lands six bits off.
        {"base64 character replaced by another byte", cat(cat(good.substr(0, 20), "*"), good.substr(21)), false},
        {"no base64 character at all", "c*** \r\n", false},
        {"damaged bzip2 stream", damagedStream, false},
        {"header only", cat("c", base64({0xE1, 0xA7, 0x94, 0xB3, 0x13, 0, 0, 0})), false},
        {"declared length too small for the stream", compressedText(longer, 0xB394A7E1u, 60), false},
        {"declared length beyond any table", compressedText(kDeltaData, 0xB394A7E1u, 0xFFFFFFF0u), false},
        {"flag only", "c", false},
        {"fewer than 8 bytes: empty data", cat("c", base64({0xE1, 0xA7, 0x94})), true},
        {"length 0: empty data", cat("c", base64({0xE1, 0xA7, 0x94, 0xB3, 0, 0, 0, 0, 'B', 'Z'})), true},
    };
    for (const Case& c : cases) {
        HashConvert h;
        ASSERT_TRUE(h.setBucketCount(283));
        // Return value and contents are checked separately: the last two cases report success and
        // still leave no entries, whereas a text that decodes to no bytes at all is a failure.
        EXPECT_EQ(unpack(c.text, h, false), c.loads) << c.name;
        EXPECT_EQ(h.entryCount(), 0u) << c.name;
    }
}

TEST(CodePageTables, PatchRemovesAndReAddsInEncodeDirectionOnly) {
    // Base: U+0041 -> 41 and 81 40, U+0042 -> 42, U+3000 -> 81 40.
    const Bytes base = {'a', 'u', 0x41, 0x41, 0x00, 0x01, 0x01, 0x00, 0x00,
                        0x40, 0x81, 0x41, 0x00, 0x00, 0x00};
    // Patch: remove U+0042; U+0041 becomes C1 only; U+3000 becomes 82 A0.
    const Bytes patchData = {'x', 'd', 0x42, 0x00, 0x00, 0x00,   // removals: U+0042
                             0xC1, 0x41, 0x00, 0x00,             // byte C1 <- U+0041
                             0x82, 0xA0, 0x00, 0x30, 0x00, 0x00};  // code 82 A0 <- U+3000
    // Traced through the delta format, base gives byte 41 for U+0041, then 41 + 1 = 42 for U+0041
    // + 1 = U+0042, then the pair 0x8140 for U+0041 again. In the "d" data the pair code is
    // written high byte first (82 A0), unlike the low-first pairs of the "u" data.
    HashConvert enc;
    ASSERT_TRUE(enc.setBucketCount(4919));
    ASSERT_TRUE(unpack(compressedText(base), enc, true));
    EXPECT_EQ(enc.asciiFlag(), 1);
    EXPECT_EQ(find(enc, {0x41, 0x00}), "\x41");  // the single byte was inserted first
    // Unpacked into the same table without clearing it, since a patch only makes sense on top of
    // its base.
    ASSERT_TRUE(unpack(plainText(patchData), enc, true));
    EXPECT_EQ(enc.asciiFlag(), 0);  // the patch text's flag byte counts
    EXPECT_EQ(find(enc, {0x41, 0x00}), "\xC1");
    EXPECT_EQ(find(enc, {0x42, 0x00}), "<none>");
    EXPECT_EQ(find(enc, {0x00, 0x30}), "\x82\xA0");
    // Two entries, for U+0041 and U+3000. The count shows that both older codes of U+0041 are
    // gone, not merely hidden behind the new one, which a lookup alone could not tell.
    EXPECT_EQ(enc.entryCount(), 2u);

    HashConvert dec;
    ASSERT_TRUE(dec.setBucketCount(4919));
    // In the decode direction a patch text is accepted but adds nothing.
    ASSERT_TRUE(unpack(plainText(patchData), dec, false));
    EXPECT_EQ(dec.entryCount(), 0u);
}

TEST(CodePageTables, TruncatedBodyKeepsTheEntriesBeforeTheCut) {
    // Starts at 2 so that both flag bytes are present, and stops before the full size, so at least
    // part of the closing zeros is missing.
    for (size_t cut = 2; cut < kDeltaData.size(); ++cut) {
        Bytes data(kDeltaData.begin(), kDeltaData.begin() + cut);
        HashConvert h;
        ASSERT_TRUE(h.setBucketCount(283));
        EXPECT_TRUE(unpack(plainText(data), h, false));
        // Entries end after bytes 5, 8, 13 and 17; byte 9 is the zero that closes the single-byte
        // section. A cut of 12 leaves three of the first pair's four bytes, so only the two
        // single-byte entries count. Cuts of 17 and 18 lose only closing zeros and keep all four.
        uint32_t expected = cut >= 17 ? 4 : cut >= 13 ? 3 : cut >= 5 ? 1 + (cut >= 8) : 0;
        EXPECT_EQ(h.entryCount(), expected) << cut;
    }
}

TEST(CodePageTables, StoredTextsComeInPiecesOf400) {
    uint32_t count = 0;
    const StoredTableText* texts = storedTableTexts(count);
    uint32_t pages = 0;
    CodePageTables::supportedCodePages(pages);
    EXPECT_EQ(count, pages);  // one text per code page: 10001's is its patch of the 932 table
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(CodePageTables::isSupported(texts[i].codePage)) << texts[i].codePage;
        EXPECT_EQ(texts[i].patch, texts[i].codePage == 10001);
        const char* const* p = texts[i].pieces;
        ASSERT_NE(*p, nullptr);
        EXPECT_EQ((*p)[0], 'c');
        // The piece list ends with a null pointer, so reading p[k + 1] is valid whenever p[k] is
        // not null.
        for (uint32_t k = 0; p[k] != nullptr; ++k) {
            size_t len = std::strlen(p[k]);
            total += len;
            bool last = p[k + 1] == nullptr;
            // The first piece also carries the storage flag: one "c" plus 400 characters. Only the
            // last piece may be shorter.
            size_t full = k == 0 ? 401 : 400;
            if (last) EXPECT_LE(len, full);
            else EXPECT_EQ(len, full);
        }
    }
    EXPECT_EQ(total, storedTableTextBytes());
}

// Every table loads, has the bucket counts of its code page, and its direct-index views give
// exactly the answers of the first-inserted-wins lookups.
TEST(CodePageTables, EveryCodePageLoadsAndViewsMatchTheHash) {
    uint32_t count = 0;
    const int* pages = CodePageTables::supportedCodePages(count);
    ASSERT_GE(count, 103u);
    LogNull log;
    for (uint32_t i = 0; i < count; ++i) {
        int cp = pages[i];
        SCOPED_TRACE(cp);
        // The build functions return a new table that the caller deletes and that still has its
        // hash, which the comparison below needs as its reference.
        EncodeTable* enc = CodePageTables::buildEncode(cp);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(enc->hash().bucketCount(), CodePageTables::encodeBucketCount(cp));
        EXPECT_TRUE(enc->hasView());
        // The flag counts as content because it answers the ASCII units without hash entries.
        EXPECT_GT(enc->hash().entryCount() + enc->hash().asciiFlag(), 0u);
        bool fold = cp == 1256 || cp == 28596;
        for (uint32_t u = 0; u < 0x10000; ++u) {
            uint32_t lu = u;
            // Both digit ranges start at a multiple of 16, so the low four bits are the digit:
            // U+0665 and U+06F5 both become 0x35.
            if (fold && ((u >= 0x660 && u <= 0x669) || (u >= 0x6F0 && u <= 0x6F9))) lu = 0x30 + (u & 0xF);
            uint8_t key[2] = {static_cast<uint8_t>(lu), static_cast<uint8_t>(lu >> 8)};
            uint32_t len = 0;
            const uint8_t* v = enc->hash().lookup(key, 2, len);
            uint16_t expect = 0;
            // The ASCII flag takes precedence over the hash but leaves out U+0000. An expected 0
            // means the unit has no code.
            if (enc->hash().asciiFlag() && lu >= 1 && lu < 0x80) expect = static_cast<uint16_t>(lu);
            else if (v != nullptr) expect = len == 1 ? v[0] : static_cast<uint16_t>((v[0] << 8) | v[1]);
            ASSERT_EQ(enc->code(static_cast<uint16_t>(u)), expect) << std::hex << u;
        }
        if (!CodePageTables::isDoubleByte(cp)) {
            UnicodeLookup* dec = CodePageTables::buildSingleByteDecode(cp);
            ASSERT_NE(dec, nullptr);
            uint32_t mapped = 0;
            // Byte 0 is left out because a unit of 0 also stands for an unmapped byte.
            for (uint32_t byte = 1; byte < 256; ++byte) mapped += dec->unit(static_cast<uint8_t>(byte)) != 0;
            EXPECT_GE(mapped, 127u);
            delete dec;
        } else {
            DbcsDecodeTable* dec = CodePageTables::buildDoubleByteDecode(cp, log);
            ASSERT_NE(dec, nullptr);
            EXPECT_EQ(dec->hash().bucketCount(), CodePageTables::decodeBucketCount(cp));
            ASSERT_TRUE(dec->hasView());
            const CodePageKind kind = CodePageTables::info(cp)->kind;
            const bool paired = kind == CodePageKind::Paired || kind == CodePageKind::Iscii;
            EXPECT_GT(dec->hash().entryCount(), paired ? 100u : 7000u);
            for (uint32_t code = 0; code < 0x10000; ++code) {
                // Lead byte, then trail byte: the key order of the hash is also the index order of
                // rows().
                uint8_t key[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
                uint32_t len = 0;
                const uint8_t* v = dec->hash().lookup(key, 2, len);
                uint16_t expect = v == nullptr ? 0 : static_cast<uint16_t>(v[0] | (v[1] << 8));
                ASSERT_EQ(dec->rows()[key[0]][key[1]], expect) << std::hex << code;
            }
            for (uint32_t byte = 1; byte < 256; ++byte) {
                uint8_t key = static_cast<uint8_t>(byte);
                uint32_t len = 0;
                const uint8_t* v = dec->hash().lookup(&key, 1, len);
                uint16_t expect = v == nullptr ? 0 : static_cast<uint16_t>(v[0] | (v[1] << 8));
                // Applied after the lookup so that the flag wins, as in the encode check above.
                if (dec->hash().asciiFlag() && byte < 0x80) expect = static_cast<uint16_t>(byte);
                ASSERT_EQ(dec->singles()[byte], expect) << std::hex << byte;
            }
            if (cp == 10001) {
                // Mac Japanese decodes exactly the pairs of its encode table.
                uint32_t pairs = 0;
                // Each encode entry is looked up backwards, code to unit. The equal count
                // afterwards rules out extra pairs in the decode table.
                enc->hash().forEachEntry([&](const uint8_t* k, uint32_t, const uint8_t* v, uint32_t vl) {
                    Bytes code(v, v + vl);
                    EXPECT_EQ(find(dec->hash(), code), std::string(reinterpret_cast<const char*>(k), 2));
                    ++pairs;
                });
                EXPECT_EQ(pairs, dec->hash().entryCount());
            }
            delete dec;
        }
        delete enc;
    }
}

bool failAll(uint32_t) { return true; }

TEST(CodePageTables, AllocationFailureLeavesTheSlotEmpty) {
    LogNull log;
    // A code page that no other test of this program loads.
    const int cp = 20880;
    // The hook is process-wide state, so it covers just these two loads and is removed before
    // anything is checked; left in place, it would also fail the loads below.
    setAllocFailHook(failAll);
    CodePageTables::loadEncodeTable(cp, log);
    CodePageTables::loadDecodeTable(cp, log);
    setAllocFailHook(nullptr);
    EXPECT_EQ(CodePageTables::encodeTable(cp), nullptr);
    EXPECT_EQ(CodePageTables::singleByteDecodeTable(cp), nullptr);
    // A failed load must not be remembered: the same calls now fill both slots.
    CodePageTables::loadEncodeTable(cp, log);
    CodePageTables::loadDecodeTable(cp, log);
    const EncodeTable* enc = CodePageTables::encodeTable(cp);
    ASSERT_NE(enc, nullptr);
    EXPECT_NE(CodePageTables::singleByteDecodeTable(cp), nullptr);
    // Filled once: loading again keeps the published table.
    CodePageTables::loadEncodeTable(cp, log);
    // Compares addresses, not contents, because callers may already hold the pointer from the
    // first load.
    EXPECT_EQ(CodePageTables::encodeTable(cp), enc);
    // Code pages without tables do nothing.
    CodePageTables::loadEncodeTable(65001, log);
    EXPECT_EQ(CodePageTables::encodeTable(65001), nullptr);
}

// A published table whose view exists holds no hash any more, and its view is the one a fresh
// build (which keeps its hash) makes; 10001 decodes as the inverse of its encode hash, so its
// decode table must come out whole although the published encode table dropped that hash.
TEST(CodePageTables, PublishedTablesKeepOnlyTheirViews) {
    LogNull log;
    uint32_t count = 0;
    const int* pages = CodePageTables::supportedCodePages(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int cp = pages[i];
        if (cp == 20880) continue;  // left to AllocationFailureLeavesTheSlotEmpty
        SCOPED_TRACE(cp);
        // Loads the table if its slot is still empty, so this test does not depend on which tests
        // ran before it.
        const EncodeTable* enc = CodePageTables::acquireEncode(cp, log);
        ASSERT_NE(enc, nullptr);
        ASSERT_TRUE(enc->hasView());
        EXPECT_EQ(enc->hash().entryCount(), 0u);
        EXPECT_EQ(enc->hash().memoryBytes(), 0u);
        EncodeTable* freshEnc = CodePageTables::buildEncode(cp);
        ASSERT_NE(freshEnc, nullptr);
        for (uint32_t u = 0; u < 0x10000; ++u) {
            ASSERT_EQ(enc->code(static_cast<uint16_t>(u)), freshEnc->code(static_cast<uint16_t>(u))) << std::hex << u;
        }
        // Only the fresh copies are deleted here; the published tables stay in their slots for
        // later callers.
        delete freshEnc;
        const UnicodeLookup* singleByte = nullptr;
        const DbcsDecodeTable* dec = nullptr;
        // One call serves both kinds of code page and fills the output that fits: singleByte, or
        // dec for double-byte pages.
        ASSERT_TRUE(CodePageTables::acquireDecode(cp, log, singleByte, dec));
        if (!CodePageTables::isDoubleByte(cp)) {
            EXPECT_NE(singleByte, nullptr);
            continue;
        }
        ASSERT_NE(dec, nullptr);
        ASSERT_TRUE(dec->hasView());
        EXPECT_EQ(dec->hash().entryCount(), 0u);
        DbcsDecodeTable* freshDec = CodePageTables::buildDoubleByteDecode(cp, log);
        ASSERT_NE(freshDec, nullptr);
        for (uint32_t code = 0; code < 0x10000; ++code) {
            ASSERT_EQ(dec->rows()[code >> 8][code & 0xFF], freshDec->rows()[code >> 8][code & 0xFF])
                << std::hex << code;
        }
        EXPECT_EQ(std::memcmp(dec->singles(), freshDec->singles(), 256 * sizeof(uint16_t)), 0);
        EXPECT_EQ(std::memcmp(dec->leadFlags(), freshDec->leadFlags(), 256), 0);
        // Both published tables against the fresh decode table with its hash; the published
        // encode table's flat codes are the one part the fresh decode table has no counterpart of.
        const uint64_t encodeFlat = enc->flatCodes() != nullptr ? EncodeTable::kFlatEntries * sizeof(uint16_t) : 0;
        EXPECT_LT(CodePageTables::loadedMemoryBytes(cp), freshDec->memoryBytes() + encodeFlat);
        delete freshDec;
    }
}

// A file that can't be opened reads as an empty string, so a missing regenerated file shows up as
// a difference from a committed text with content.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The committed texts are the generator's output: regenerating gives the same bytes.
TEST(CodePageTables, GeneratorReproducesTheCommittedTexts) {
    std::string tools = std::string(QX_SOURCE_DIR) + "/tools/tables";
    // The shell command returns nonzero as soon as one of the three tools is absent, and the test
    // is then skipped, not failed.
    if (std::system(("test -d " + tools + "/node_modules/codepage && command -v node >/dev/null && "
                     "command -v bzip2 >/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "node, bzip2 or the codepage package is not installed";
    }
    std::string outDir = std::string(QX_BINARY_DIR) + "/regenerated-tables";
    // The directory is removed first so that files left by an earlier run can't stand in for ones
    // the generator no longer writes.
    ASSERT_EQ(std::system(("rm -rf " + outDir + " && node " + tools + "/generate.js " + outDir).c_str()), 0);
    uint32_t count = 0;
    const StoredTableText* texts = storedTableTexts(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Patch texts have their own name: cp932.txt, but cp10001patch.txt.
        std::string name = "cp" + std::to_string(texts[i].codePage) + (texts[i].patch ? "patch" : "") + ".txt";
        std::string fresh = readFile(outDir + "/" + name);
        EXPECT_EQ(fresh, readFile(std::string(QX_SOURCE_DIR) + "/tables/" + name)) << name;
    }
}

}  // namespace
}  // namespace quidlex
