/*
 * Turns mail-header dates and Internet timestamps into a CalendarTime in UTC, and writes a record
 * back out in either form. The mail-header reader walks one cursor through a lowercased copy of
 * the text, collects date, time and zone, and hands a single count of seconds to the record. Text
 * with the shape of a timestamp goes to parseRfc3339 instead, which works on the original byte
 * range and shifts minutes and days itself. Both readers leave number reading to NumberScan, whose
 * width limits split runs of digits such as "0530". The formatters may change the record they are
 * given: one converts it to UTC, the other corrects table indexes in it.
 */
#include "datetime/DateParser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datetime/NumberScan.h"
#include "log/LogBase.h"
#include "text/Ascii.h"
#include "text/StringBuffer.h"

namespace quidlex {

DateParser::~DateParser() = default;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Used between the parts of the date, where a line break is not skipped; isBlank, which also takes
// CR and LF, separates the words after the time.
bool isSpaceTab(char c) { return c == ' ' || c == '\t'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Lower case, because the text is lowercased before any lookup. In the month tables the position
// is the month number minus one.
constexpr const char* kDayNames3[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
constexpr const char* kMonths3[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
// Consulted only after kMonths3 has found nothing, so only the entries that differ from it, such
// as "mai" or "okt", can ever match here.
constexpr const char* kMonths3Other[12] = {"ian", "fev", "mar", "apr", "mai", "jun",
                                           "jul", "aug", "set", "okt", "nov", "dez"};
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A spelled-out zone and the abbreviation that replaces it; the abbreviation is then looked up in
// kZoneNames like one written in the text.
struct ZonePhrase {
    const char* phrase;
    const char* abbrev;
};
constexpr ZonePhrase kZonePhrases[8] = {
    {"eastern standard time", "est"},  {"central standard time", "cst"},
    {"mountain standard time", "mst"}, {"pacific standard time", "pst"},
    {"eastern daylight time", "edt"},  {"central daylight time", "cdt"},
    {"mountain daylight time", "mdt"}, {"pacific daylight time", "pdt"},
};

struct ZoneName {
    const char* word;
    const char* zone;
};
// Eastern offsets are written without "+", because the sign would count towards the two-character
// width: "+0100" would be read as "+0" and "10", ten minutes instead of one hour.
constexpr ZoneName kZoneNames[15] = {
    {"ut", "0000"},   {"gmt", "0000"},  {"est", "-0500"}, {"edt", "-0400"}, {"cst", "-0600"},
    {"cdt", "-0500"}, {"mst", "-0700"}, {"mdt", "-0600"}, {"pst", "-0800"}, {"pdt", "-0700"},
    {"a", "-0100"},   {"m", "-1200"},   {"n", "0100"},    {"y", "1200"},    {"z", "0000"},
};

// Up to 3 letters of a name table, compared with the first three bytes of text.
int lookup3(const char* text, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        if (std::strncmp(text, names[i], 3) == 0) return i;
    return -1;
}

// Returns false so that a caller can log, set the current time and leave in one return statement.
bool fallback(CalendarTime& out, LogBase& log, const char* message) {
    log.logError(message);
    log.logError("Returning current date/time");
    out.setFromCurrentLocal();
    return false;
}

// A word of the text: from p (after blanks and one "+") up to the next blank.
struct Word {
    const char* begin = nullptr;
    size_t length = 0;
    bool equals(const char* s) const { return std::strlen(s) == length && std::memcmp(begin, s, length) == 0; }
};

// Leaves p on the blank or NUL that ended the word, so that the next call continues there; at the
// end of the text the length is 0. Dropping the "+" lets "+0200" be read as 02 and 00 by the
// two-character scans.
Word nextWord(const char*& p) {
    while (*p != 0 && isBlank(*p)) ++p;
    if (*p == '+') ++p;
    Word w;
    w.begin = p;
    while (*p != 0 && !isBlank(*p)) ++p;
    w.length = static_cast<size_t>(p - w.begin);
    return w;
}

constexpr char kDefaultZone[] = "GMT";

}  // namespace

// Each part is checked before the next is read. Outside the timestamp branch, out is written only
// by a fallback to the current time or by the final conversion, never with half a date.
bool DateParser::parseRfc822Date(const char* text, CalendarTime& out, LogBase& log) {
    LogContextExitor ctx(log, "parseRfc822Date");
    if (text == nullptr || *text == 0) return fallback(out, log, "parseRfc822Date: empty string");

    // A quoted text loses all its double quotes; the rest works on a copy of at most 199 bytes.
    const bool quoted = text[0] == '"';
    char buf[200];
    size_t n = 0;
    for (const char* s = text; *s != 0 && n < sizeof buf - 1; ++s) {
        if (quoted && *s == '"') continue;
        buf[n++] = *s;
    }
    buf[n] = 0;

    // Must come before the lowercasing, since it looks for a capital "T". The test on n comes
    // first so that no byte beyond the copied text is examined.
    if (n > 10 && buf[10] == 'T' && buf[4] == '-' && buf[7] == '-') {
        // An unquoted timestamp is read whole; a quoted one from its unquoted copy.
        if (quoted) return parseRfc3339(buf, n, out);
        return parseRfc3339(text, std::strlen(text), out);
    }

    for (size_t i = 0; i < n; ++i) buf[i] = asciiLower(buf[i]);

    const char* p = buf;
    while (isSpaceTab(*p)) ++p;
    if (*p == 0) return false;

    // An optional day name, its comma and the blanks around. The name ends at a blank or at
    // its comma, so that "Sun,15 Oct 2023" reads as well as "Sun, 15 Oct 2023".
    if (lookup3(p, kDayNames3, 7) >= 0) {
        while (*p != 0 && !isSpaceTab(*p) && *p != ',') ++p;
        while (isSpaceTab(*p)) ++p;
        if (*p == 0) return false;
        if (*p == ',') ++p;
        while (isSpaceTab(*p)) ++p;
        if (*p == 0) return false;
    }

    // At most three digits are taken, so "015" is 15 and a fourth digit is an error. Text without
    // a number here leaves 0 and fails the range test, which is how a month-first date is refused.
    int day = 0;
    for (int i = 0; i < 3 && isDigit(*p); ++i, ++p) day = day * 10 + (*p - '0');
    if (isDigit(*p)) return fallback(out, log, "parseRfc822Date: day part contains non-numeric chars");
    if (day < 1 || day > 31) return fallback(out, log, "parseRfc822Date: day out of range (1-31)");

    while (isSpaceTab(*p) || *p == '-') ++p;

    char monthWord[6];
    size_t monthLength = 0;
    // A "-" ends the word as a blank does, so "15-Oct-2023" works. Five letters fit beside the
    // NUL; only the first three are compared, so "sept" is found as "sep".
    while (*p != 0 && !isSpaceTab(*p) && *p != '\n' && *p != '-') {
        if (monthLength == 5) return fallback(out, log, "parseRfc822Date: month string is too long");
        monthWord[monthLength++] = *p++;
    }
    monthWord[monthLength] = 0;

    while (isSpaceTab(*p) || *p == '-') ++p;

    int year = 0;
    for (int i = 0; i < 6 && isDigit(*p); ++i, ++p) year = year * 10 + (*p - '0');
    if (isDigit(*p)) return fallback(out, log, "parseRfc822Date: year string is too long");
    while (isSpaceTab(*p)) ++p;

    int month = lookup3(monthWord, kMonths3, 12);
    if (month < 0) month = lookup3(monthWord, kMonths3Other, 12);
    // Written out rather than passed to fallback because the offending word is logged between the
    // two messages.
    if (month < 0) {
        log.logError("parseRfc822Date: invalid month abbreviation");
        log.logData("monthAbbrev", monthWord);
        log.logError("Returning current date/time");
        out.setFromCurrentLocal();
        return false;
    }
    month += 1;

    // Short years are completed: 23 becomes 2023, 99 becomes 1999, and a three-digit 123 becomes
    // 2023 as well.
    if (year < 1900) year += year < 50 ? 2000 : 1900;
    // Six digits would not fit the record's year; years past 9999 are refused.
    if (year > 9999) return fallback(out, log, "parseRfc822Date: year out of range");

    const char* end = buf + n;
    int hour = 0, minute = 0, second = 0;
    {
        // The scan has its own position, so p still stands at the start of the time afterwards.
        // Seconds are optional: "12:30" gives second 0.
        NumberScan s(p, end);
        if (!(s.readInt(hour) && s.literal(':') && s.readInt(minute)))
            return fallback(out, log, "parseRfc822Date: HH:MM:SS not found");
        if (!(s.literal(':') && s.readInt(second))) second = 0;
    }
    // A time outside the clock would otherwise move the date silently; a leap second (60)
    // counts into the next minute.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return fallback(out, log, "parseRfc822Date: time out of range");

    // The time word ends at a blank, or where a zone written against it ("12:00:00+0200")
    // begins.
    while (*p != 0 && !isBlank(*p) && *p != '+' && *p != '-') ++p;
    Word zone = nextWord(p);
    if (zone.equals("am") || zone.equals("pm")) {
        // 1 pm to 11 pm are 13 to 23; 12 am is midnight, hour 0.
        if (zone.equals("pm") && hour < 12) hour += 12;
        if (zone.equals("am") && hour == 12) hour = 0;
        zone = nextWord(p);
        // The word holds only "eastern" or the like, but its begin still leads to the rest of the
        // buffer. strcmp therefore compares the whole remaining text, and a phrase matches only
        // when nothing follows it.
        if (zone.equals("eastern") || zone.equals("central") || zone.equals("mountain") ||
            zone.equals("pacific")) {
            for (const ZonePhrase& z : kZonePhrases) {
                if (std::strcmp(zone.begin, z.phrase) == 0) {
                    zone.begin = z.abbrev;
                    zone.length = std::strlen(z.abbrev);
                    break;
                }
            }
        }
    }
    // A missing zone means GMT. The capitals do not match the lowercase table, but the "0000" used
    // for unlisted words gives the same zero offset.
    if (zone.length == 0) {
        zone.begin = kDefaultZone;
        zone.length = sizeof kDefaultZone - 1;
    }
    // Anything that starts with neither "-" nor a digit is treated as a name and replaced by its
    // numeric form; a name not in the table counts as UTC.
    if (zone.begin[0] != '-' && !isDigit(zone.begin[0])) {
        const char* numeric = "0000";
        for (const ZoneName& z : kZoneNames) {
            if (zone.equals(z.word)) {
                numeric = z.zone;
                break;
            }
        }
        zone.begin = numeric;
        zone.length = std::strlen(numeric);
    }

    const char* z = zone.begin;
    const char* zEnd = zone.begin + zone.length;
    const bool west = *z == '-';
    if (west) ++z;
    int zoneHours = 0, zoneMinutes = 0;
    bool zoneRead = false;
    {
        // Three readings are tried in turn, each from the start of the zone: "0530" as two pairs,
        // then "05:30" with its colon, then a plain number of hours such as "5".
        NumberScan s(z, zEnd);
        zoneRead = s.readInt(zoneHours, 2) && s.readInt(zoneMinutes, 2);
    }
    if (!zoneRead) {
        NumberScan s(z, zEnd);
        zoneRead = s.readInt(zoneHours, 2) && s.literal(':') && s.readInt(zoneMinutes, 2);
    }
    if (!zoneRead) {
        NumberScan s(z, zEnd);
        zoneMinutes = 0;
        zoneRead = s.readInt(zoneHours);
    }
    if (!zoneRead) return fallback(out, log, "parseRfc822Date: invalid timezone");
    // The last reading has no width limit and can give hours up to INT_MAX, so the product needs
    // 64 bits. A second sign, as in "--5", makes the hours negative, and that offset counts as
    // zero.
    int64_t offset = static_cast<int64_t>(zoneHours) * 3600 + static_cast<int64_t>(zoneMinutes) * 60;
    if (offset < 0) offset = 0;

    // Zones west of Greenwich are behind UTC, so their offset is added: 12:00:00 -0500 becomes
    // 17:00:00 UTC. Working in seconds lets the date carry over by itself.
    int64_t t = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    t += west ? offset : -offset;
    out.fromUnixTime(t);
    return true;
}

bool DateParser::parseRfc3339(const StringBuffer& text, CalendarTime& out) {
    return parseRfc3339(text.getString(), text.getSize(), out);
}

// Works within length and needs no NUL. The date as written is stored first and replaced by the
// UTC date at the end, so a failure in between leaves the written date in out.
bool DateParser::parseRfc3339(const char* text, size_t length, CalendarTime& out) {
    out.m_dayOfWeek = 0;
    out.m_milliseconds = 0;
    if (text == nullptr) return false;
    const char* end = text + length;
    const char* t = static_cast<const char*>(std::memchr(text, 'T', length));
    const char* dateEnd = t != nullptr ? t : end;

    int year = 0, month = 0, day = 0;
    int count = 0;
    {
        // With "-" declared as white space, the separators are skipped before a sign is looked
        // for, so the month in "2023-10-15" is 10 and not -10.
        NumberScan s(text, dateEnd, '-');
        if (s.readInt(year)) {
            ++count;
            if (s.readInt(month)) {
                ++count;
                if (s.readInt(day)) ++count;
            }
        }
    }
    // Without separators the first scan takes "20231015" as one number and finds no second, hence
    // a count of 1. The widths 4, 2 and 2 then split it into 2023, 10 and 15.
    if (count == 1) {
        // The compact form 20231015.
        NumberScan s(text, dateEnd, '-');
        count = (s.readInt(year, 4) && s.readInt(month, 2) && s.readInt(day, 2)) ? 3 : 0;
    }
    if (count != 3) return false;
    // Fields outside the calendar are refused rather than stored out of range.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonthOf(year, month))
        return false;
    out.setDate(year, month, day);
    // A date alone is stored but still reported as a failure.
    if (t == nullptr) return false;

    const char* timeBegin = t + 1;
    const char* timeEnd = timeBegin;
    while (timeEnd < end && *timeEnd != '-' && *timeEnd != '+') ++timeEnd;
    const char* offsetBegin = timeEnd < end ? timeEnd : nullptr;
    if (offsetBegin != nullptr && *offsetBegin == '-') {
        // A "+" anywhere after the time takes precedence over the first "-".
        const char* plus = static_cast<const char*>(std::memchr(timeEnd, '+', static_cast<size_t>(end - timeEnd)));
        if (plus != nullptr) offsetBegin = plus;
    }
    if (timeEnd > timeBegin && timeEnd[-1] == 'Z') --timeEnd;
    int hour = 0, minute = 0, second = 0;
    {
        // The scan stops after the digits of the seconds, so a fraction is ignored and the
        // milliseconds keep the 0 set above.
        NumberScan s(timeBegin, timeEnd, ':');
        if (!(s.readInt(hour) && s.readInt(minute) && s.readInt(second))) return false;
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return false;
    if (second == 60) second = 59;  // a leap second is kept within its minute

    // A time with no numeric offset, whether it ends in "Z" or not, is taken as UTC.
    int offsetMinutes = 0;
    bool behind = false;
    if (offsetBegin != nullptr) {
        // The offset without its ":" and "+"; 32 bytes are more than any offset needs, and a
        // longer run of digits saturates either way.
        char zone[32];
        size_t zn = 0;
        for (const char* q = offsetBegin; q < end && zn < sizeof zone - 1; ++q)
            if (*q != ':' && *q != '+') zone[zn++] = *q;
        zone[zn] = 0;
        const char* z = zone;
        if (*z == '-') {
            behind = true;
            ++z;
        }
        int h = 0, m = 0;
        NumberScan s(z, zone + zn);
        if (!(s.readInt(h, 2) && s.readInt(m, 2))) {
            NumberScan plain(z, zone + zn);
            m = 0;
            if (!plain.readInt(h)) return false;
        }
        // These limits keep the shift under one day, which the single day correction below relies
        // on: the sum stays between -1439 and 2878 minutes.
        if (h < 0 || h > 23 || m < 0 || m > 59) return false;
        offsetMinutes = h * 60 + m;
    }

    // For 01:30+05:30 this gives 90 - 330 = -240; adding 1440 makes 1200, which is 20:00 on the
    // previous day.
    int utcMinutes = hour * 60 + minute + (behind ? offsetMinutes : -offsetMinutes);
    int64_t days = daysFromCivil(year, month, day);
    if (utcMinutes < 0) {
        utcMinutes += 1440;
        days -= 1;
    } else if (utcMinutes >= 1440) {
        utcMinutes -= 1440;
        days += 1;
    }
    int64_t y;
    int mo, d;
    civilFromDays(days, y, mo, d);
    // Checked again because the shift can leave the range: midnight on 1 January of year 1 at
    // +01:00 falls in year 0.
    if (y < 1 || y > 9999) return false;
    out.setDate(static_cast<int>(y), mo, d);
    out.m_hour = static_cast<uint16_t>(utcMinutes / 60);
    out.m_minute = static_cast<uint16_t>(utcMinutes % 60);
    out.m_second = static_cast<uint16_t>(second);
    // formatRfc822 reads this flag to choose between "GMT" and a numeric offset.
    out.m_bLocal = 0;
    return true;
}

bool DateParser::formatRfc3339(CalendarTime& t, StringBuffer& out) {
    t.toUtc();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%02d-%02dT%02d:%02d:%02dZ", t.m_year, t.m_month, t.m_day, t.m_hour,
                  t.m_minute, t.m_second);
    out.clear();
    return out.append(buf);
}

bool DateParser::formatRfc822(CalendarTime& t, StringBuffer& out) {
    char zone[16] = "GMT";
    if (t.m_bLocal) {
        // An offset of -300 minutes is written "-0500"; a local record whose offset is zero keeps
        // "GMT".
        const int minutes = t.utcOffsetSeconds() / 60;
        if (minutes != 0) {
            // The sign is the offset's own, so that an offset under an hour west keeps its "-".
            const int a = std::abs(minutes);
            std::snprintf(zone, sizeof zone, "%c%02d%02d", minutes < 0 ? '-' : '+', a / 60, a % 60);
        }
    }
    // Both values index the name tables, so one past the end is replaced by the first entry, in
    // the record itself. The weekday is taken from the record and not worked out from the date.
    if (t.m_dayOfWeek > 6) t.m_dayOfWeek = 0;
    if (t.m_month == 0 || t.m_month > 12) t.m_month = 1;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %d %02d:%02d:%02d %s", kDayNames[t.m_dayOfWeek], t.m_day,
                  kMonthNames[t.m_month - 1], t.m_year, t.m_hour, t.m_minute, t.m_second, zone);
    out.clear();
    return out.append(buf);
}

}  // namespace quidlex
