// The command beside glibc's iconv on the bundled samples and on generated text: for every
// charset both know, the same output bytes and the same class of exit status, both ways
// through UTF-8. Mapping differences the README's cross-check names are kept out of the
// generated text (it uses characters both tables map alike).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string shellQuoted(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
    std::string out;
    int status = -1;
};

Outcome runShell(const std::string& cmd, const std::string& outPath) {
    std::string line = "sh -c ";
    line += shellQuoted(cmd);
    line += " 2>/dev/null";
    const int raw = std::system(line.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(outPath);
    return r;
}

bool haveIconv() { return std::system("iconv --version > /dev/null 2>&1") == 0; }

// Our name and glibc's for each charset both know.
struct Pair {
    const char* ours;
    const char* iconv;
};

const Pair kPairs[] = {
    {"utf-8", "UTF-8"},           {"utf-16le", "UTF-16LE"},       {"utf-16be", "UTF-16BE"},
    {"utf-32", "UTF-32LE"},     {"utf-32be", "UTF-32BE"},       {"windows-1252", "CP1252"},
    {"windows-1251", "CP1251"},   {"windows-1250", "CP1250"},     {"iso-8859-1", "ISO-8859-1"},
    {"iso-8859-2", "ISO-8859-2"}, {"iso-8859-5", "ISO-8859-5"},   {"koi8-r", "KOI8-R"},
    {"ibm437", "CP437"},          {"ibm866", "CP866"},            {"shift_jis", "CP932"},
    {"euc-jp", "EUC-JP"},         {"gbk", "CP936"},               {"ks_c_5601-1987", "CP949"},
    {"big5", "CP950"},            {"iso-2022-jp", "ISO-2022-JP"}, {"iso-2022-kr", "ISO-2022-KR"},
};

}  // namespace

TEST(IconvDiff, SamplesAndGeneratedTextConvertAlike) {
    if (!haveIconv()) GTEST_SKIP() << "no iconv";
    char dir[] = "/tmp/qxstring_iconvdiff_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    const std::string qx = shellQuoted(QX_BINARY_DIR "/qxstring");
    // UTF-8 texts: the bundled samples decoded, and lines of Latin, Cyrillic, kana, kanji and
    // Hangul that every table below maps as the others do where it maps them at all.
    std::vector<std::string> texts;
    {
        std::ifstream manifest(QX_SOURCE_DIR "/samples/manifest.txt");
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream f(line);
            std::string file, charset;
            if (!(f >> file >> charset) || file[0] == '#') continue;
            const std::string out = d + "/sample.utf8";
            const Outcome r = runShell(qx + " convert -f " + shellQuoted(charset) + " -t utf-8 --no-bom " +
                                       shellQuoted(std::string(QX_SOURCE_DIR "/samples/") + file) + " -o " + out,
                                   out);
            ASSERT_EQ(r.status, 0) << file;
            texts.push_back(r.out);
        }
    }
    texts.push_back("plain ASCII text, with digits 0123456789 and punctuation !?;:\n");
    texts.push_back("caf\xC3\xA9 na\xC3\xAFve \xC3\xBC\xC3\xB6\xC3\xA4 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n");
    texts.push_back("\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n");
    texts.push_back("\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEC\x95\x88\xEB\x85\x95\n");
    // The differences of mapping that the README's cross-check names, by charset and text:
    // Windows' vendor rows (NEC row 13 such as circled digits, IBM kanji such as U+9AD9) that
    // glibc's EUC-JP and ISO-2022-JP lack, and JIS X 0212 (accented Latin letters) that glibc's
    // EUC-JP has and Windows' 51932 lacks.
    const std::vector<std::pair<std::string, size_t>> known = {
        {"euc-jp", 8}, {"iso-2022-jp", 8}, {"euc-jp", 11}};
    auto isKnown = [&](const char* cs, size_t t) {
        for (const auto& k : known)
            if (k.first == cs && k.second == t) return true;
        return false;
    };
    ASSERT_EQ(texts.size(), 14u) << "the samples changed: review the known differences";
    size_t compared = 0;
    for (const Pair& p : kPairs) {
        for (size_t t = 0; t < texts.size(); ++t) {
            if (isKnown(p.ours, t)) continue;
            const std::string in = d + "/in.utf8", ours = d + "/ours", theirs = d + "/theirs";
            {
                std::ofstream f(in, std::ios::binary);
                f << texts[t];
            }
            // UTF-8 to the charset: the same bytes and the same verdict.
            const Outcome a = runShell(qx + " convert -f utf-8 -t " + p.ours + " " + in + " -o " + ours, ours);
            const Outcome b = runShell(std::string("iconv -f UTF-8 -t ") + p.iconv + " " + in + " -o " + theirs, theirs);
            EXPECT_EQ(a.status == 0, b.status == 0) << p.ours << " text " << t;
            if (a.status == 0 && b.status == 0) {
                EXPECT_EQ(a.out, b.out) << "UTF-8 to " << p.ours << ", text " << t;
                // And back: the charset's bytes to UTF-8.
                const Outcome c = runShell(qx + " convert -f " + std::string(p.ours) + " -t utf-8 " + ours + " -o " + in, in);
                const Outcome e = runShell(std::string("iconv -f ") + p.iconv + " -t UTF-8 " + ours + " -o " + theirs, theirs);
                EXPECT_EQ(c.status, e.status) << p.ours << " text " << t;
                EXPECT_EQ(c.out, e.out) << p.ours << " to UTF-8, text " << t;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, texts.size());
    std::system(("rm -rf " + shellQuoted(d)).c_str());
}
