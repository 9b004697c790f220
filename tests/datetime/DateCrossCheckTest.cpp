// parseRfc822Date against Python's email.utils.parsedate_tz and GMime's
// g_mime_utils_header_decode_date on the Date-header corpus (tools/dates/gen_date_headers.py
// wrote Python's reading beside each text; GMime is asked here when it is installed). Every
// text on which ours and a peer disagree is listed, with the kind of difference, in
// date_headers_differences.tsv (Python) or date_headers_gmime_differences.tsv (GMime); the
// README explains each kind. A new difference, or a listed one that went away, fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "datetime/DateParser.h"
#include "log/LogBase.h"

#ifdef QX_HAVE_GMIME
#include <gmime/gmime.h>
#endif

using namespace quidlex;

namespace {

const std::string kDataDir = QX_SOURCE_DIR "/tests/datetime/data/";

// Lines "first<TAB>rest", in file order.
std::vector<std::pair<std::string, std::string>> readPairs(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) pairs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return pairs;
}

// The instant as seconds since 1970, or "-" for a refusal.
std::string ours(const std::string& text) {
    CalendarTime t;
    LogNull log;
    return DateParser::parseRfc822Date(text.c_str(), t, log) ? std::to_string(t.toUnixTime()) : "-";
}

// Checks ours against the peer's readings (text -> instant) and the listed differences.
void checkAgainst(const char* peer, const std::vector<std::pair<std::string, std::string>>& readings,
                  const std::string& differencesFile, const std::set<std::string>& kinds) {
    std::map<std::string, std::string> differences;
    for (const auto& [kind, text] : readPairs(kDataDir + differencesFile)) {
        EXPECT_TRUE(kinds.count(kind)) << kind;
        differences[text] = kind;
    }
    size_t agreed = 0;
    for (const auto& [text, theirs] : readings) {
        const std::string o = ours(text);
        const bool listed = differences.count(text) != 0;
        if (o == theirs) {
            ++agreed;
            EXPECT_FALSE(listed) << peer << " listed but agrees: " << text;
        } else {
            EXPECT_TRUE(listed) << "ours " << o << ", " << peer << " " << theirs << ": \"" << text << "\"";
        }
    }
    EXPECT_EQ(agreed + differences.size(), readings.size()) << peer;
}

std::vector<std::pair<std::string, std::string>> corpusTexts() {
    std::vector<std::pair<std::string, std::string>> texts;  // text, Python's reading
    for (const auto& [python, text] : readPairs(kDataDir + "date_headers.tsv")) texts.emplace_back(text, python);
    return texts;
}

}  // namespace

TEST(DateCrossCheck, AgreesWithPythonButForTheListedKinds) {
    const auto texts = corpusTexts();
    ASSERT_GT(texts.size(), 300u);
    checkAgainst("Python", texts, "date_headers_differences.tsv",
                 {"military", "threedigityear", "blankbeforecomma", "fullmonth", "ampm", "rfc3339", "asctime",
                  "outofrange", "danglingsign", "colonzone"});
}

TEST(DateCrossCheck, AgreesWithGmimeButForTheListedKinds) {
#ifdef QX_HAVE_GMIME
    g_mime_init();
    std::vector<std::pair<std::string, std::string>> readings;
    for (const auto& [text, python] : corpusTexts()) {
        GDateTime* d = g_mime_utils_header_decode_date(text.c_str());
        readings.emplace_back(text, d != nullptr ? std::to_string(g_date_time_to_unix(d)) : "-");
        if (d != nullptr) g_date_time_unref(d);
    }
    g_mime_shutdown();
    checkAgainst("GMime", readings, "date_headers_gmime_differences.tsv",
                 {"military", "threedigityear", "fullmonth", "ampm", "rfc3339", "asctime", "danglingsign",
                  "colonzone", "lowercasezone", "zoneagainsttime", "notime"});
#else
    GTEST_SKIP() << "GMime 3 is not installed";
#endif
}

// The committed corpus is the generator's output.
TEST(DateCrossCheck, CorpusMatchesTheGenerator) {
    if (std::system("python3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
    const std::string cmd = "python3 " + std::string(QX_SOURCE_DIR) + "/tools/dates/gen_date_headers.py --check";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}
