/*
 * Checks the date object that takes and gives Unix, OLE, DOS, RFC 822 and serialized forms, each
 * as UTC or as local time. A value is usually set in one form and read back in others, while a
 * ZoneScope fixes the local zone so that offsets are predictable. Reading in local or UTC form may
 * switch the stored fields between the two, but the instant stays the same. Input that cannot be
 * used is handled differently by each setter: it keeps the old value, takes the current time or
 * leaves a zero record.
 */
#include "com/CQxDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "datetime/ZoneScope.h"
#include "text/StringBuffer.h"

using namespace quidlex;

namespace {

std::string rfc822(CQxDateTime& d, int32_t bLocal) {
    BStr s;
    EXPECT_EQ(d.GetAsRfc822(bLocal, &s), status::ok);
    return s.toUtf8();
}

double ole(CQxDateTime& d, int32_t bLocal) {
    double v = -1;
    EXPECT_EQ(d.GetAsOleDate(bLocal, &v), status::ok);
    return v;
}

int32_t unixTime(CQxDateTime& d, int32_t bLocal) {
    int32_t v = 0;
    EXPECT_EQ(d.GetAsUnixTime(bLocal, &v), status::ok);
    return v;
}

std::string serialize(CQxDateTime& d) {
    BStr s;
    EXPECT_EQ(d.Serialize(&s), status::ok);
    return s.toUtf8();
}

int64_t now() { return static_cast<int64_t>(time(nullptr)); }

}  // namespace

TEST(CQxDateTime, NewObjectHoldsTheCurrentUtcTime) {
    ZoneScope zone("America/New_York");
    CQxDateTime d;
    // The result is a signed 32-bit number, so it goes through uint32_t to stay right for times
    // past 2038. Five seconds allow for the time between creation and comparison.
    EXPECT_NEAR(static_cast<double>(static_cast<uint32_t>(unixTime(d, 0))), static_cast<double>(now()), 5);
    EXPECT_EQ(d.impl().calendarTime().m_bLocal, 0);
}

TEST(CQxDateTime, UnixTime) {
    ZoneScope zone("UTC");
    CQxDateTime d;
    d.SetFromUnixTime(0, 0);
    EXPECT_EQ(rfc822(d, 0), "Thu, 01 Jan 1970 00:00:00 GMT");
    // The OLE count starts on 30 December 1899, which puts 1 January 1970 at day 25569.
    EXPECT_DOUBLE_EQ(ole(d, 0), 25569.0);
    // As unsigned this is 4294967295, the last second that 32 bits can count.
    d.SetFromUnixTime(0, -1);  // read as unsigned
    EXPECT_EQ(rfc822(d, 0), "Sun, 07 Feb 2106 06:28:15 GMT");
    EXPECT_EQ(unixTime(d, 0), -1);
    // bLocal: the count is local wall-clock seconds.
    ZoneScope ny("America/New_York");
    // As UTC the number is noon on 15 October 2023. Taken as New York wall-clock time, four hours
    // behind UTC, it means an instant 14400 seconds later.
    d.SetFromUnixTime(1, 1697371200);
    EXPECT_EQ(rfc822(d, 1), "Sun, 15 Oct 2023 12:00:00 -0400");
    EXPECT_EQ(unixTime(d, 0), 1697371200 + 4 * 3600);
    EXPECT_EQ(unixTime(d, 1), 1697371200);
}

TEST(CQxDateTime, LocalUnixTimeAddsTheZoneOffset) {
    struct Case {
        const char* zone;
        int32_t instant;
        int32_t offset;
        int32_t dst;
    } cases[] = {
        {"UTC", 1697371200, 0, 0},
        {"America/New_York", 1697371200, -14400, 1},
        {"America/New_York", 1700000000, -18000, 0},
        {"Asia/Kolkata", 1697371200, 19800, 0},
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        CQxDateTime d;
        d.SetFromUnixTime(0, c.instant);
        EXPECT_EQ(unixTime(d, 1), c.instant + c.offset) << c.zone;
        int32_t off = 0, dst = -2;
        EXPECT_EQ(d.get_UtcOffset(&off), status::ok);
        EXPECT_EQ(d.get_IsDst(&dst), status::ok);
        EXPECT_EQ(off, c.offset) << c.zone;
        // The daylight answer reads the fields as local time; make them local first.
        ole(d, 1);
        // A second object takes the daylight check, so the calls already made on d cannot
        // influence it.
        CQxDateTime fresh;
        fresh.SetFromUnixTime(0, c.instant);
        ole(fresh, 1);
        fresh.get_IsDst(&dst);
        EXPECT_EQ(dst, c.dst) << c.zone;
    }
}

TEST(CQxDateTime, OleDate) {
    ZoneScope zone("America/New_York");
    CQxDateTime d;
    d.SetFromOleDate(0, 45214.5);
    EXPECT_DOUBLE_EQ(ole(d, 0), 45214.5);
    EXPECT_EQ(rfc822(d, 0), "Sun, 15 Oct 2023 12:00:00 GMT");
    // Noon UTC is 08:00 in New York, so the fraction falls from 0.5 to 8/24 while the day number
    // stays.
    EXPECT_DOUBLE_EQ(ole(d, 1), 45214.0 + 8.0 / 24);
    EXPECT_EQ(rfc822(d, 1), "Sun, 15 Oct 2023 08:00:00 -0400");
    EXPECT_DOUBLE_EQ(ole(d, 0), 45214.5);  // the instant never moves
    // Out of range: unchanged.
    for (double bad : {std::nan(""), -1e9, 3e6, HUGE_VAL}) {
        d.SetFromOleDate(0, bad);
        EXPECT_DOUBLE_EQ(ole(d, 0), 45214.5) << bad;
    }
    d.SetFromOleDate(1, 45214.5);
    EXPECT_EQ(rfc822(d, 1), "Sun, 15 Oct 2023 12:00:00 -0400");
    EXPECT_EQ(rfc822(d, 0), "Sun, 15 Oct 2023 16:00:00 GMT");
}

TEST(CQxDateTime, DosDate) {
    ZoneScope zone("America/New_York");
    CQxDateTime d;
    // The high word is the date: 0x5749 holds 43 years after 1980, month 10 and day 9. The low
    // word is the time, with the hour in its top five bits, and 0x6000 is 12 shifted left by 11.
    const int32_t v = (0x5749 << 16) | 0x6000;  // 2023-10-09 12:00:00
    d.SetFromDosDate(1, v);
    int32_t r = 0;
    EXPECT_EQ(d.GetAsDosDate(1, &r), status::ok);
    EXPECT_EQ(r, v);
    // bLocal 0 packs the UTC time: 16:00.
    EXPECT_EQ(d.GetAsDosDate(0, &r), status::ok);
    EXPECT_EQ(r, (0x5749 << 16) | (16 << 11));
    d.SetFromDosDate(0, v);
    EXPECT_EQ(rfc822(d, 0), "Mon, 09 Oct 2023 12:00:00 GMT");
    EXPECT_EQ(d.GetAsDosDate(0, &r), status::ok);
    EXPECT_EQ(r, v);
    // An invalid date word gives the current UTC time, marked UTC whatever bLocal says.
    d.SetFromDosDate(1, 0x6000);
    EXPECT_EQ(d.impl().calendarTime().m_bLocal, 0);
    EXPECT_NEAR(static_cast<double>(static_cast<uint32_t>(unixTime(d, 0))), static_cast<double>(now()), 5);
}

TEST(CQxDateTime, SerializeAndDeSerialize) {
    ZoneScope zone("Asia/Kolkata");
    CQxDateTime d;
    d.SetFromOleDate(0, 45214.5);
    // The seventh number is the UTC flag, so the fields are written as UTC although the zone is
    // Kolkata.
    EXPECT_EQ(serialize(d), "2023 10 15 12 0 0 1");
    CQxDateTime e;
    EXPECT_EQ(e.DeSerialize(BStr::fromUtf8("2023 10 15 12 0 0 1")), status::ok);
    EXPECT_DOUBLE_EQ(ole(e, 0), 45214.5);
    // Local time when the flag is 0 or missing; missing numbers take the defaults.
    struct Case {
        const char* text;
        const char* localRfc822;
    } cases[] = {
        {"2023 10 15", "Sun, 15 Oct 2023 00:00:00 +0530"},
        {"2023 10 15 12 0 0 0", "Sun, 15 Oct 2023 12:00:00 +0530"},
        {"", "Mon, 01 Jan 1900 00:00:00 +05"},  // the zone's offset of 1900 depends on tzdata
        {"2023 13 40 25 61 61 0", "Sun, 31 Dec 2023 23:59:59 +0530"},  // clamped
        {"2023 2 31 0 0 0 0", "Fri, 03 Mar 2023 00:00:00 +0530"},    // counts on past February
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e.DeSerialize(BStr::fromUtf8(c.text)), status::ok);
        EXPECT_EQ(e.impl().calendarTime().m_bLocal, 1) << c.text;
        // Compares only as much as the expected text holds, which lets the 1900 row stop at "+05".
        EXPECT_EQ(rfc822(e, 1).substr(0, std::strlen(c.localRfc822)), c.localRfc822) << c.text;
    }
}

TEST(CQxDateTime, AddDays) {
    ZoneScope zone("America/New_York");
    CQxDateTime d;
    d.SetFromOleDate(1, 45214.5);  // 2023-10-15 12:00 local
    int32_t r = 0;
    EXPECT_EQ(d.AddDays(1, &r), status::ok);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(rfc822(d, 1), "Mon, 16 Oct 2023 12:00:00 -0400");
    EXPECT_EQ(d.AddDays(30, &r), status::ok);
    // Days are added to the local calendar date: the clock stays at 12:00 while the offset goes
    // from -0400 to -0500, so the instant moves by an hour more than 30 whole days.
    EXPECT_EQ(rfc822(d, 1), "Wed, 15 Nov 2023 12:00:00 -0500");  // across the change
    // The date is day 45245 by now, so taking off 45244 leaves day 1, 31 December 1899.
    EXPECT_EQ(d.AddDays(-45214 - 30, &r), status::ok);
    EXPECT_EQ(rfc822(d, 1), "Sun, 31 Dec 1899 12:00:00 -0500");
    // Too many days to give a usable date: the call still reports 1, and the object holds the
    // current time.
    EXPECT_EQ(d.AddDays(10000000, &r), status::ok);
    EXPECT_EQ(r, 1);
    EXPECT_NEAR(static_cast<double>(static_cast<uint32_t>(unixTime(d, 0))), static_cast<double>(now()), 5);
}

TEST(CQxDateTime, SetFromRfc822LogsIntoItsOwnLog) {
    ZoneScope zone("UTC");
    CQxDateTime d;
    int32_t r = -1;
    EXPECT_EQ(d.SetFromRfc822(BStr::fromUtf8("Sun, 15 Oct 2023 12:00:00 GMT"), &r), status::ok);
    EXPECT_EQ(r, 1);
    EXPECT_DOUBLE_EQ(ole(d, 0), 45214.5);
    StringBuffer log;
    d.impl().log().getLogText(log);
    // A find that may only match at position 0, used as a test for how the log begins. The rest of
    // that log line varies and is not compared.
    EXPECT_EQ(std::string(log.getString()).rfind("QuidlexLog:\r\n  SetFromRfc822:\r\n    DllDate: ", 0), 0u);

    EXPECT_EQ(d.SetFromRfc822(BStr::fromUtf8("garbage"), &r), status::ok);
    EXPECT_EQ(r, 0);
    // Text that fails to parse gives the current time marked as local, unlike an invalid DOS date,
    // which is marked UTC.
    EXPECT_EQ(d.impl().calendarTime().m_bLocal, 1);
    EXPECT_NEAR(static_cast<double>(static_cast<uint32_t>(unixTime(d, 0))), static_cast<double>(now()), 5);
    d.impl().log().getLogText(log);
    const std::string s = log.getString();
    EXPECT_NE(s.find("    VerboseLogging: 0\r\n    parseRfc822Date:\r\n"
                     "      parseRfc822Date: day out of range (1-31)\r\n"
                     "      Returning current date/time\r\n    --parseRfc822Date\r\n  --SetFromRfc822\r\n"),
              std::string::npos)
        << s;
    // Blank text leaves the all-zero UTC record; the getters still answer.
    EXPECT_EQ(d.SetFromRfc822(BStr::fromUtf8("  "), &r), status::ok);
    EXPECT_EQ(r, 0);
    EXPECT_DOUBLE_EQ(ole(d, 0), 2.0);
    EXPECT_EQ(rfc822(d, 0), "Sun, 00 Jan 0 00:00:00 GMT");
    EXPECT_EQ(d.SetFromRfc822(BStr::fromUtf8("x"), nullptr), status::pointer);
}

// Each method with a result has to refuse a null pointer with a status, not write through it.
TEST(CQxDateTime, NullResultPointers) {
    CQxDateTime d;
    EXPECT_EQ(d.get_IsDst(nullptr), status::pointer);
    EXPECT_EQ(d.get_UtcOffset(nullptr), status::pointer);
    EXPECT_EQ(d.GetAsUnixTime(0, nullptr), status::pointer);
    EXPECT_EQ(d.GetAsOleDate(0, nullptr), status::pointer);
    EXPECT_EQ(d.GetAsDosDate(0, nullptr), status::pointer);
    EXPECT_EQ(d.Serialize(nullptr), status::pointer);
    EXPECT_EQ(d.AddDays(1, nullptr), status::pointer);
    EXPECT_EQ(d.GetAsRfc822(0, nullptr), status::pointer);
}
