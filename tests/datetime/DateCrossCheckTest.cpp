// parseRfc822Date against Python's email.utils.parsedate_tz on the Date-header corpus
// (tools/dates/gen_date_headers.py wrote Python's reading beside each text). Every text on
// which the two disagree is listed, with the kind of difference, in
// date_headers_differences.tsv; the README explains each kind. A new difference, or a listed
// one that went away, fails the test.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "datetime/DateParser.h"
#include "log/LogBase.h"

using namespace quidlex;

namespace {

// Lines "first<TAB>rest".
std::multimap<std::string, std::string> readPairs(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::multimap<std::string, std::string> pairs;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) pairs.emplace(line.substr(0, tab), line.substr(tab + 1));
    }
    return pairs;
}

}  // namespace

TEST(DateCrossCheck, AgreesWithPythonButForTheListedKinds) {
    const std::string dir = QX_SOURCE_DIR "/tests/datetime/data/";
    const auto corpus = readPairs(dir + "date_headers.tsv");
    const auto listed = readPairs(dir + "date_headers_differences.tsv");
    ASSERT_GT(corpus.size(), 300u);
    const std::set<std::string> kinds = {"military",  "threedigityear", "blankbeforecomma", "fullmonth",
                                         "ampm",      "rfc3339",        "asctime",          "outofrange",
                                         "danglingsign", "colonzone"};
    std::map<std::string, std::string> differences;
    for (const auto& [kind, text] : listed) {
        EXPECT_TRUE(kinds.count(kind)) << kind;
        differences[text] = kind;
    }
    int agreed = 0;
    for (const auto& [python, text] : corpus) {
        CalendarTime t;
        LogNull log;
        const std::string ours =
            DateParser::parseRfc822Date(text.c_str(), t, log) ? std::to_string(t.toUnixTime()) : "-";
        const bool listedHere = differences.count(text) != 0;
        if (ours == python) {
            ++agreed;
            EXPECT_FALSE(listedHere) << "listed but agrees: " << text;
        } else {
            EXPECT_TRUE(listedHere) << "ours " << ours << ", Python " << python << ": \"" << text << "\"";
        }
    }
    EXPECT_EQ(agreed + static_cast<int>(differences.size()), static_cast<int>(corpus.size()));
}
