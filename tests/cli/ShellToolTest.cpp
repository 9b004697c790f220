// The qxstring command as a shell tool: real files in a temporary folder, several inputs, -o,
// exit statuses and messages as iconv and coreutils give them, write errors, wrapping and
// garbage in the codecs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string shellQuoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A byte string from a literal, NUL bytes included.
template <size_t N>
std::string B(const char (&s)[N]) {
    return std::string(s, N - 1);
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class ShellTool : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qxstring_shell_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override { std::system(("rm -rf " + shellQuoted(m_dir)).c_str()); }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    struct Result {
        std::string out, err;
        int status = -1;
    };

    // Runs `qxstring ARGS` with stdin from the given bytes; `shellTail` is appended to the
    // command line as it is (a pipe, say).
    Result run(const std::vector<std::string>& args, const std::string& input = "", const std::string& shellTail = "") {
        spit(path("stdin"), input);
        // Built by appends: gcc -O3 flags chains of temporaries with a false restrict warning.
        std::string cmd = shellQuoted(QX_BINARY_DIR "/qxstring");
        for (const std::string& a : args) {
            cmd += ' ';
            cmd += shellQuoted(a);
        }
        cmd += " < ";
        cmd += shellQuoted(path("stdin"));
        cmd += " 2> ";
        cmd += shellQuoted(path("stderr"));
        cmd += shellTail;
        if (shellTail.empty()) {
            cmd += " > ";
            cmd += shellQuoted(path("stdout"));
        }
        std::string line = "sh -c ";
        line += shellQuoted(cmd);
        const int raw = std::system(line.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(path("stdout"));
        r.err = slurp(path("stderr"));
        return r;
    }

    std::string m_dir;
};

}  // namespace

TEST_F(ShellTool, CasesAsRows) {
    spit(path("latin1.txt"), "caf\xE9\n");
    spit(path("more.txt"), "na\xEFve\n");
    struct Case {
        std::vector<std::string> args;
        std::string input, out;
        int status;
        std::string errPart;  // a fragment of standard error ("" when nothing is asked of it)
    };
    const Case cases[] = {
        // Several inputs are one stream; "-" is standard input among them.
        {{"convert", "-f", "latin1", "-t", "utf-8", path("latin1.txt"), "-", path("more.txt")}, "\xE0\n",
         "caf\xC3\xA9\n\xC3\xA0\nna\xC3\xAFve\n", 0, ""},
        {{"convert", "-f", "latin1", "-t", "utf-8", path("missing.txt")}, "", "", 1, "cannot open"},
        {{"convert", "-f", "latin1", "-t", "utf-8", m_dir}, "", "", 1, "Is a directory"},
        // iconv's messages and statuses; -c and //IGNORE drop and succeed; //TRANSLIT is refused.
        {{"convert", "-f", "utf-8", "-t", "latin1"}, "ab\xE2\x82\xAC" "c", "ab", 1,
         "cannot convert to latin1 at position 2 (bytes E2 82 AC)"},
        {{"convert", "-f", "windows-1252", "-t", "utf-8"}, "ab\x81", "ab", 1, "illegal input sequence at position 2"},
        {{"convert", "-c", "-f", "utf-8", "-t", "latin1"}, "ab\xE2\x82\xAC" "c", "abc", 0, ""},
        {{"convert", "-f", "utf-8", "-t", "latin1//TRANSLIT"}, "a", "", 2, "not supported"},
        {{"convert", "--from-code=utf-8", "--to-code=utf-16be"}, B("a"), B("\0a"), 0, ""},
        {{"convert", "-futf-8", "-tutf-16le"}, B("a"), B("a\0"), 0, ""},
        // Numbers and cpNNNN name code pages that convert; short names warn.
        {{"convert", "-f", "1252", "-t", "cp437"}, "\xE9", "\x82", 0, ""},
        {{"convert", "-f", "xy", "-t", "utf-8"}, "a", "a", 0, "ANSI code page"},
        {{"convert", "-f", "no-such", "-t", "utf-8"}, "a", "", 2, "unknown source charset"},
        {{"convert", "--bogus"}, "", "", 2, "Try 'qxstring convert --help'"},
        {{"convert", "-t", "utf-8"}, "", "", 2, "-f/--from-code is required"},
        // Byte order and marks: the mark sets the order and comes out as the target's mark.
        {{"convert", "-f", "utf-16", "-t", "utf-16le"}, B("\xFE\xFF\0a"), B("\xFF\xFE" "a\0"), 0, ""},
        {{"convert", "-f", "utf-16", "-t", "utf-16le", "--no-bom"}, B("\xFE\xFF\0a"), B("a\0"), 0, ""},
        {{"convert", "-f", "utf-8", "-t", "utf-8", "--bom"}, "a", "\xEF\xBB\xBF" "a", 0, ""},
        // Binary-safe: U+0000 passes.
        {{"convert", "-f", "utf-16le", "-t", "utf-8"}, B("a\0\0\0b\0"), B("a\0b"), 0, ""},
        {{"convert", "-f", "utf-8", "-t", "windows-1252"}, B("a\0b"), B("a\0b"), 0, ""},
        // Codecs: wrapping, empty input, line breaks and garbage.
        {{"encode", "base64", "-w", "4"}, "abcd", "YWJj\nZA==\n", 0, ""},
        {{"encode", "base64"}, "", "", 0, ""},
        {{"encode", "-d", "base64"}, "YWJj\nZA==\n", "abcd", 0, ""},
        {{"decode", "base64"}, "YW*Jj", "", 1, "invalid base64 input at byte 2"},
        {{"decode", "-i", "base64"}, "YW*Jj", "abc", 0, ""},
        {{"decode", "base64"}, "YQ==\nYmM=\n", "abc", 0, ""},                      // concatenated texts
        {{"decode", "base64"}, "YQ=YmM=\n", "", 1, "invalid base64 input at byte 3"},  // padding cut short
        {{"decode", "base32"}, "MFRGGZDF\nMY======\n", "abcdef", 0, ""},
        {{"decode", "hex"}, "4a4b\n4c\n", "JKL", 0, ""},
        {{"decode", "hex"}, "4a4", "J", 1, "odd number"},                         // what came before stays
        {{"encode", "rot13", path("missing.txt")}, "", "", 2, "unknown codec"},  // checked before reading
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        const Result r = run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << line;
        if (!c.errPart.empty()) {
            EXPECT_NE(r.err.find(c.errPart), std::string::npos) << line << "\n" << r.err;
        }
    }
}

TEST_F(ShellTool, OutputFileAndWriteErrors) {
    Result r = run({"convert", "-f", "latin1", "-t", "utf-8", "-o", path("out.txt")}, "caf\xE9");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(path("out.txt")), "caf\xC3\xA9");
    // A full device.
    r = run({"encode", "hex", "-o", "/dev/full"}, std::string(100000, 'x'));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    r = run({"convert", "-f", "utf-8", "-t", "utf-16le"}, "abc", " > /dev/full");
    EXPECT_EQ(r.status, 1);
    // A pipe whose reader has gone, with SIGPIPE ignored: the write error is reported.
    const std::string cmd = "trap '' PIPE; ( " + shellQuoted(QX_BINARY_DIR "/qxstring") + " encode hex < " + shellQuoted(path("stdin")) +
                            " 2> " + shellQuoted(path("stderr")) + "; echo $? > " + shellQuoted(path("rc")) + " ) | head -c 1 > /dev/null";
    spit(path("stdin"), std::string(4 << 20, 'x'));
    std::system(("sh -c " + shellQuoted(cmd)).c_str());
    EXPECT_EQ(slurp(path("rc")), "1\n");
    EXPECT_NE(slurp(path("stderr")).find("Broken pipe"), std::string::npos) << slurp(path("stderr"));
}

TEST_F(ShellTool, ListsCharsets) {
    const Result r = run({"--list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("shift-jis"), std::string::npos);
    EXPECT_NE(r.out.find(" 932  yes      original"), std::string::npos) << r.out.substr(0, 400);
    EXPECT_NE(r.out.find("utf-32le"), std::string::npos);
    EXPECT_NE(r.out.find(" added"), std::string::npos);
    EXPECT_EQ(run({"convert", "-l"}).out, r.out);
}
