// CalendarTime: the one date-time value of the library, a broken-down calendar record that
// knows whether its fields are local time or UTC, with conversions to and from Unix time,
// automation dates (days since 1899-12-30 as a double), packed DOS date/time words and the
// C library's local breakdown.
//
// UTC conversions are our own proleptic Gregorian arithmetic; local time is the process's zone
// as the C library sees it (TZ), initialised once per process. Every value is defined: fields
// out of range are read the way each operation documents, never undefined behaviour.
#pragma once

#include <cstdint>

namespace quidlex {

// Seconds since 1970-01-01T00:00:00Z.
using UnixTime = int64_t;

// The broken-down parts of an automation date.
struct OleDateParts {
    int year = 0;       // full year
    int month = 0;      // 1-12
    int day = 0;        // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int dayOfWeek = 0;  // 0 = Sunday
};

class CalendarTime {
public:
    // All zero, UTC, daylight saving not yet known.
    CalendarTime() = default;

    // The first eight fields have the order and widths of a system-time record.
    uint16_t m_year = 0;
    uint16_t m_month = 0;
    uint16_t m_dayOfWeek = 0;  // 0 = Sunday ... 6 = Saturday
    uint16_t m_day = 0;
    uint16_t m_hour = 0;
    uint16_t m_minute = 0;
    uint16_t m_second = 0;
    uint16_t m_milliseconds = 0;
    uint8_t m_bLocal = 0;      // 1: the fields are local time; 0: UTC
    int32_t m_isDst = -1;      // cached daylight-saving answer; -1 = not yet known

    // Back to the all-zero UTC record.
    void clear() { *this = CalendarTime(); }

    void setFromCurrentUtc();
    void setFromCurrentLocal();

    // Convert the record in place; nothing when it is already in the asked form.
    void toLocal();
    void toUtc();

    // Local fields go through the C library's mktime (daylight saving decided by the zone
    // rules); UTC fields through calendar arithmetic. A month outside 1-12 is clamped into it,
    // and a day outside the month counts on from the month's first day (day 0 is the last day
    // of the month before), so every record gives a defined count.
    UnixTime toUnixTime() const;
    // The low 32 bits of toUnixTime.
    uint32_t getUnixTime32() const;
    // UTC fields of the instant; counts before 0001-01-01T00:00:00Z or after
    // 9999-12-31T23:59:59Z are clamped to those instants.
    void fromUnixTime(UnixTime t);

    // toLocal (the record changes), then oleDateFromParts of the fields; 2.0 when they are
    // not a valid date.
    double toOleDate();
    // False, record unchanged, when the date is out of range (or not a number).
    bool fromOleDate(double date, bool bLocal);
    // As fromOleDate with local time, but an out-of-range date gives the current UTC time.
    void calendarFromOleDate(double date);

    // toLocal, then packDosDateTime.
    void toDosDateTime(uint16_t& dosDate, uint16_t& dosTime);
    // Packs the fields as they stand, local or UTC: the year is clamped into 1980-2037 in the
    // record itself, and a second of 59 packs the next second (the two-second count rounds an
    // odd second up).
    void packDosDateTime(uint16_t& dosDate, uint16_t& dosTime);
    // A date with day 0 or month 0 or above 12 gives the current UTC time; otherwise the
    // fields as local time (out-of-range time parts read as 0).
    void fromDosDateTime(uint16_t dosDate, uint16_t dosTime);

    // The zone's daylight-saving answer for the fields taken as local time (even when the
    // record is UTC): 1, 0, or -1 when the C library cannot tell. Cached in m_isDst.
    int32_t isDst();
    // Seconds east of UTC of the local zone at the record's instant.
    int32_t utcOffsetSeconds() const;

    // toOleDate, add n days, calendarFromOleDate; the record ends as local time.
    bool addDays(int32_t n);
    // One second later, carrying into minute, hour, day, month and year.
    void addOneSecond();
    // The record's month is first clamped into 1-12 (in the record itself).
    int daysInMonth();

    // Sets year, month and day (fields taken as they are), milliseconds 0, the day of week of
    // that date and m_isDst -1.
    void setDate(int year, int month, int day);

private:
    void setFromTm(const void* tm);
};

// The automation date of the parts. Fails (out = 2.0) for a year above 9999 or below 0, a
// month outside 1-12 or a day outside the month; an hour above 23, a minute or second above 59
// reads as 0.
bool oleDateFromParts(int year, int month, int day, int hour, int minute, int second, double& out);
// The parts of an automation date, rounded to the nearest second. Fails for values outside
// -657434 (0100-01-01) ... 2958465 (9999-12-31), infinities and NaN.
bool partsFromOleDate(double date, OleDateParts& out);
// 0 = Sunday ... 6 = Saturday for a Gregorian date (month clamped into 1-12).
int dayOfWeekFromDate(int year, int month, int day);

// Calendar helpers shared by the date code: days since 1970-01-01 of a proleptic Gregorian
// date (month clamped into 1-12, the day counted on linearly) and the way back.
int64_t daysFromCivil(int64_t year, int month, int64_t day);
void civilFromDays(int64_t days, int64_t& year, int& month, int& day);
bool isLeapYear(int64_t year);
int daysInMonthOf(int64_t year, int month);

// Seconds east of UTC of the local zone at the instant, daylight saving included (0 when the
// C library cannot break the instant down).
int32_t localOffsetAt(UnixTime t);

// Test hook: while set, the current time (setFromCurrentUtc, setFromCurrentLocal) is the hook's
// count of seconds since 1970 instead of the system clock, so that results which fall back to
// "now" can be compared between runs. Not for production use; null by default.
using ClockHook = int64_t (*)();
void setClockHook(ClockHook hook);

// Runs the C library's time-zone initialisation again, so that a change of TZ made by the
// process takes effect (the library initialises once, at first use).
void reloadTimeZone();

}  // namespace quidlex
