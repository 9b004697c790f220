// Our header-word, quoted-printable and uuencode codecs beside GMime's (a mail library used by
// real mail clients), on the examples of RFC 2045 and RFC 2047, a few hundred generated header
// lines (tests/encoding/data/header-lines.txt) and round trips through both. The places where
// the two differ on purpose are pinned down in Differences; the README lists them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "encoding/ContentCoding.h"
#include "encoding/Uu.h"
#include "log/LogBase.h"
#include "text/DataBuffer.h"
#include "text/StringBuffer.h"

#ifdef QX_HAVE_GMIME
#include <gmime/gmime.h>
#endif

using namespace quidlex;

namespace {

std::string fileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The committed header lines are what their generator writes.
TEST(HeaderLines, RegenerateGivesTheSameBytes) {
    if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    const std::string out = testing::TempDir() + "qx-header-lines-check.txt";
    const std::string cmd = "python3 " QX_SOURCE_DIR "/tools/headerlines/make_header_lines.py '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(fileText(out), fileText(QX_SOURCE_DIR "/tests/encoding/data/header-lines.txt"));
    std::remove(out.c_str());
}

#ifdef QX_HAVE_GMIME

std::string oursHeader(const std::string& in) {
    StringBuffer sb;
    EXPECT_TRUE(sb.appendBytes(in.data(), static_cast<uint32_t>(in.size())));
    LogNull log;
    EXPECT_TRUE(ContentCoding::decodeHeaderWords(sb, log));
    return std::string(sb.getString(), sb.getSize());
}

[[maybe_unused]] std::string oursQpEncode(const std::string& in) {
    StringBuffer sb;
    EXPECT_TRUE(ContentCoding().encodeQuotedPrintable(in.data(), static_cast<uint32_t>(in.size()), sb));
    return std::string(sb.getString(), sb.getSize());
}

[[maybe_unused]] std::string oursQpDecode(const std::string& in) {
    DataBuffer db;
    ContentCoding::decodeQuotedPrintable(in.data(), static_cast<uint32_t>(in.size()), db);
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()) : "";
}

// Line breaks as our decoder gives them: every CR LF or LF becomes CR LF.
[[maybe_unused]] std::string crlfLines(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        if (s[i] == '\n') out += '\r';
        out += s[i];
    }
    return out;
}

[[maybe_unused]] std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Real text when the benchmark corpora have been made (bench/make_corpora.py), else a few
// lines of our own.
[[maybe_unused]] std::string sampleText(const char* name) {
    const char* dir = std::getenv("QX_CORPORA");
    std::ifstream f(std::string(dir ? dir : QX_BINARY_DIR "/../corpora") + "/" + name, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!s.empty()) return s;
    return "Le c\xC5\x93ur a ses raisons que la raison ne conna\xC3\xAEt point.\n"
           "From the start, a line may begin with a dot:\n.like this one \n\tand tabs\t\n"
           "Die M\xC3\xBCllerstra\xC3\x9F" "e f\xC3\xBChrt \xC3\xBC" "ber die Br\xC3\xBC" "cke.\r\n";
}

class Gmime : public testing::Test {
protected:
    static void SetUpTestSuite() { g_mime_init(); }
    static void TearDownTestSuite() { g_mime_shutdown(); }

    static std::string header(const std::string& in) {
        char* r = g_mime_utils_header_decode_text(nullptr, in.c_str());
        std::string s = r ? r : "";
        g_free(r);
        return s;
    }
    static std::string run(GMimeContentEncoding encoding, bool encode, const std::string& in) {
        GMimeEncoding st;
        if (encode) g_mime_encoding_init_encode(&st, encoding);
        else g_mime_encoding_init_decode(&st, encoding);
        std::vector<char> out(g_mime_encoding_outlen(&st, in.size()) + 16);
        const size_t n = g_mime_encoding_flush(&st, in.data(), in.size(), out.data());
        return std::string(out.data(), n);
    }
    static std::string uuDecodeBody(const std::string& body) {
        std::vector<unsigned char> out(body.size() + 64);
        int state = GMIME_UUDECODE_STATE_BEGIN;
        guint32 save = 0;
        const size_t n = g_mime_encoding_uudecode_step(reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                                                       out.data(), &state, &save);
        return std::string(reinterpret_cast<char*>(out.data()), n);
    }
};

TEST_F(Gmime, Rfc2047Examples) {
    const char* examples[] = {
        "(=?ISO-8859-1?Q?a?=)",
        "(=?ISO-8859-1?Q?a?= b)",
        "(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)",
        "(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)",
        "(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)",
        "(=?ISO-8859-1?Q?a_b?=)",
        "(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)",
        "=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>",
        "=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>",
        "=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>",
        "=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n    =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
        "Nathaniel Borenstein <nsb@thumper.bellcore.com> (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)",
        "=?utf-8?Q?a?= and b",
        "x =?utf-8?Q?broken",
    };
    for (const char* e : examples) EXPECT_EQ(oursHeader(e), header(e)) << e;
}

// Whether a B word padded with "=" is followed, after white space only, by another word.
bool paddedWordBeforeAnother(const std::string& h) {
    for (size_t i = h.find("=?="); i != std::string::npos; i = h.find("=?=", i + 1)) {
        const size_t next = h.find_first_not_of(" \t\r\n", i + 3);
        if (next != std::string::npos && h.compare(next, 2, "=?") == 0) return true;
    }
    return false;
}

TEST_F(Gmime, HeaderLines) {
    std::ifstream f(QX_SOURCE_DIR "/tests/encoding/data/header-lines.txt", std::ios::binary);
    ASSERT_TRUE(f) << "tests/encoding/data/header-lines.txt";
    std::string line;
    int lines = 0, gmimeLost = 0;
    while (std::getline(f, line)) {
        const size_t tab = line.rfind('\t');
        ASSERT_NE(tab, std::string::npos);
        std::string h = line.substr(0, tab);
        const std::string expect = line.substr(tab + 1);
        for (size_t i = h.find("\\n"); i != std::string::npos; i = h.find("\\n", i + 2)) h.replace(i, 2, "\r\n");
        EXPECT_EQ(oursHeader(h), expect) << h;
        // GMime joins the encoded text of adjacent words before decoding it; after a B word
        // that ends in "=" padding, the words that follow it are lost there.
        const std::string theirs = header(h);
        if (theirs != expect) {
            ++gmimeLost;
            EXPECT_TRUE(paddedWordBeforeAnother(h)) << h << "\n" << theirs;
        }
        ++lines;
    }
    EXPECT_GE(lines, 300);
    std::printf("%d header lines, GMime lost words in %d\n", lines, gmimeLost);
}

TEST_F(Gmime, QuotedPrintableRoundTrips) {
    const std::string inputs[] = {sampleText("en-64k.txt"), sampleText("fr-64k.txt"), sampleText("ja-64k.txt"),
                                  randomBytes(20000, 3), "end with blanks \t"};
    for (const std::string& in : inputs) {
        // Ours to theirs: every byte comes back.
        EXPECT_EQ(run(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, false, oursQpEncode(in)), in);
        // Theirs to ours: the bytes come back with line breaks as CR LF (GMime writes an LF,
        // and a CR LF, of the input as a hard line break).
        EXPECT_EQ(oursQpDecode(run(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, true, in)), crlfLines(in));
    }
}

TEST_F(Gmime, UuencodeRoundTrips) {
    for (const std::string& in : {sampleText("en-64k.txt"), randomBytes(10000, 5), std::string("Cat")}) {
        DataBuffer db;
        EXPECT_TRUE(db.append(in.data(), static_cast<uint32_t>(in.size())));
        StringBuffer ours;
        Uu uu;
        ASSERT_TRUE(uu.uuEncode(db, "644", "x", ours));
        const std::string text(ours.getString(), ours.getSize());
        EXPECT_EQ(uuDecodeBody(text.substr(text.find('\n') + 1)), in);

        const std::string theirs = "begin 644 x\n" + run(GMIME_CONTENT_ENCODING_UUENCODE, true, in) + "end\n";
        DataBuffer back;
        StringBuffer mode, name;
        ASSERT_TRUE(uu.uuDecode(theirs.c_str(), back, mode, name));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.getData()), back.getSize()), in);
    }
}

// Where the two differ, by design.
TEST_F(Gmime, Differences) {
    struct Case {
        const char* in;
        const char* ours;
        const char* theirs;
    };
    const Case headers[] = {
        {"  lead", "lead", "  lead"},                                // leading blanks of the text
        {"=?utf-8?Q?a?=  ", "a", "a  "},                             // white space after the last word
        {"=?no-such-charset?Q?=E9?=", "\xE9", "\xC3\xA9"},           // unknown charset: bytes kept
    };
    for (const Case& c : headers) {
        EXPECT_EQ(oursHeader(c.in), c.ours) << c.in;
        EXPECT_EQ(header(c.in), c.theirs) << c.in;
    }
    const Case qp[] = {
        {"abc  \r\ndef", "abc\r\ndef", "abc  \r\ndef"},             // trailing blanks of a line
        {"a\nb", "a\r\nb", "a\nb"},                                  // line breaks
        // The sign-extended form: GMime's own encoding of 0xFF before the text "FFFFE9" reads
        // back here as one byte (our encoder writes that "=FF=46FFFE9").
        {"a=FFFFFFE9", "a\xE9", "a\xFF" "FFFFE9"},
        {"end=", "end", "end"},
    };
    for (const Case& c : qp) {
        EXPECT_EQ(oursQpDecode(c.in), c.ours) << c.in;
        EXPECT_EQ(run(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, false, c.in), c.theirs) << c.in;
    }
    // Encoding: we keep CR LF and escape a bare LF; GMime writes LF as its line break.
    EXPECT_EQ(oursQpEncode("a\nb\r\nc"), "a=0Ab\r\nc");
    EXPECT_EQ(run(GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE, true, "a\nb\r\nc"), "a\nb\nc");
}

#else

TEST(Gmime, NotBuilt) { GTEST_SKIP() << "GMime (pkg-config gmime-3.0) was not found; the cross-check is left out"; }

#endif

}  // namespace
