// Compares parseRfc822Date with GMime's g_mime_utils_header_decode_date and with Python's
// email.utils.parsedate_tz (its results are the first column of the corpus file) on the
// Date-header corpus, line by line.
//
// Usage: qx_dates_crosscheck [CORPUS]   (default: tests/datetime/data/date_headers.tsv)
// Prints every line where the three do not all agree ("ours | gmime | python | text", "-" for
// a refusal), then the agreement counts. Ours counts as a refusal when the parse fails.
#include <gmime/gmime.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "datetime/DateParser.h"
#include "log/LogBase.h"

using namespace quidlex;

namespace {

std::string ours(const std::string& text) {
    CalendarTime t;
    LogNull log;
    if (!DateParser::parseRfc822Date(text.c_str(), t, log)) return "-";
    return std::to_string(t.toUnixTime());
}

std::string gmime(const std::string& text) {
    GDateTime* d = g_mime_utils_header_decode_date(text.c_str());
    if (d == nullptr) return "-";
    const std::string r = std::to_string(g_date_time_to_unix(d));
    g_date_time_unref(d);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "tests/datetime/data/date_headers.tsv";
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    g_mime_init();
    int total = 0, withGmime = 0, withPython = 0, all = 0, gmimePython = 0;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string python = line.substr(0, tab), text = line.substr(tab + 1);
        const std::string o = ours(text), g = gmime(text);
        ++total;
        withGmime += o == g;
        withPython += o == python;
        gmimePython += g == python;
        all += o == g && o == python;
        if (!(o == g && o == python))
            std::printf("%-11s | %-11s | %-11s | %s\n", o.c_str(), g.c_str(), python.c_str(), text.c_str());
    }
    std::printf("\n%d texts: ours = GMime %d, ours = Python %d, GMime = Python %d, all three %d\n", total, withGmime,
                withPython, gmimePython, all);
    g_mime_shutdown();
    return 0;
}
