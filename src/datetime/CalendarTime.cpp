/*
 * Converts one calendar record between broken-down fields, Unix seconds, automation dates and
 * packed DOS words. The Unix count is the hub between local time and UTC: toUnixTime reads the
 * fields by the form m_bLocal names, and fromUnixTime or localtime_r writes them back in the other
 * form. UTC work uses the integer day arithmetic here, while local work goes through the C library
 * after a one-time tzset. Automation and DOS conversions work on the fields directly, so their
 * callers pick the form first. Operations that rewrite the date or time set m_isDst back to -1,
 * which makes isDst ask the zone rules again.
 */
#include "datetime/CalendarTime.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>

namespace quidlex {

static_assert(sizeof(time_t) == 8, "local-time conversions need a 64-bit time_t");

namespace {

// Days before each month in a common year; oleDateFromParts corrects for the leap day itself.
constexpr int kCumulativeDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days between 1899-12-30 (automation day 0) and 1970-01-01.
constexpr int64_t kOleDaysAtUnixEpoch = 25569;
constexpr int64_t kSecondsPerDay = 86400;
constexpr double kOleMax = 2958465.0;   // 9999-12-31
constexpr double kOleMin = -657434.0;   // 0100-01-01
constexpr double kHalfSecond = 0.5 / 86400.0;

// The instants fromUnixTime can express in a four-digit year.
const int64_t kMinUnix = daysFromCivil(1, 1, 1) * kSecondsPerDay;
const int64_t kMaxUnix = daysFromCivil(9999, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;

std::atomic<ClockHook> g_clockHook{nullptr};

// Both "now" setters read the time here, so a hook governs them alike.
time_t currentSeconds() {
    if (ClockHook hook = g_clockHook.load(std::memory_order_relaxed)) return static_cast<time_t>(hook());
    struct timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

int clampMonth(int month) { return month < 1 ? 1 : (month > 12 ? 12 : month); }

std::once_flag g_tzOnce;

// localtime_r need not read TZ by itself, so each local-time path calls this first.
void initTimeZoneOnce() { std::call_once(g_tzOnce, [] { tzset(); }); }

std::tm tmFromFields(const CalendarTime& t) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(t.m_year) - 1900;
    tm.tm_mon = static_cast<int>(t.m_month) - 1;
    tm.tm_mday = t.m_day;
    tm.tm_hour = t.m_hour;
    tm.tm_min = t.m_minute;
    tm.tm_sec = t.m_second;
    // A negative tm_isdst leaves it to mktime to decide from the zone rules whether daylight
    // saving applies.
    tm.tm_isdst = -1;
    return tm;
}

// The fields taken as local time through mktime. False when the C library cannot represent
// them; tm receives the normalised record.
bool mktimeFields(const CalendarTime& t, int64_t& out, std::tm& tm) {
    initTimeZoneOnce();
    tm = tmFromFields(t);
    tm.tm_wday = -1;  // mktime sets it on success; -1 also is a valid count, so test this
    time_t r = std::mktime(&tm);
    if (tm.tm_wday < 0) return false;
    out = static_cast<int64_t>(r);
    return true;
}

// The fields taken as UTC, by calendar arithmetic.
int64_t utcSecondsOfFields(const CalendarTime& t) {
    // Time parts are not range-checked but simply added, so an hour of 25 counts as 01:00 on the
    // next day.
    return daysFromCivil(t.m_year, t.m_month, t.m_day) * kSecondsPerDay +
           static_cast<int64_t>(t.m_hour) * 3600 + t.m_minute * 60 + t.m_second;
}

}  // namespace

// ---- calendar arithmetic ----

bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonthOf(int64_t year, int month) {
    month = clampMonth(month);
    return month == 2 && isLeapYear(year) ? 29 : kMonthDays[month - 1];
}

// Years are counted from March, which puts the leap day at the end and makes month lengths follow
// one formula. For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
// 146097 + 135080 is 719468, so the result is 0.
int64_t daysFromCivil(int64_t year, int month, int64_t day) {
    month = clampMonth(month);
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to get the floor: year
    // -1 gives era -1 and yoe 399, keeping yoe within 0-399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // (153 * m + 2) / 5 gives the days before month m counted from March: 0 for March, 31 for
    // April, 61 for May. The day is added unchecked, which is what lets day 0 or day 31 of a short
    // month run into a neighbouring month.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // The leap days are taken out before dividing by 365, or the last day of a leap year would
    // land in the next one. With doe 1460 this gives 1459 / 365 = 3, then doy 365, mp 11 and so 29
    // February.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

int dayOfWeekFromDate(int year, int month, int day) {
    // 1970-01-01 was a Thursday.
    int64_t w = (daysFromCivil(year, month, day) + 4) % 7;
    // The remainder is negative for days well before 1970: day -5 gives -1, which becomes 6, a
    // Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

int32_t localOffsetAt(UnixTime t) {
    initTimeZoneOnce();
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    if (localtime_r(&tt, &tm) == nullptr) return 0;
    return static_cast<int32_t>(tm.tm_gmtoff);
}

void setClockHook(ClockHook hook) { g_clockHook.store(hook, std::memory_order_relaxed); }

void reloadTimeZone() {
    // Using up the once flag here means that a later first use does not run the initialisation
    // again.
    initTimeZoneOnce();
    tzset();
}

// ---- automation dates ----

bool oleDateFromParts(int year, int month, int day, int hour, int minute, int second, double& out) {
    // Set before any check so that callers which ignore the result, such as toOleDate, still get a
    // defined value; 2.0 is 1900-01-01.
    out = 2.0;
    if (year > 9999 || year < 0 || month < 1 || month > 12) return false;
    if (second > 59 || second < 0) second = 0;
    if (minute > 59 || minute < 0) minute = 0;
    if (hour > 23 || hour < 0) hour = 0;
    const bool leap = isLeapYear(year);
    const int monthLength = (month == 2 && leap) ? 29 : kMonthDays[month - 1];
    if (day < 1 || day > monthLength) return false;
    int64_t days = static_cast<int64_t>(year) * 365 + year / 4 - year / 100 + year / 400 +
                   kCumulativeDays[month - 1] + day - 693959;
    // The year / 4 terms already count this year's own leap day, which has not yet passed in
    // January or February. For 2000-01-01 the sum is 36527 and the correction gives 36526.
    if (leap && month <= 2) days -= 1;
    const double fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before day 0 the fraction still measures time forward from midnight but carries the sign of
    // the day, so 1899-12-29 06:00 is -1.25, not -0.75.
    out = days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
    return true;
}

bool partsFromOleDate(double date, OleDateParts& out) {
    if (!(date <= kOleMax && date >= kOleMin)) return false;  // NaN fails both tests
    // Half a second away from zero turns the truncations below into rounding. For example,
    // 1.999998 is 23:59:59.8 on day 1 and becomes 00:00:00 on day 2.
    date += date > 0 ? kHalfSecond : -kHalfSecond;
    const double whole = std::trunc(date);
    const int64_t dayNumber = static_cast<int64_t>(whole);
    int64_t seconds = static_cast<int64_t>(std::fabs(date - whole) * 86400.0);
    // The multiplication can round up to a full 86400, which would give hour 24.
    if (seconds > kSecondsPerDay - 1) seconds = kSecondsPerDay - 1;
    const int64_t unixDays = dayNumber - kOleDaysAtUnixEpoch;
    int64_t year;
    civilFromDays(unixDays, year, out.month, out.day);
    out.year = static_cast<int>(year);
    out.hour = static_cast<int>(seconds / 3600);
    out.minute = static_cast<int>((seconds / 60) % 60);
    out.second = static_cast<int>(seconds % 60);
    int64_t w = (unixDays + 4) % 7;
    out.dayOfWeek = static_cast<int>(w < 0 ? w + 7 : w);
    return true;
}

// ---- CalendarTime ----

void CalendarTime::setDate(int year, int month, int day) {
    m_year = static_cast<uint16_t>(year);
    m_month = static_cast<uint16_t>(month);
    m_day = static_cast<uint16_t>(day);
    // The time of day and m_bLocal are left alone, so callers set those separately.
    m_milliseconds = 0;
    m_dayOfWeek = static_cast<uint16_t>(dayOfWeekFromDate(m_year, m_month, m_day));
    m_isDst = -1;
}

// p must point to a std::tm whose year fits 16 bits once 1900 is added; toLocal checks that before
// calling.
void CalendarTime::setFromTm(const void* p) {
    const std::tm& tm = *static_cast<const std::tm*>(p);
    m_year = static_cast<uint16_t>(tm.tm_year + 1900);
    m_month = static_cast<uint16_t>(tm.tm_mon + 1);
    m_dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    m_day = static_cast<uint16_t>(tm.tm_mday);
    m_hour = static_cast<uint16_t>(tm.tm_hour);
    m_minute = static_cast<uint16_t>(tm.tm_min);
    m_second = static_cast<uint16_t>(tm.tm_sec);
    m_milliseconds = 0;
    m_bLocal = 1;
    m_isDst = -1;
}

void CalendarTime::setFromCurrentUtc() { fromUnixTime(static_cast<UnixTime>(currentSeconds())); }

void CalendarTime::setFromCurrentLocal() {
    initTimeZoneOnce();
    const time_t now = currentSeconds();
    std::tm tm{};
    if (localtime_r(&now, &tm) == nullptr) {
        // No zone rules at all: the UTC time stands in, marked local.
        fromUnixTime(static_cast<UnixTime>(now));
        m_bLocal = 1;
        return;
    }
    setFromTm(&tm);
}

void CalendarTime::toLocal() {
    // This early return also keeps the milliseconds, which an actual conversion sets to 0.
    if (m_bLocal) return;
    initTimeZoneOnce();
    const time_t t = static_cast<time_t>(toUnixTime());
    std::tm tm{};
    // An instant the library cannot break down, or whose local year would not fit the
    // record, keeps its fields and is only relabelled.
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 65535) {
        m_bLocal = 1;
        m_isDst = -1;
        return;
    }
    setFromTm(&tm);
}

void CalendarTime::toUtc() {
    if (!m_bLocal) return;
    // The count must be taken while m_bLocal is still 1, since that selects mktime; fromUnixTime
    // then clears the flag.
    fromUnixTime(toUnixTime());
}

UnixTime CalendarTime::toUnixTime() const {
    if (m_bLocal) {
        int64_t r;
        std::tm tm;
        if (mktimeFields(*this, r, tm)) return r;
        // Outside what the C library represents: the fields are taken as UTC.
    }
    return utcSecondsOfFields(*this);
}

uint32_t CalendarTime::getUnixTime32() const { return static_cast<uint32_t>(toUnixTime()); }

void CalendarTime::fromUnixTime(UnixTime t) {
    // Clamping first keeps the year within 1-9999, so the 16-bit fields below cannot wrap.
    if (t < kMinUnix) t = kMinUnix;
    if (t > kMaxUnix) t = kMaxUnix;
    int64_t days = t / kSecondsPerDay;
    int64_t secs = t % kSecondsPerDay;
    // Turns truncation into floor for instants before 1970: t = -1 starts as day 0, second -1 and
    // becomes day -1, second 86399, which is 1969-12-31 23:59:59.
    if (secs < 0) {
        secs += kSecondsPerDay;
        days -= 1;
    }
    int64_t year;
    int month, day;
    civilFromDays(days, year, month, day);
    m_year = static_cast<uint16_t>(year);
    m_month = static_cast<uint16_t>(month);
    m_day = static_cast<uint16_t>(day);
    int64_t w = (days + 4) % 7;
    m_dayOfWeek = static_cast<uint16_t>(w < 0 ? w + 7 : w);
    m_hour = static_cast<uint16_t>(secs / 3600);
    m_minute = static_cast<uint16_t>((secs / 60) % 60);
    m_second = static_cast<uint16_t>(secs % 60);
    m_milliseconds = 0;
    m_bLocal = 0;
    m_isDst = -1;
}

double CalendarTime::toOleDate() {
    toLocal();
    double d;
    oleDateFromParts(m_year, m_month, m_day, m_hour, m_minute, m_second, d);
    return d;
}

bool CalendarTime::fromOleDate(double date, bool bLocal) {
    OleDateParts p;
    // Decoding into p first leaves the record untouched on failure. bLocal only labels the fields;
    // no zone shift is applied.
    if (!partsFromOleDate(date, p)) return false;
    m_year = static_cast<uint16_t>(p.year);
    m_month = static_cast<uint16_t>(p.month);
    m_day = static_cast<uint16_t>(p.day);
    m_dayOfWeek = static_cast<uint16_t>(p.dayOfWeek);
    m_hour = static_cast<uint16_t>(p.hour);
    m_minute = static_cast<uint16_t>(p.minute);
    m_second = static_cast<uint16_t>(p.second);
    m_milliseconds = 0;
    m_bLocal = bLocal ? 1 : 0;
    m_isDst = -1;
    return true;
}

void CalendarTime::calendarFromOleDate(double date) {
    // The fallback leaves a UTC record where success leaves a local one, so callers should read
    // m_bLocal afterwards.
    if (!fromOleDate(date, true)) setFromCurrentUtc();
}

void CalendarTime::toDosDateTime(uint16_t& dosDate, uint16_t& dosTime) {
    toLocal();
    packDosDateTime(dosDate, dosTime);
}

void CalendarTime::packDosDateTime(uint16_t& dosDate, uint16_t& dosTime) {
    if (m_year < 1980 || m_year > 2037) setDate(m_year < 1980 ? 1980 : 2037, m_month, m_day);
    CalendarTime c = *this;
    // Second 59 would round up to a count of 30, which fromDosDateTime reads as second 0 of the
    // same minute. Stepping the copy on first packs 10:20:59 as 10:21:00.
    if (c.m_second == 59) c.addOneSecond();
    // Each part is kept to its bit field, so a record with fields out of range still packs
    // into a defined value.
    const unsigned twoSeconds = (c.m_second + 1u) / 2u;
    // Year since 1980 in the top 7 bits, month in 4, day in 5: 2024-03-15 packs as 22528 + 96 + 15
    // = 22639.
    dosDate = static_cast<uint16_t>((c.m_day & 31u) | ((c.m_month & 15u) << 5) |
                                    (((c.m_year - 1980u) & 127u) << 9));
    dosTime = static_cast<uint16_t>((twoSeconds & 31u) | ((c.m_minute & 63u) << 5) |
                                    ((c.m_hour & 31u) << 11));
}

void CalendarTime::fromDosDateTime(uint16_t dosDate, uint16_t dosTime) {
    const int day = dosDate & 31;
    const int month = (dosDate >> 5) & 15;
    const int year = (dosDate >> 9) + 1980;
    if (day == 0 || month == 0 || month > 12) {
        setFromCurrentUtc();
        return;
    }
    int hour = dosTime >> 11;
    int minute = (dosTime >> 5) & 63;
    int twoSeconds = dosTime & 31;
    // Five bits can hold 30 and 31, which would mean seconds 60 and 62.
    m_second = static_cast<uint16_t>(twoSeconds >= 30 ? 0 : twoSeconds * 2);
    m_minute = static_cast<uint16_t>(minute >= 60 ? 0 : minute);
    m_hour = static_cast<uint16_t>(hour > 23 ? 0 : hour);
    setDate(year, month, day);
    m_bLocal = 1;
}

int32_t CalendarTime::isDst() {
    if (m_isDst == -1) {
        int64_t r;
        std::tm tm;
        // An undetermined answer stays -1, so the next call asks again. Code that assigns the
        // public fields directly must reset m_isDst itself.
        if (mktimeFields(*this, r, tm)) m_isDst = tm.tm_isdst > 0 ? 1 : (tm.tm_isdst == 0 ? 0 : -1);
    }
    return m_isDst;
}

int32_t CalendarTime::utcOffsetSeconds() const {
    CalendarTime local = *this;
    local.toLocal();
    // The local fields read as if they were UTC, minus the true instant, give the offset: 13:00
    // local at 12:00 UTC yields 3600. Unsigned subtraction keeps the small difference right even
    // when the counts exceed 32 bits.
    const uint32_t asUtc = static_cast<uint32_t>(utcSecondsOfFields(local));
    const uint32_t asLocal = static_cast<uint32_t>(local.toUnixTime());
    return static_cast<int32_t>(asUtc - asLocal);
}

bool CalendarTime::addDays(int32_t n) {
    // Fields that form no valid date come back as 2.0, so n is then counted from 1900-01-01.
    const double d = toOleDate();
    calendarFromOleDate(d + n);
    return true;
}

void CalendarTime::addOneSecond() {
    if (m_second < 59) {
        ++m_second;
    } else {
        m_second = 0;
        if (m_minute < 59) {
            ++m_minute;
        } else {
            m_minute = 0;
            if (m_hour < 23) {
                ++m_hour;
            } else {
                m_hour = 0;
                if (m_day < daysInMonthOf(m_year, m_month)) {
                    ++m_day;
                } else {
                    m_day = 1;
                    if (m_month < 12) {
                        ++m_month;
                    } else {
                        m_month = 1;
                        ++m_year;
                    }
                }
            }
        }
    }
    // setDate is not used here because it would also clear the milliseconds.
    m_dayOfWeek = static_cast<uint16_t>(dayOfWeekFromDate(m_year, m_month, m_day));
    m_isDst = -1;
}

int CalendarTime::daysInMonth() {
    m_month = static_cast<uint16_t>(clampMonth(m_month));
    return daysInMonthOf(m_year, m_month);
}

}  // namespace quidlex
