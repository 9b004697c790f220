/*
 * Pins the reading and writing of mail and RFC 3339 dates to exact results. Tables of texts go
 * through DateParser, and each resulting CalendarTime is rendered as a single string holding date,
 * time, local flag and weekday, so one comparison catches an error in any of them. A log that
 * records its calls as text lets the tests compare the messages and the context nesting of a
 * parse, in order. Tests whose result depends on the local zone hold a ZoneScope while they
 * convert, because TZ belongs to the whole process.
 */
#include "datetime/DateParser.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "datetime/ZoneScope.h"
#include "log/LogBase.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

// Records what a parse writes to its log, one line per call.
class RecordingLog : public LogBase {
public:
    // The one-letter prefixes of the four overrides keep the kinds of call apart, so that a test
    // can compare the whole sequence as one string. A refused month, for example, gives "C
    // parseRfc822Date", an E line, a T line with the abbreviation, a second E line and "L".
    bool logError(const char* text) override {
        m_lines += std::string("E ") + text + "\n";
        return true;
    }
    bool logData(const char* tag, const char* value) override {
        m_lines += std::string("T ") + tag + "=" + value + "\n";
        return true;
    }
    bool enterContext(const char* name) override {
        m_lines += std::string("C ") + name + "\n";
        return true;
    }
    bool leaveContext() override {
        m_lines += "L\n";
        return true;
    }
    std::string m_lines;
};

// Prints the fields as they are stored and works nothing out, so a stale weekday or a wrong local
// flag shows up. An untouched record gives "0000-00-00 00:00:00 utc dow0", which the RFC 3339
// table uses to show that nothing was stored.
std::string iso(const CalendarTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d %s dow%d", t.m_year, t.m_month, t.m_day, t.m_hour,
                  t.m_minute, t.m_second, t.m_bLocal ? "local" : "utc", t.m_dayOfWeek);
    return buf;
}

// The margin of under five seconds, in either direction, allows for the clock moving on between
// the parse and this call.
bool nearNow(const CalendarTime& t) {
    return std::llabs(t.toUnixTime() - static_cast<int64_t>(time(nullptr))) < 5;
}

}  // namespace

// The expected texts are in UTC, with the zone offset subtracted: 23:30 at -0500 is 23:30 + 5:00,
// so 04:30 on the 16th, and 00:30 at +0530 falls back to 19:00 on the 14th. The weekday has to
// follow such a change of date. Single letters are military zones: "y" is twelve hours ahead and
// gives 00:00 the same day, "m" is twelve hours behind and gives 00:00 the next day.
TEST(ParseRfc822, Accepted) {
    // Short years in the table: 99 becomes 1999, 49 becomes 2049, and the three-digit 100 counts
    // from 1900 and becomes 2000. An excessive day runs on into the next month: February 2023 has
    // 28 days, so the 31st is three days past its end, 3 March.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Sun, 15 Oct 2023 12:00:00 GMT", "2023-10-15 12:00:00 utc dow0"},
        {"15 Oct 2023 08:00:00 -0400", "2023-10-15 12:00:00 utc dow0"},
        {"Sun, 15 Oct 23 07:00 EST", "2023-10-15 12:00:00 utc dow0"},
        {"\"Mon, 16 Oct 2023 10:00:00 +0000\"", "2023-10-16 10:00:00 utc dow1"},
        {"15-Oct-2023 12:00:00", "2023-10-15 12:00:00 utc dow0"},
        {"15 Okt 2023 12:00:00", "2023-10-15 12:00:00 utc dow0"},
        {"15 Dez 2023 12:00:00", "2023-12-15 12:00:00 utc dow5"},
        {"15 Set 2023 12:00:00", "2023-09-15 12:00:00 utc dow5"},
        {"Sun, 15 Oct 2023 1:00:00 pm eastern standard time", "2023-10-15 18:00:00 utc dow0"},
        {"Sun, 15 Oct 2023 1:00:00 pm pacific daylight time", "2023-10-15 20:00:00 utc dow0"},
        // Phrases only follow am/pm; "eastern" alone is an unknown zone, read as UTC.
        {"Sun, 15 Oct 2023 13:00:00 eastern standard time", "2023-10-15 13:00:00 utc dow0"},
        {"Sun, 15 Oct 2023 12:00:00 am", "2023-10-15 00:00:00 utc dow0"},  // midnight
        {"Sun, 15 Oct 2023 12:30:00 pm", "2023-10-15 12:30:00 utc dow0"},
        {"Sun,15 Oct 2023 12:00:00 GMT", "2023-10-15 12:00:00 utc dow0"},  // no blank after the comma
        {"Sun, 15 Oct 2023 12:30:00 pm +0100", "2023-10-15 11:30:00 utc dow0"},
        {"15 Oct 2023 23:30:00 -0500", "2023-10-16 04:30:00 utc dow1"},
        {"15 Oct 2023 00:30:00 +0530", "2023-10-14 19:00:00 utc dow6"},
        {"15 Oct 2023 00:30:00 +05:30", "2023-10-14 19:00:00 utc dow6"},
        {"15 Oct 2023 12:00:00 +5", "2023-10-15 07:00:00 utc dow0"},
        {"15 Oct 2023 12:00:00 PDT", "2023-10-15 19:00:00 utc dow0"},
        {"15 Oct 2023 12:00:00 z", "2023-10-15 12:00:00 utc dow0"},
        {"15 Oct 2023 12:00:00 y", "2023-10-15 00:00:00 utc dow0"},
        {"15 Oct 2023 12:00:00 m", "2023-10-16 00:00:00 utc dow1"},
        {"15 Oct 2023 12:00:00 (CEST)", "2023-10-15 12:00:00 utc dow0"},
        {"15 Oct 2023 12:00:00 +0200 (CEST)", "2023-10-15 10:00:00 utc dow0"},
        {"15 Oct 2023 12:00:00+0200", "2023-10-15 10:00:00 utc dow0"},  // zone against the time
        {"15 Oct 2023 12:00:00-0200", "2023-10-15 14:00:00 utc dow0"},
        {"15 Oct 99 12:00", "1999-10-15 12:00:00 utc dow5"},
        {"15 Oct 49 12:00", "2049-10-15 12:00:00 utc dow5"},
        {"15 Oct 100 12:00", "2000-10-15 12:00:00 utc dow0"},
        {"  \tWednesday ,  1 Feb 2023 12:00:00 UT", "2023-02-01 12:00:00 utc dow3"},
        {"31 Feb 2023 12:00:00", "2023-03-03 12:00:00 utc dow5"},  // counts on past the month
        {"31 Dec 2023 23:59:60", "2024-01-01 00:00:00 utc dow1"},  // leap second
        {"2023-10-15T12:00:00+02:00", "2023-10-15 10:00:00 utc dow0"},
        {"\"2023-10-15T12:00:00Z\"", "2023-10-15 12:00:00 utc dow0"},
    };
    for (const Case& c : cases) {
        CalendarTime t;
        // Starts with the flag on, so that a parse which forgot to mark its result as UTC would
        // print "local".
        t.m_bLocal = 1;
        RecordingLog log;
        EXPECT_TRUE(DateParser::parseRfc822Date(c.text, t, log)) << c.text << "\n" << log.m_lines;
        EXPECT_EQ(iso(t), c.expected) << c.text;
        // A successful parse writes nothing between entering and leaving its context, not even for
        // a zone name it doesn't know and reads as UTC.
        EXPECT_EQ(log.m_lines, "C parseRfc822Date\nL\n") << c.text;
    }
}

// A refused text still fills the record, with the current time in local form, so callers must look
// at the return value and not at the record to learn that the parse failed.
TEST(ParseRfc822, FailuresLogAndGiveTheCurrentLocalTime) {
    // With an offset of five and a half hours, a fallback that mixed up local and UTC fields would
    // miss the five-second margin by far. In a UTC zone the mistake would go unnoticed.
    ZoneScope zone("Asia/Kolkata");
    struct Case {
        const char* text;
        const char* messages;  // between the context lines
    } cases[] = {
        {"", "E parseRfc822Date: empty string\n"},
        {"20231015T120000Z", "E parseRfc822Date: day part contains non-numeric chars\n"},
        {"32 Oct 2023 10:00:00", "E parseRfc822Date: day out of range (1-31)\n"},
        {"Oct 2023 10:00:00", "E parseRfc822Date: day out of range (1-31)\n"},
        {"15 October 2023 10:00:00", "E parseRfc822Date: month string is too long\n"},
        {"15 Oct 2023000 10:00:00", "E parseRfc822Date: year string is too long\n"},
        {"15 Xyz 2023 10:00:00", "E parseRfc822Date: invalid month abbreviation\nT monthAbbrev=xyz\n"},
        {"15 Oct 2023", "E parseRfc822Date: HH:MM:SS not found\n"},
        {"15 Oct 2023 10h00", "E parseRfc822Date: HH:MM:SS not found\n"},
        {"15 Oct 2023 10:00:00 -xyz", "E parseRfc822Date: invalid timezone\n"},
        {"15 Oct 2023 25:00:00", "E parseRfc822Date: time out of range\n"},
        {"15 Oct 2023 10:61:00", "E parseRfc822Date: time out of range\n"},
        {"15 Oct 99999 10:00:00", "E parseRfc822Date: year out of range\n"},
        {"garbage", "E parseRfc822Date: day out of range (1-31)\n"},
    };
    for (const Case& c : cases) {
        CalendarTime t;
        RecordingLog log;
        EXPECT_FALSE(DateParser::parseRfc822Date(c.text, t, log)) << c.text;
        // The order counts: first the reason, then the note that the current time is returned, and
        // the context is left last, so that both messages stand inside it.
        EXPECT_EQ(log.m_lines, std::string("C parseRfc822Date\n") + c.messages + "E Returning current date/time\nL\n")
            << c.text;
        EXPECT_EQ(t.m_bLocal, 1) << c.text;
        EXPECT_TRUE(nearNow(t)) << c.text;
    }
    // A null pointer is refused like an empty text and gets the same message.
    CalendarTime t;
    RecordingLog log;
    EXPECT_FALSE(DateParser::parseRfc822Date(nullptr, t, log));
    EXPECT_NE(log.m_lines.find("empty string"), std::string::npos);
}

// Texts that are blank or end after the weekday fail differently from those above: no message is
// written and the record isn't replaced by the current time.
TEST(ParseRfc822, SilentFailuresLeaveTheRecord) {
    for (const char* text : {"   ", "\t", "Sun,", "Sunday  ", "mon , "}) {
        CalendarTime t;
        // The instant 1000 differs both from a fresh record and from the current time, so either
        // kind of overwriting would be seen.
        t.fromUnixTime(1000);
        RecordingLog log;
        EXPECT_FALSE(DateParser::parseRfc822Date(text, t, log)) << text;
        EXPECT_EQ(t.toUnixTime(), 1000) << text;
        EXPECT_EQ(log.m_lines, "C parseRfc822Date\nL\n") << text;
    }
}

TEST(ParseRfc822, LongTextsAreCutAndDigitsSaturate) {
    // 100 KB of digits in each field: the parser works on the first 199 bytes only.
    std::string digits(100000, '9');
    // The digits stand in turn for the day, the year, an unsigned zone, a signed offset and the
    // hour of an RFC 3339 text.
    for (const std::string& text : {digits, "15 Oct 2023 " + digits, "15 Oct 2023 12:00:00 " + digits,
                                    "15 Oct 2023 12:00:00 -" + digits, "2023-10-15T" + digits + ":00:00Z"}) {
        CalendarTime t;
        LogNull log;
        // Either outcome is allowed here. What must hold is that an accepted text never yields a
        // year outside 1 to 9999 or an hour above 23, however many digits were read.
        if (DateParser::parseRfc822Date(text.c_str(), t, log)) {
            EXPECT_GE(t.m_year, 1);
            EXPECT_LE(t.m_year, 9999);
            EXPECT_LE(t.m_hour, 23);
        }
    }
}

// The date is stored before the time is read, so a failure can leave a date at midnight behind;
// for that reason the record is compared in the refused rows too. A second of 60 stays at 59 here,
// while parseRfc822Date carries it into the next minute. An offset can also make a valid text
// fail: 00:30 at +01:00 on the first day of year 1 would fall in year 0.
TEST(ParseRfc3339, Texts) {
    struct Case {
        const char* text;
        bool ok;
        const char* expected;
    } cases[] = {
        {"2023-10-15T12:00:00Z", true, "2023-10-15 12:00:00 utc dow0"},
        {"2023-10-15T12:00:00+02:00", true, "2023-10-15 10:00:00 utc dow0"},
        {"2023-10-15T23:30:00-05:00", true, "2023-10-16 04:30:00 utc dow1"},
        {"2023-10-15T00:30:00+01:00", true, "2023-10-14 23:30:00 utc dow6"},
        {"2023-12-31T23:30:00-01:00", true, "2024-01-01 00:30:00 utc dow1"},
        {"2024-03-01T00:15:00+05:30", true, "2024-02-29 18:45:00 utc dow4"},
        {"2023-10-15T12:00:00.123456Z", true, "2023-10-15 12:00:00 utc dow0"},
        {"2023-10-15T12:00:00+05", true, "2023-10-15 07:00:00 utc dow0"},
        {"2023-10-15T12:00:00", true, "2023-10-15 12:00:00 utc dow0"},
        {"20231015T12:00:00Z", true, "2023-10-15 12:00:00 utc dow0"},
        {"2016-12-31T23:59:60Z", true, "2016-12-31 23:59:59 utc dow6"},  // leap second kept in its minute
        // The date is read and kept; the time then fails.
        {"20231015T120000Z", false, "2023-10-15 00:00:00 utc dow0"},
        {"2023-10-15", false, "2023-10-15 00:00:00 utc dow0"},
        {"2023-10-15T12:00", false, "2023-10-15 00:00:00 utc dow0"},
        {"2023-10-15T12:00:00+xx", false, "2023-10-15 00:00:00 utc dow0"},
        {"2023-10-15T12:00:00+25:00", false, "2023-10-15 00:00:00 utc dow0"},
        {"2023-10-15T24:00:00Z", false, "2023-10-15 00:00:00 utc dow0"},
        // Dates outside the calendar are refused before anything is stored.
        {"2023-02-29T12:00:00Z", false, "0000-00-00 00:00:00 utc dow0"},
        {"2023-13-01T12:00:00Z", false, "0000-00-00 00:00:00 utc dow0"},
        {"10000-01-01T12:00:00Z", false, "0000-00-00 00:00:00 utc dow0"},
        {"0001-01-01T00:30:00+01:00", false, "0001-01-01 00:00:00 utc dow1"},
        {"T12:00:00Z", false, "0000-00-00 00:00:00 utc dow0"},
        {"", false, "0000-00-00 00:00:00 utc dow0"},
    };
    for (const Case& c : cases) {
        CalendarTime t;
        StringBuffer sb;
        ASSERT_TRUE(sb.append(c.text));
        EXPECT_EQ(DateParser::parseRfc3339(sb, t), c.ok) << c.text;
        // For an accepted row this is the time after the offset: 00:15 at +05:30 on 1 March 2024
        // is 18:45 UTC on 29 February, as 2024 is a leap year.
        EXPECT_EQ(iso(t), c.expected) << c.text;
    }
}

// The instant 1697371200 is noon UTC on 15 October 2023, so the rows show one moment in several
// zones. In a POSIX zone text the sign is turned round: "<-0030>0:30" lies half an hour behind
// UTC, which gives 11:30 and "-0030". The minus has to survive although the hours are zero.
TEST(FormatRfc, Texts) {
    struct Case {
        const char* zone;
        int64_t instant;
        bool local;
        const char* rfc822;
        const char* rfc3339;
    } cases[] = {
        {"UTC", 1697371200, false, "Sun, 15 Oct 2023 12:00:00 GMT", "2023-10-15T12:00:00Z"},
        {"UTC", 1697371200, true, "Sun, 15 Oct 2023 12:00:00 GMT", "2023-10-15T12:00:00Z"},
        {"America/New_York", 1697371200, true, "Sun, 15 Oct 2023 08:00:00 -0400", "2023-10-15T12:00:00Z"},
        {"America/New_York", 1700000000, true, "Tue, 14 Nov 2023 17:13:20 -0500", "2023-11-14T22:13:20Z"},
        {"America/New_York", 1697371200, false, "Sun, 15 Oct 2023 12:00:00 GMT", "2023-10-15T12:00:00Z"},
        {"Asia/Kolkata", 1697371200, true, "Sun, 15 Oct 2023 17:30:00 +0530", "2023-10-15T12:00:00Z"},
        {"<-0030>0:30", 1697371200, true, "Sun, 15 Oct 2023 11:30:00 -0030", "2023-10-15T12:00:00Z"},
        {"UTC", 0, false, "Thu, 01 Jan 1970 00:00:00 GMT", "1970-01-01T00:00:00Z"},
        {"UTC", -62135596800, false, "Mon, 01 Jan 1 00:00:00 GMT", "1-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        CalendarTime t;
        t.fromUnixTime(c.instant);
        if (c.local) t.toLocal();
        StringBuffer out;
        // The old contents show that the formatters replace the buffer and don't append to it.
        ASSERT_TRUE(out.append("old"));
        EXPECT_TRUE(DateParser::formatRfc822(t, out));
        EXPECT_STREQ(out.getString(), c.rfc822) << c.zone;
        EXPECT_TRUE(DateParser::formatRfc3339(t, out));
        EXPECT_STREQ(out.getString(), c.rfc3339) << c.zone;
        // Formatting isn't read-only: after the two calls the record is in UTC, so a caller who
        // still needs the local fields has to keep a copy.
        EXPECT_EQ(t.m_bLocal, 0);
        // The texts read back as the same instant.
        CalendarTime back;
        LogNull log;
        EXPECT_TRUE(DateParser::parseRfc822Date(c.rfc822, back, log)) << c.rfc822;
        // The year 1 is written as "1", which a mail date treats as a short year, like the 49 read
        // as 2049 above. For that row it is only checked that the text parses.
        if (c.instant >= 0) {
            EXPECT_EQ(back.toUnixTime(), c.instant) << c.rfc822;
        }
    }
    // Fields out of range are mended in the record first.
    CalendarTime bad;
    // Month 13 is brought back to 1 within the same year and isn't carried into 2024. The weekday
    // 9 is replaced by the one that belongs to the date: 1 January 2023 was a Sunday, so 0.
    bad.m_year = 2023;
    bad.m_month = 13;
    bad.m_day = 1;
    bad.m_dayOfWeek = 9;
    StringBuffer out;
    EXPECT_TRUE(DateParser::formatRfc822(bad, out));
    EXPECT_STREQ(out.getString(), "Sun, 01 Jan 2023 00:00:00 GMT");
    EXPECT_EQ(bad.m_month, 1);
    EXPECT_EQ(bad.m_dayOfWeek, 0);
}

TEST(FormatRfc, LocalRfc3339InAZoneBehindUtc) {
    ZoneScope zone("America/New_York");
    CalendarTime t;
    // The hour is set before the date, so the result also depends on setDate leaving the time
    // fields alone. New York is still on daylight time in mid-October, four hours behind: 08:00 +
    // 4:00 = 12:00 UTC.
    t.m_hour = 8;
    t.setDate(2023, 10, 15);
    t.m_bLocal = 1;
    StringBuffer out;
    EXPECT_TRUE(DateParser::formatRfc3339(t, out));
    EXPECT_STREQ(out.getString(), "2023-10-15T12:00:00Z");
}
