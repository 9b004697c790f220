/*
 * Checks the calendar record and its helper functions against fixed tables: OLE dates, Unix
 * counts, local time in named zones, DOS packed dates, and stepping by a second or a day. A test
 * typically fills a record with make or a conversion, runs the function under test and compares
 * with expectFields, which leaves the local flag to the caller. Local results depend on the
 * process time zone, so ZoneScope sets it for the length of a block. Where bad input is replaced
 * by the current time, the result is compared with the system clock within 5 seconds.
 */
#include "datetime/CalendarTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "datetime/ZoneScope.h"

using namespace quidlex;

namespace {

struct Fields {
    int year, month, day, hour, minute, second;
};

// Sets the time fields directly and leaves the date to setDate, which must also bring m_dayOfWeek
// in line, as expectFields checks the weekday on records made here.
CalendarTime make(Fields f, bool local) {
    CalendarTime t;
    t.m_hour = static_cast<uint16_t>(f.hour);
    t.m_minute = static_cast<uint16_t>(f.minute);
    t.m_second = static_cast<uint16_t>(f.second);
    t.setDate(f.year, f.month, f.day);
    t.m_bLocal = local ? 1 : 0;
    return t;
}

void expectFields(const CalendarTime& t, Fields f, const char* what) {
    EXPECT_EQ(t.m_year, f.year) << what;
    EXPECT_EQ(t.m_month, f.month) << what;
    EXPECT_EQ(t.m_day, f.day) << what;
    EXPECT_EQ(t.m_hour, f.hour) << what;
    EXPECT_EQ(t.m_minute, f.minute) << what;
    EXPECT_EQ(t.m_second, f.second) << what;
    // The expected weekday is derived from the expected date, so a conversion that moves the date
    // but keeps the old weekday fails here.
    EXPECT_EQ(t.m_dayOfWeek, dayOfWeekFromDate(f.year, f.month, f.day)) << what;
}

}  // namespace

// Day 0 is 1899-12-30 and the fraction is the time of day: 2023-10-15 12:00 is 45214 + 12/24.
// Below day 0 the fraction is subtracted, so 1899-12-29 06:00 is -1 - 0.25. An hour of 24 or a
// minute or second of 60 counts as 0, but a bad date returns false.
TEST(OleDate, FromParts) {
    struct Case {
        Fields f;
        bool ok;
        double expected;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0}, true, 0.0},
        {{1900, 1, 1, 0, 0, 0}, true, 2.0},
        {{2023, 10, 15, 12, 0, 0}, true, 45214.5},
        {{1970, 1, 1, 0, 0, 0}, true, 25569.0},
        {{1899, 12, 29, 6, 0, 0}, true, -1.25},  // before day 0 the time counts below the day
        {{2023, 10, 15, 24, 0, 0}, true, 45214.0},   // hour 24 reads as 0
        {{2023, 10, 15, 12, 60, 60}, true, 45214.5},  // minute and second 60 read as 0
        {{2024, 2, 29, 0, 0, 0}, true, 45351.0},
        {{9999, 12, 31, 0, 0, 0}, true, 2958465.0},
        {{1900, 2, 29, 0, 0, 0}, false, 2.0},  // 1900 is no leap year
        {{2023, 2, 29, 0, 0, 0}, false, 2.0},
        {{10000, 1, 1, 0, 0, 0}, false, 2.0},
        {{2023, 0, 1, 0, 0, 0}, false, 2.0},
        {{2023, 13, 1, 0, 0, 0}, false, 2.0},
        {{2023, 4, 31, 0, 0, 0}, false, 2.0},
        {{2023, 4, 0, 0, 0, 0}, false, 2.0},
        {{-1, 1, 1, 0, 0, 0}, false, 2.0},
    };
    for (const Case& c : cases) {
        // No case expects -99, so the output is seen to be written on failure too: a refused date
        // yields 2.0, the value of 1900-01-01.
        double d = -99;
        EXPECT_EQ(oleDateFromParts(c.f.year, c.f.month, c.f.day, c.f.hour, c.f.minute, c.f.second, d), c.ok)
            << c.f.year << "-" << c.f.month << "-" << c.f.day;
        EXPECT_DOUBLE_EQ(d, c.expected) << c.f.year << "-" << c.f.month << "-" << c.f.day;
    }
}

// Rounding to the second can carry into the date: 45214.99999999 is about 0.0009 s before midnight
// and becomes 00:00:00 on the 16th, while 45214.999994 is about 0.52 s before it and stays at
// 23:59:59. Weekdays count from Sunday as 0. Days 60 and 61 are 28 February and 1 March, as 1900
// has no 29 February.
TEST(OleDate, ToParts) {
    struct Case {
        double date;
        Fields f;
        int dayOfWeek;
    } cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0}, 6},
        {2.0, {1900, 1, 1, 0, 0, 0}, 1},
        {45214.5, {2023, 10, 15, 12, 0, 0}, 0},
        {45214.99999999, {2023, 10, 16, 0, 0, 0}, 1},  // rounds to the nearest second
        {45214.999994, {2023, 10, 15, 23, 59, 59}, 0},
        {-1.25, {1899, 12, 29, 6, 0, 0}, 5},
        {-657434.0, {100, 1, 1, 0, 0, 0}, 5},
        {2958465.0, {9999, 12, 31, 0, 0, 0}, 5},
        {60.0, {1900, 2, 28, 0, 0, 0}, 3},
        {61.0, {1900, 3, 1, 0, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        OleDateParts p;
        ASSERT_TRUE(partsFromOleDate(c.date, p)) << c.date;
        EXPECT_EQ(p.year, c.f.year) << c.date;
        EXPECT_EQ(p.month, c.f.month) << c.date;
        EXPECT_EQ(p.day, c.f.day) << c.date;
        EXPECT_EQ(p.hour, c.f.hour) << c.date;
        EXPECT_EQ(p.minute, c.f.minute) << c.date;
        EXPECT_EQ(p.second, c.f.second) << c.date;
        EXPECT_EQ(p.dayOfWeek, c.dayOfWeek) << c.date;
    }
}

TEST(OleDate, OutOfRangeIsRefused) {
    // The range ends at 2958465.0 itself: half a day more is refused although it still falls on
    // 9999-12-31. The low end is -657434.0, the first day of year 100, so -657435.0 is one day too
    // early.
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 2958466.0, 2958465.5, -657435.0, 1e300};
    for (double d : bad) {
        OleDateParts p;
        EXPECT_FALSE(partsFromOleDate(d, p)) << d;
        CalendarTime t = make({2001, 2, 3, 4, 5, 6}, false);
        EXPECT_FALSE(t.fromOleDate(d, false)) << d;
        expectFields(t, {2001, 2, 3, 4, 5, 6}, "unchanged");
    }
    // calendarFromOleDate gives the current UTC time instead.
    CalendarTime t = make({2001, 2, 3, 4, 5, 6}, true);
    t.calendarFromOleDate(std::nan(""));
    EXPECT_EQ(t.m_bLocal, 0);
    EXPECT_NEAR(static_cast<double>(t.toUnixTime()), static_cast<double>(time(nullptr)), 5);
}

TEST(OleDate, EveryDayRoundTripsAndWeekdayAgreesWithTheCalendar) {
    // Every day of years 1 to 9999 through both directions and against the day-count helpers.
    for (int64_t days = daysFromCivil(100, 1, 1); days <= daysFromCivil(9999, 12, 31); days += 1) {
        int64_t y;
        int m, d;
        civilFromDays(days, y, m, d);
        ASSERT_EQ(daysFromCivil(y, m, d), days);
        double ole;
        ASSERT_TRUE(oleDateFromParts(static_cast<int>(y), m, d, 0, 0, 0, ole));
        // 25569 is the OLE date of 1970-01-01, day 0 of the day-count helpers. Midnight has no
        // fraction, so the cast loses nothing.
        ASSERT_EQ(static_cast<int64_t>(ole), days + 25569);
        // 1970-01-01 was a Thursday, weekday 4. In C++ the remainder keeps the sign of the
        // dividend, so 7 is added and the remainder taken again: day -5 gives (-1 + 7) % 7 = 6, a
        // Saturday.
        ASSERT_EQ(dayOfWeekFromDate(static_cast<int>(y), m, d), ((days + 4) % 7 + 7) % 7);
    }
}

TEST(UnixTime, Conversions) {
    struct Case {
        int64_t t;
        Fields f;
        int dayOfWeek;
    } cases[] = {
        {0, {1970, 1, 1, 0, 0, 0}, 4},
        {-1, {1969, 12, 31, 23, 59, 59}, 3},
        {4294967295LL, {2106, 2, 7, 6, 28, 15}, 0},
        {2147483648LL, {2038, 1, 19, 3, 14, 8}, 2},
        {-2208988800LL, {1900, 1, 1, 0, 0, 0}, 1},
        {951782400LL, {2000, 2, 29, 0, 0, 0}, 2},
        // Counts outside four-digit years are clamped.
        {INT64_MIN, {1, 1, 1, 0, 0, 0}, 1},
        {INT64_MAX, {9999, 12, 31, 23, 59, 59}, 5},
    };
    for (const Case& c : cases) {
        CalendarTime t;
        // Set beforehand to show that fromUnixTime clears it, as its result is UTC.
        t.m_bLocal = 1;
        t.fromUnixTime(c.t);
        expectFields(t, c.f, "fromUnixTime");
        EXPECT_EQ(t.m_dayOfWeek, c.dayOfWeek);
        EXPECT_EQ(t.m_bLocal, 0);
        // The two extreme counts were clamped to the first and last second of years 1 to 9999, so
        // they cannot convert back to themselves.
        if (c.t != INT64_MIN && c.t != INT64_MAX) {
            EXPECT_EQ(t.toUnixTime(), c.t);
        }
    }
    CalendarTime t;
    t.fromUnixTime(-1);
    EXPECT_EQ(t.getUnixTime32(), 0xFFFFFFFFu);
}

TEST(UnixTime, UtcFieldsOutOfRangeGiveADefinedCount) {
    // Month clamped into 1-12; a day past the month counts on.
    CalendarTime t = make({2023, 2, 31, 0, 0, 0}, false);
    EXPECT_EQ(t.toUnixTime(), make({2023, 3, 3, 0, 0, 0}, false).toUnixTime());
    // Assigned directly, so the out-of-range month reaches toUnixTime without passing through
    // setDate. Month 0 counts as January and 200 as December.
    t.m_month = 0;
    t.m_day = 1;
    EXPECT_EQ(t.toUnixTime(), make({2023, 1, 1, 0, 0, 0}, false).toUnixTime());
    t.m_month = 200;
    EXPECT_EQ(t.toUnixTime(), make({2023, 12, 1, 0, 0, 0}, false).toUnixTime());
}

// Local conversions in three zones; New York across the end of daylight saving 2023-11-05.
TEST(LocalTime, ZonesAndDaylightSaving) {
    // offset is local time minus UTC in seconds: 19800 is 5:30 ahead. The New York cases on 5
    // November stay out of the hour from 01:00 to 02:00, which occurs twice that day: its local
    // fields fit two instants, so the way back through toUtc would have no single answer.
    struct Case {
        const char* zone;
        int64_t instant;
        Fields local;
        int offset;
        int dst;
    } cases[] = {
        {"UTC", 1697371200, {2023, 10, 15, 12, 0, 0}, 0, 0},
        {"America/New_York", 1697371200, {2023, 10, 15, 8, 0, 0}, -14400, 1},
        {"America/New_York", 1699160399, {2023, 11, 5, 0, 59, 59}, -14400, 1},
        {"America/New_York", 1699167600, {2023, 11, 5, 2, 0, 0}, -18000, 0},  // an hour after the change
        {"America/New_York", 1704067200, {2023, 12, 31, 19, 0, 0}, -18000, 0},
        {"Asia/Kolkata", 1697371200, {2023, 10, 15, 17, 30, 0}, 19800, 0},
        {"Asia/Kolkata", 1704047400, {2024, 1, 1, 0, 0, 0}, 19800, 0},
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        CalendarTime t;
        t.fromUnixTime(c.instant);
        EXPECT_EQ(t.utcOffsetSeconds(), c.offset) << c.zone << " " << c.instant << " (UTC record)";
        t.toLocal();
        EXPECT_EQ(t.m_bLocal, 1);
        expectFields(t, c.local, c.zone);
        EXPECT_EQ(t.utcOffsetSeconds(), c.offset) << c.zone << " " << c.instant;
        EXPECT_EQ(t.isDst(), c.dst) << c.zone << " " << c.instant;
        t.toUtc();
        EXPECT_EQ(t.m_bLocal, 0);
        EXPECT_EQ(t.toUnixTime(), c.instant) << c.zone;
    }
}

TEST(LocalTime, UnsetOrUnknownZoneReadsAsUtc) {
    // A zone name that does not exist is not an error: 12:00 UTC stays 12:00 and the offset is 0.
    for (const char* z : {"", "No/Such_Zone"}) {
        ZoneScope zone(z);
        CalendarTime t;
        t.fromUnixTime(1697371200);
        t.toLocal();
        expectFields(t, {2023, 10, 15, 12, 0, 0}, z);
        EXPECT_EQ(t.utcOffsetSeconds(), 0);
    }
}

TEST(LocalTime, UnsetZoneUsesTheSystemZoneConsistently) {
    ZoneScope restore("UTC");  // puts TZ back afterwards
    unsetenv("TZ");
    reloadTimeZone();
    CalendarTime t;
    t.fromUnixTime(1697371200);
    // The machine's zone is not known here, so no fixed offset is expected. The UTC and the local
    // record must agree on it, and the round trip must return the same instant.
    const int32_t offset = t.utcOffsetSeconds();
    t.toLocal();
    EXPECT_EQ(t.utcOffsetSeconds(), offset);
    t.toUtc();
    EXPECT_EQ(t.toUnixTime(), 1697371200);
}

TEST(LocalTime, OleDateAndAddDaysWorkInLocalTime) {
    ZoneScope zone("America/New_York");
    CalendarTime t;
    t.fromUnixTime(1697371200);  // 2023-10-15 12:00 UTC = 08:00 EDT
    // toOleDate also changes the record, which was UTC until here: the flag check that follows
    // finds it local.
    EXPECT_DOUBLE_EQ(t.toOleDate(), 45214.0 + 8.0 / 24.0);
    EXPECT_EQ(t.m_bLocal, 1);
    // A day across the end of daylight saving keeps the wall-clock time.
    CalendarTime n = make({2023, 11, 4, 12, 0, 0}, true);
    EXPECT_TRUE(n.addDays(1));
    expectFields(n, {2023, 11, 5, 12, 0, 0}, "addDays");
    EXPECT_EQ(n.m_bLocal, 1);
    // From noon to noon is 25 hours here, since the clock goes back one hour in between.
    EXPECT_EQ(n.toUnixTime() - make({2023, 11, 4, 12, 0, 0}, true).toUnixTime(), 86400 + 3600);
    // Out of the automation range: the current UTC time.
    CalendarTime far = make({9999, 12, 31, 0, 0, 0}, true);
    far.addDays(1);
    EXPECT_EQ(far.m_bLocal, 0);
    EXPECT_NEAR(static_cast<double>(far.toUnixTime()), static_cast<double>(time(nullptr)), 5);
}

// The date word holds years since 1980, month and day: 2023-10-09 is (43 << 9) | (10 << 5) | 9 =
// 0x5749. Seconds are stored in twos, and rounding an odd one up can carry into the date:
// 2023-12-31 23:59:59 packs as 2024-01-01 00:00 while the record stays as it was. The year clamp
// to 1980-2037 does change the record and comes before the rounding, so the last second of 2037
// packs as 2038.
TEST(DosDateTime, Packing) {
    ZoneScope zone("UTC");
    struct Case {
        Fields f;
        uint16_t date, time;
        Fields after;  // the record after packing (year clamped)
    } cases[] = {
        {{2023, 10, 9, 12, 0, 0}, 0x5749, 0x6000, {2023, 10, 9, 12, 0, 0}},
        {{2023, 10, 9, 12, 0, 1}, 0x5749, 0x6001, {2023, 10, 9, 12, 0, 1}},  // odd second rounds up
        {{2023, 12, 31, 23, 59, 59}, (44 << 9) | (1 << 5) | 1, 0, {2023, 12, 31, 23, 59, 59}},
        {{1975, 6, 1, 0, 0, 0}, (0 << 9) | (6 << 5) | 1, 0, {1980, 6, 1, 0, 0, 0}},
        {{2040, 6, 1, 0, 0, 0}, (57 << 9) | (6 << 5) | 1, 0, {2037, 6, 1, 0, 0, 0}},
        {{2037, 12, 31, 23, 59, 59}, (58 << 9) | (1 << 5) | 1, 0, {2037, 12, 31, 23, 59, 59}},
    };
    for (const Case& c : cases) {
        CalendarTime t = make(c.f, true);
        uint16_t d = 0, tm = 0;
        t.toDosDateTime(d, tm);
        EXPECT_EQ(d, c.date) << c.f.year << "-" << c.f.month << "-" << c.f.day;
        EXPECT_EQ(tm, c.time) << c.f.year << "-" << c.f.month << "-" << c.f.day;
        expectFields(t, c.after, "after packing");
    }
}

// 0xBF7D splits into hour 23, minute 59 and a two-second count of 29, which is 58 seconds. A time
// part out of range reads as 0 and leaves the other parts alone.
TEST(DosDateTime, Unpacking) {
    struct Case {
        uint16_t date, time;
        Fields f;
    } cases[] = {
        {0x5749, 0x6000, {2023, 10, 9, 12, 0, 0}},
        {0x0021, 0x0000, {1980, 1, 1, 0, 0, 0}},
        {0x5749, 0x001E, {2023, 10, 9, 0, 0, 0}},          // two-second count 30 reads as 0
        {0x5749, (60 << 5) | 1, {2023, 10, 9, 0, 0, 2}},    // minute 60 reads as 0
        {0x5749, (24 << 11), {2023, 10, 9, 0, 0, 0}},        // hour 24 reads as 0
        {0xFF9F, 0xBF7D, {2107, 12, 31, 23, 59, 58}},
    };
    for (const Case& c : cases) {
        CalendarTime t;
        t.fromDosDateTime(c.date, c.time);
        expectFields(t, c.f, "fromDosDateTime");
        EXPECT_EQ(t.m_bLocal, 1);
    }
    // A bad month or day spoils the whole value, even with a good time word: month and day 0, then
    // day 0 in October, then months 0, 13 and 15. The record, made local beforehand, becomes the
    // current UTC time.
    for (uint16_t bad : {uint16_t(0), uint16_t(0x5740), uint16_t(0x5601), uint16_t(0x57A1), uint16_t(0x57E1)}) {
        CalendarTime t = make({2001, 1, 1, 0, 0, 0}, true);
        t.fromDosDateTime(bad, 0x6000);
        EXPECT_EQ(t.m_bLocal, 0) << bad;
        EXPECT_NEAR(static_cast<double>(t.toUnixTime()), static_cast<double>(time(nullptr)), 5) << bad;
    }
}

TEST(CalendarTime, AddOneSecondAndDaysInMonth) {
    struct Case {
        Fields before, after;
    } cases[] = {
        {{2023, 10, 15, 12, 0, 0}, {2023, 10, 15, 12, 0, 1}},
        {{2023, 10, 15, 12, 59, 59}, {2023, 10, 15, 13, 0, 0}},
        {{2023, 10, 31, 23, 59, 59}, {2023, 11, 1, 0, 0, 0}},
        {{2023, 12, 31, 23, 59, 59}, {2024, 1, 1, 0, 0, 0}},
        {{2024, 2, 28, 23, 59, 59}, {2024, 2, 29, 0, 0, 0}},
        {{2023, 2, 28, 23, 59, 59}, {2023, 3, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CalendarTime t = make(c.before, true);
        t.addOneSecond();
        expectFields(t, c.after, "addOneSecond");
    }
    // daysInMonth writes to the record as well: a month of 0 becomes 1 and 13 becomes 12, and the
    // count returned is that of the corrected month.
    struct DaysCase {
        int year, month, days, monthAfter;
    } days[] = {{2023, 2, 28, 2}, {2024, 2, 29, 2}, {1900, 2, 28, 2}, {2000, 2, 29, 2},
                {2023, 0, 31, 1}, {2023, 13, 31, 12}, {2023, 4, 30, 4}};
    for (const DaysCase& c : days) {
        CalendarTime t;
        t.m_year = static_cast<uint16_t>(c.year);
        t.m_month = static_cast<uint16_t>(c.month);
        EXPECT_EQ(t.daysInMonth(), c.days) << c.year << "-" << c.month;
        EXPECT_EQ(t.m_month, c.monthAfter);
    }
}

TEST(CalendarTime, CurrentTime) {
    ZoneScope zone("Asia/Kolkata");
    CalendarTime utc, local;
    utc.setFromCurrentUtc();
    local.setFromCurrentLocal();
    EXPECT_EQ(utc.m_bLocal, 0);
    EXPECT_EQ(local.m_bLocal, 1);
    EXPECT_NEAR(static_cast<double>(utc.toUnixTime()), static_cast<double>(time(nullptr)), 5);
    EXPECT_NEAR(static_cast<double>(local.toUnixTime()), static_cast<double>(time(nullptr)), 5);
    EXPECT_EQ(local.utcOffsetSeconds(), 19800);
    // The test clock stands in for the system clock while it is set.
    setClockHook([]() -> int64_t { return 1697371200; });
    utc.setFromCurrentUtc();
    local.setFromCurrentLocal();
    // Cleared before the checks, because other tests compare the current time with time(nullptr)
    // and would get the fixed instant instead.
    setClockHook(nullptr);
    EXPECT_EQ(utc.toUnixTime(), 1697371200);
    // The fixed instant is 12:00 UTC, and 5:30 ahead of it is 17:30.
    EXPECT_EQ(local.m_hour, 17);
    EXPECT_EQ(local.m_minute, 30);
}
