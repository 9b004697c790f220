/*
 * Converts between text and automation dates by way of a CalendarTime: parsing fills its fields
 * and turns them into a double, appending fills it from the double and formats it into a
 * StringBuffer. Memory failures are noticed by comparing allocation failure counts.
 */
#include "com/DateMembers.h"

#include "datetime/CalendarTime.h"
#include "datetime/DateParser.h"
#include "log/LogBase.h"
#include "text/Alloc.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex::datemembers {

namespace {

double oleDateOfFields(const CalendarTime& t) {
    double d;
    oleDateFromParts(t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, d);
    return d;
}

template <typename Format>
bool appendFormatted(XString& text, double dt, Format format) {
    const uint64_t failures = allocFailureCount();
    CalendarTime t;
    t.calendarFromOleDate(dt);
    StringBuffer sb;
    if (!format(t, sb)) return false;
    // The append must run before the count is read, and && keeps that order, so a failure during
    // the append also gives false.
    return text.appendUtf8(sb.getString()) && allocFailureCount() == failures;
}

}  // namespace

bool parseDateRfc3339(XString& text, double& dt) {
    const uint64_t failures = allocFailureCount();
    const StringBuffer& utf8 = text.getUtf8Sb();
    if (allocFailureCount() != failures) return false;
    CalendarTime t;
    DateParser::parseRfc3339(utf8, t);
    dt = oleDateOfFields(t);
    return true;
}

bool parseDateRfc822(XString& text, double& dt) {
    const uint64_t failures = allocFailureCount();
    const char* utf8 = text.getUtf8();
    if (allocFailureCount() != failures) return false;
    CalendarTime t;
    LogNull log;
    DateParser::parseRfc822Date(utf8, t, log);
    if (t.m_month == 0) {
        // The parser gave up without touching the fresh record: no date at all.
        dt = 2.0;
        return true;
    }
    // Must precede oleDateOfFields, which takes the fields as they stand. parseDateRfc3339 has no
    // such step: in a zone two hours ahead, 12:00 UTC gives 14:00 here and 12:00 there.
    t.toLocal();
    dt = oleDateOfFields(t);
    return true;
}

bool appendDateRfc3339(XString& text, double dt) {
    return appendFormatted(text, dt, [](CalendarTime& t, StringBuffer& sb) { return DateParser::formatRfc3339(t, sb); });
}

bool appendDateRfc822(XString& text, double dt) {
    return appendFormatted(text, dt, [](CalendarTime& t, StringBuffer& sb) { return DateParser::formatRfc822(t, sb); });
}

}  // namespace quidlex::datemembers
