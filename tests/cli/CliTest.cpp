// The qxstring command, run as a separate process on small inputs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "datetime/ZoneScope.h"

namespace {

struct RunResult {
    std::string out;
    int status = -1;
};

std::string quoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the command with the given arguments and standard input; stderr is discarded.
RunResult run(const std::vector<std::string>& args, const std::string& input) {
    const std::string inPath = testing::TempDir() + "qxstring_cli_input_" + std::to_string(getpid());
    {
        std::ofstream f(inPath, std::ios::binary);
        f << input;
    }
    std::string cmd = quoted(QX_BINARY_DIR "/qxstring");
    for (const std::string& a : args) {
        cmd += ' ';
        cmd += quoted(a);
    }
    cmd += " < ";
    cmd += quoted(inPath);
    cmd += " 2>/dev/null";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::remove(inPath.c_str());
    return r;
}

}  // namespace

TEST(Cli, Commands) {
    ASSERT_EQ(access(QX_BINARY_DIR "/qxstring", X_OK), 0) << "build the qxstring command first";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{"codepage", " UTF_8", "shift_jis", "utf-9"}, "",
         " UTF_8\tutf-8\t65001\nshift_jis\tshift-jis\t932\nutf-9\tutf-9\t0\n", 1},
        {{"encode", "base64"}, "abc", "YWJj\n", 0},
        {{"encode", "modbase64"}, "\xFB\xFF", "-_8=\n", 0},
        {{"encode", "base32"}, "abc", "MFRGG===\n", 0},
        {{"encode", "hex"}, "\xFE\x01", "FE01\n", 0},
        {{"encode", "url"}, "a b,c/d", "a%20b,c%2Fd\n", 0},
        {{"encode", "url2396"}, "(~$", "(~%24\n", 0},
        {{"encode", "rot13"}, "abc", "", 2},                                      // usage: unknown codec
        {{"decode", "base64"}, "YW Jj\r\n", "abc", 0},
        {{"decode", "base32"}, "mfrgg===", "abc", 0},
        {{"decode", "hex"}, " 4A4b\n", "JK", 0},
        {{"decode", "url"}, "a+b%41%4", "a bA", 0},
        {{"decode", "url"}, "a%41\r\n", "aA", 0},                                 // the line break goes
        {{"decode", "rot13"}, "abc", "", 2},
        // Every name the encoding members take, and the charset step of -c.
        {{"encode", "quoted-printable"}, "a=b\xE9", "a=3Db=E9\n", 0},
        {{"encode", "qp", "-c", "utf-8"}, "\xC3\xA9", "=C3=A9\n", 0},
        {{"encode", "Q", "-c", "iso-8859-1"}, "\xC3\xA9 a,b", "=?iso-8859-1?Q?=E9_a=2Cb?=\n", 0},
        {{"encode", "B"}, "abc", "=?utf-8?B?YWJj?=\n", 0},
        {{"encode", "uu"}, "Cat", "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n", 0},
        {{"encode", "url_rfc1738"}, "($ ", "($%20\n", 0},
        {{"encode", "hex", "-c", "utf-16le"}, "a", "6100\n", 0},
        {{"encode", "base64", "-c", "no-such-charset"}, "abc", "", 2},
        {{"decode", "qp"}, "caf=E9=\r\n!\n", "caf\xE9!\r\n", 0},
        {{"decode", "qp", "-c", "windows-1252"}, "caf=E9", "caf\xC3\xA9", 0},
        {{"decode", "B", "-c", "windows-1252"}, "=?utf-8?B?w6k=?=", "\xC3\xA9", 0},   // B gives UTF-8 already
        {{"decode", "Q"}, "Re: =?iso-8859-1?Q?caf=E9?= and =?utf-8?Q?more?=\n", "Re: caf\xC3\xA9 and more\n", 0},
        {{"decode", "uu"}, "begin 644 x\n#0V%T\nend\n", "Cat", 0},
        {{"decode", "url_rfc3986"}, "a%41\n", "aA", 0},
        {{"decode", "hex", "-c"}, "41", "", 2},                                      // -c without a charset
        {{"convert", "-f", "latin1", "-t", "utf-16be", "--bom"}, "\xE9", std::string("\xFE\xFF\0\xE9", 4), 0},
        {{"convert", "-f", "utf-8", "-t", "no-such-charset"}, "abc", "", 2},
        {{"convert", "-f", "utf-8", "-t", "x-cp50227"}, "abc", "", 2},                // a name without converter
        {{"convert", "-f", "utf-8", "-t", "iso-2022-jp"}, "a\xE3\x81\x82\n", "a\x1B$B$\"\x1B(B\n", 0},
        {{"convert", "-f", "csISO2022JP", "-t", "utf-8"}, "a\x1B$B$\"", "a\xE3\x81\x82", 0},
        {{"convert", "-c", "-f", "iso-2022-jp", "-t", "utf-8"}, "a\x1B$Zb", "ab", 0},  // an unknown escape, dropped
        {{"convert", "-f", "iso-2022-jp", "-t", "utf-8"}, "x\na\x1B$Zb", "x\n", 1},   // ... or stopping at its line
        {{"convert", "-c", "-f", "shift_jis", "-t", "iso-2022-jp"}, "\xFA\x4A" "b", "b", 0},  // no JIS X 0208 form
        {{"convert", "-f", "utf-8", "-t", "iso-2022-kr"}, "\xEA\xB0\x80", "\x1B$)C\x0E\x30\x21", 0},
        {{"convert", "-c", "-f", "utf-8", "-t", "iso-2022-kr"}, "\xEB\x98\xA0!", "\x1B$)C!", 0},  // outside KS X 1001
        {{"convert", "-f", "iso-2022-kr", "-t", "utf-8"}, "\x1B$)C\x0E\x30\x21\x0F!", "\xEA\xB0\x80!", 0},
        {{"convert", "-f", "utf-8", "-t", "utf-16", QX_SOURCE_DIR}, "", "", 1},       // a directory
        {{"encode", "base64", QX_SOURCE_DIR}, "", "", 1},
        // Input that does not convert stops the conversion with status 1 after what came
        // before it, as iconv does; -c drops it and goes on.
        {{"convert", "-f", "windows-1252", "-t", "utf-8"}, "a\x81" "b", "a", 1},
        {{"convert", "-c", "-f", "windows-1252", "-t", "utf-8"}, "a\x81" "b", "ab", 0},
        {{"convert", "-f", "shift_jis", "-t", "utf-8"}, "a\x82", "a", 1},
        {{"convert", "-f", "utf-8", "-t", "latin1"}, "x\xFFy", "x", 1},
        {{"convert", "-f", "utf-8", "-t", "latin1//IGNORE"}, "x\xFFy", "xy", 0},
        {{"convert", "-f", "utf-8", "-t", "latin1"}, "x\xC3\xA9", "x\xE9", 0},
        // --bom writes one mark, whatever mark the input had.
        {{"convert", "-f", "utf-8", "-t", "utf-8", "--bom"}, "\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a", 0},
        {{"convert", "-f", "utf-16", "-t", "utf-16", "--bom"}, std::string("\xFE\xFF\0a", 4),
         std::string("\xFF\xFE" "a\0", 4), 0},
        {{"convert", "-f", "utf-8"}, "abc", "abc", 0},                               // -t defaults to UTF-8
        // Calls on one object in turn: a property put, methods, property reads.
        {{"call", "QxString.QxString", "Str=h\xC3\xA9llo", "--", "Append", "!", "--", "Str", "--", "Length", "--",
          "Left", "2"},
         "", "h\xC3\xA9llo!\n6\nh\xC3\xA9\n", 0},
        {{"call", "QxString.StrFun", "Shorten", "abcdef", "2", "--", "Contains", "abc", "b"}, "", "abcd\n1\n", 0},
        {{"call", "QxString.QxString", "AppendMultibyte", "hex:68C3A9", "utf-8", "--", "EmitMultibyte", "utf-16be"},
         "", "006800E9\n", 0},
        {{"call", "QxString.QxString", "AppendMultibyte", "hex:6", "utf-8"}, "", "", 1},  // half a byte
        {{"call", "QxString.StrFun", "Shorten", "abcdef", "two"}, "", "", 1},      // not a number
        {{"call", "QxString.StrFun", "Shorten", "abcdef"}, "", "", 1},             // too few arguments
        {{"call", "QxString.QxString", "NoSuchMember"}, "", "", 1},
        {{"call", "No.Such.Class", "Str"}, "", "", 1},
        {{"call", "QxString.QxString", "Str", "--"}, "", "\n", 2},                // an empty call after one
        {{"members", "No.Such.Class"}, "", "", 1},
        {{}, "", "", 2},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        const RunResult r = run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(r.out, c.out) << line;
    }
}

// Dates in three zones: the RFC 3339 text and the Unix time are the instant in UTC; with
// --local the RFC 822 text and the automation date are the zone's wall-clock time.
TEST(Cli, Date) {
    struct Case {
        const char* zone;
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {"UTC", {"date", "Sun, 15 Oct 2023 12:00:00 GMT"},
         "Sun, 15 Oct 2023 12:00:00 GMT\t2023-10-15T12:00:00Z\t1697371200\t45214.5\n", 0},
        {"America/New_York", {"date", "--local", "15 Oct 2023 08:00:00 -0400", "2023-11-14T22:13:20Z"},
         "Sun, 15 Oct 2023 08:00:00 -0400\t2023-10-15T12:00:00Z\t1697371200\t45214.333333333336\n"
         "Tue, 14 Nov 2023 17:13:20 -0500\t2023-11-14T22:13:20Z\t1700000000\t45244.71759259259\n",
         0},
        {"Asia/Kolkata", {"date", "--local", "2023-10-15T23:30:00-05:00"},
         "Mon, 16 Oct 2023 10:00:00 +0530\t2023-10-16T04:30:00Z\t1697430600\t45215.416666666664\n", 0},
        {"Asia/Kolkata", {"date", "2023-10-15T23:30:00-05:00"},
         "Mon, 16 Oct 2023 04:30:00 GMT\t2023-10-16T04:30:00Z\t1697430600\t45215.1875\n", 0},
        // The good texts are printed, the others named on stderr; the status tells.
        {"UTC", {"date", "garbage", "1 Jan 1970 00:00 UT", "  "},
         "Thu, 01 Jan 1970 00:00:00 GMT\t1970-01-01T00:00:00Z\t0\t25569\n", 1},
        {"UTC", {"date"}, "", 2},                                              // usage: no text
        {"UTC", {"date", "--local"}, "", 2},
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        const RunResult r = run(c.args, "");
        EXPECT_EQ(r.status, c.status) << c.zone << " " << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.zone << " " << c.args.back();
    }
}

// The members of a class with their parameters and what they do, one member a pair of lines.
TEST(Cli, Members) {
    const RunResult r = run({"members", "QxString.DtObj"}, "");
    EXPECT_EQ(r.status, 0);
    const std::string head =
        "get    Utc() -> int32\n       Returns 1 when the fields are UTC, 0 when they are local time.\n"
        "put    Utc(newVal: int32)\n       Sets whether the fields are UTC (nonzero) or local time.\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_NE(r.out.find("method DeSerialize(serializedDtObj: string)\n"), std::string::npos);
}

// The bundled samples: every file decodes to UTF-8 and encodes back to the same bytes.
TEST(Cli, Samples) {
    const RunResult r = run({"samples", QX_SOURCE_DIR "/samples"}, "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" 0 failure(s)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_EQ(run({"samples", QX_SOURCE_DIR "/no-such-directory"}, "").status, 1);
}

// Files with byte-order marks round trip with their marks; each kind of problem is reported
// on its line and counted.
TEST(Cli, SamplesWithMarksAndProblems) {
    const std::string dir = testing::TempDir() + "qxstring_cli_samples_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf " + quoted(dir) + " && mkdir -p " + quoted(dir + "/sub")).c_str()), 0);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"u8bom.txt", "\xEF\xBB\xBF" "abc\n"},
        {"u32le.txt", std::string("\xFF\xFE\0\0a\0\0\0", 8)},
        {"u32be.txt", std::string("\0\0\xFE\xFF\0\0\0b", 8)},
        {"u16be.txt", std::string("\xFE\xFF\0c", 4)},
    };
    for (const auto& f : files) std::ofstream(dir + "/" + f.name, std::ios::binary) << f.bytes;
    std::ofstream(dir + "/manifest.txt") << "u8bom.txt utf-8\nu32le.txt utf-32\nu32be.txt utf-32\nu16be.txt utf-16\n"
                                            "sub utf-8\nmissing.txt utf-8\nx.txt x-cp50227\ny.txt no-such-charset\n";
    const RunResult r = run({"samples", dir}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("8 file(s), 4 failure(s)\n"), std::string::npos) << r.out;
    for (const auto& f : files) {
        const size_t at = r.out.find(f.name);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_NE(r.out.substr(at, r.out.find('\n', at) - at).find("round trip ok"), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find("    | abc\n"), std::string::npos) << "the mark is not text: " << r.out;
    EXPECT_NE(r.out.find("cannot read the file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("no converter for this charset"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("unknown charset"), std::string::npos) << r.out;
    std::system(("rm -rf " + quoted(dir)).c_str());
}

// Help for the command and every subcommand goes to standard output with status 0.
TEST(Cli, HelpAndVersion) {
    for (const char* sub : {"", "convert", "encode", "decode", "samples", "codepage", "list", "call", "members", "date"}) {
        std::vector<std::string> args;
        if (*sub) args.push_back(sub);
        args.push_back("--help");
        const RunResult r = run(args, "");
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_NE(r.out.find(std::string("Usage: qxstring") + (*sub ? " " : "") + sub), std::string::npos) << r.out;
    }
    EXPECT_NE(run({"convert", "--help"}, "").out.find("Exit status: 0"), std::string::npos);
    const RunResult v = run({"--version"}, "");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "qxstring 9.5.0\n");
}
