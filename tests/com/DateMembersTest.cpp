// The date members of the String object and the String-functions object.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

#include "com/CQxString.h"
#include "com/CStrFun.h"
#include "datetime/CalendarTime.h"
#include "datetime/ZoneScope.h"
#include "text/Alloc.h"

using namespace quidlex;

namespace {

// An OLE date counts days from 30 December 1899, with the time of day as the fraction.
double nowAsLocalOleDate() {
    CalendarTime t;
    t.setFromCurrentLocal();
    double d;
    oleDateFromParts(t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, d);
    return d;
}

// One second as a fraction of a day, the unit of the tolerances below.
constexpr double kSecond = 1.0 / 86400.0;

struct Both {
    // Runs a parse member on both objects and checks that they agree.
    double parse(bool rfc822, const char* text) {
        CQxString q;
        q.put_Str(BStr::fromUtf8(text));
        // -1 is none of the expected dates, so a parse that writes nothing is noticed.
        double a = -1, b = -1;
        EXPECT_EQ(rfc822 ? q.ParseDateRfc822(&a) : q.ParseDateRfc3339(&a), status::ok);
        EXPECT_EQ(rfc822 ? f.ParseDateRfc822(BStr::fromUtf8(text), &b) : f.ParseDateRfc3339(BStr::fromUtf8(text), &b),
                  status::ok);
        // The current time may be the answer, and the clock can tick between the two calls, hence
        // the two seconds.
        EXPECT_NEAR(a, b, 2 * kSecond) << text;
        return a;
    }
    std::string append(bool rfc822, const char* prefix, double dt) {
        CQxString q;
        q.put_Str(BStr::fromUtf8(prefix));
        EXPECT_EQ(rfc822 ? q.AppendDateRfc822(dt) : q.AppendDateRfc3339(dt), status::ok);
        BStr a, b;
        q.get_Str(&a);
        EXPECT_EQ(rfc822 ? f.AppendDateRfc822(BStr::fromUtf8(prefix), dt, &b)
                         : f.AppendDateRfc3339(BStr::fromUtf8(prefix), dt, &b),
                  status::ok);
        EXPECT_EQ(a.toUtf8(), b.toUtf8());
        return a.toUtf8();
    }
    CStrFun f;
};

}  // namespace

TEST(DateMembers, ParseGivesRfc3339AsUtcAndRfc822AsLocal) {
    // A fixed zone makes the local results repeatable: New York is four hours behind UTC in
    // October and five in mid-November.
    ZoneScope zone("America/New_York");
    Both both;
    struct Case {
        bool rfc822;
        const char* text;
        // Day 45214 is 15 October 2023. 23:30 at -05:00 is 04:30 UTC on the next day, so 45215 +
        // 4.5/24. 12:00 at +02:00 is 10:00 UTC and 06:00 in New York, so 45214 + 6/24. 2.0 is 1
        // January 1900, the answer for blank or incomplete text.
        double expected;
    } cases[] = {
        {false, "2023-10-15T12:00:00Z", 45214.5},
        {false, "2023-10-15T23:30:00-05:00", 45215.0 + 4.5 / 24},
        {false, "2023-10-15", 45214.0},  // the date reads, the time does not
        {false, "garbage", 2.0},
        {false, "", 2.0},
        {true, "Sun, 15 Oct 2023 12:00:00 GMT", 45214.0 + 8.0 / 24},     // 08:00 EDT
        {true, "Tue, 14 Nov 2023 22:13:20 +0000", 45244.0 + (17 * 3600 + 13 * 60 + 20) / 86400.0},  // EST
        {true, "2023-10-15T12:00:00+02:00", 45214.0 + 6.0 / 24},
        {true, "   ", 2.0},
        {true, "Sunday", 2.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(both.parse(c.rfc822, c.text), c.expected, kSecond / 2) << c.text;
    // A text that does not parse gives the current local time.
    EXPECT_NEAR(both.parse(true, "garbage"), nowAsLocalOleDate(), 5 * kSecond);
}

TEST(DateMembers, AppendTakesTheDateAsLocalTime) {
    // 45214.1 is 02:24 local time in Kolkata; less 5:30 that is 20:54 UTC on the day before. The
    // offset follows the date and not today's rules, so New York shows -0400 in October and -0500
    // in November.
    struct Case {
        const char* zone;
        bool rfc822;
        double dt;
        const char* expected;
    } cases[] = {
        {"UTC", false, 45214.5, "at 2023-10-15T12:00:00Z"},
        {"UTC", true, 45214.5, "at Sun, 15 Oct 2023 12:00:00 GMT"},
        {"America/New_York", false, 45214.0 + 8.0 / 24, "at 2023-10-15T12:00:00Z"},
        {"America/New_York", true, 45214.0 + 8.0 / 24, "at Sun, 15 Oct 2023 08:00:00 -0400"},
        {"America/New_York", true, 45245.5, "at Wed, 15 Nov 2023 12:00:00 -0500"},
        {"Asia/Kolkata", true, 45214.5, "at Sun, 15 Oct 2023 12:00:00 +0530"},
        {"Asia/Kolkata", false, 45214.1, "at 2023-10-14T20:54:00Z"},
    };
    Both both;
    for (const Case& c : cases) {
        // Built anew for each row, so one row's zone ends before the next begins.
        ZoneScope zone(c.zone);
        EXPECT_EQ(both.append(c.rfc822, "at ", c.dt), c.expected) << c.zone;
    }
}

TEST(DateMembers, BadDatesAppendTheCurrentTime) {
    ZoneScope zone("UTC");
    Both both;
    // NaN stands for no date at all, so the current time has to take its place.
    std::string text = both.append(false, "", std::nan(""));
    char expected[32];
    time_t now = time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(expected, sizeof expected, "%Y-%m-%dT", &tm);
    // Only the date and the T are compared, 11 characters, because the time of day moves on.
    EXPECT_EQ(text.substr(0, 11), expected);
}

TEST(DateMembers, NullResultPointersAreRefused) {
    CQxString q;
    CStrFun f;
    EXPECT_EQ(q.ParseDateRfc822(nullptr), status::pointer);
    EXPECT_EQ(q.ParseDateRfc3339(nullptr), status::pointer);
    EXPECT_EQ(f.ParseDateRfc822(BStr(), nullptr), status::pointer);
    EXPECT_EQ(f.AppendDateRfc822(BStr(), 2.0, nullptr), status::pointer);
}

TEST(DateMembers, AllocationFailureLeavesTheTextAndReportsIt) {
    CQxString q;
    const std::string start(200, 'x');  // long enough to need a heap block when it grows
    q.put_Str(BStr::fromUtf8(start));
    // From here every allocation that asks the hook fails. The statuses are only stored until the
    // hook is removed, so the checks and the final get_Str run with memory available again.
    setAllocFailHook([](uint32_t) { return true; });
    const QxStatus s = q.AppendDateRfc822(45214.5);
    BStr f;
    CStrFun fun;
    const QxStatus s2 = fun.AppendDateRfc3339(BStr::fromUtf8("x"), 45214.5, &f);
    setAllocFailHook(nullptr);
    EXPECT_EQ(s, status::outOfMemory);
    EXPECT_EQ(s2, status::outOfMemory);
    EXPECT_TRUE(f.isNull());
    BStr now;
    q.get_Str(&now);
    // The failed append must leave the old text whole, with no part of the date added.
    EXPECT_EQ(now.toUtf8(), start);
}
