// The check the date fuzz targets share: a record a parse accepted holds a real UTC date.
#pragma once

#include "datetime/CalendarTime.h"

inline void checkUtcFieldsInRange(const quidlex::CalendarTime& t) {
    using quidlex::daysInMonthOf;
    using quidlex::dayOfWeekFromDate;
    if (t.m_bLocal != 0) __builtin_trap();
    if (t.m_year < 1 || t.m_year > 9999 || t.m_month < 1 || t.m_month > 12) __builtin_trap();
    if (t.m_day < 1 || t.m_day > daysInMonthOf(t.m_year, t.m_month)) __builtin_trap();
    if (t.m_hour > 23 || t.m_minute > 59 || t.m_second > 59 || t.m_milliseconds != 0) __builtin_trap();
    if (t.m_dayOfWeek != dayOfWeekFromDate(t.m_year, t.m_month, t.m_day)) __builtin_trap();
}
