// The date subcommand: RFC 822 and RFC 3339 dates read and printed in every form.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "datetime/CalendarTime.h"
#include "datetime/DateParser.h"
#include "log/LogBase.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace qxcli {

namespace {

// Keeps the first error a parse logs, to tell the user why a text is not a date.
class FirstErrorLog : public LogBase {
public:
    bool logError(const char* text) override {
        if (m_first.empty() && text != nullptr) m_first = text;
        return true;
    }
    std::string m_first;
};

}  // namespace

// One line per text, tab-separated: RFC 822, RFC 3339, Unix time, automation date. With
// --local the RFC 822 text and the automation date are local time (the zone of TZ); the
// RFC 3339 text and the Unix time are the instant in UTC either way. A text that does not
// parse is named on stderr with the parser's reason and makes the exit status 1.
int runDate(const std::vector<std::string>& texts, bool local) {
    int status = kExitOk;
    for (const std::string& textArg : texts) {
        const char* text = textArg.c_str();
        CalendarTime t;
        FirstErrorLog log;
        if (!DateParser::parseRfc822Date(text, t, log)) {
            std::fprintf(stderr, "qxstring: \"%s\": %s\n", text,
                         log.m_first.empty() ? "not a date" : log.m_first.c_str());
            status = kExitFailed;
            continue;
        }
        const UnixTime unixTime = t.toUnixTime();
        if (local) t.toLocal();
        double ole;
        oleDateFromParts(t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, ole);
        StringBuffer rfc822, rfc3339;
        if (!DateParser::formatRfc822(t, rfc822) || !DateParser::formatRfc3339(t, rfc3339)) return kExitFailed;
        char oleText[64];
        const auto r = std::to_chars(oleText, oleText + sizeof oleText - 1, ole);
        *r.ptr = 0;
        std::printf("%s\t%s\t%lld\t%s\n", rfc822.getString(), rfc3339.getString(), static_cast<long long>(unixTime),
                    oleText);
    }
    return status;
}

}  // namespace qxcli
