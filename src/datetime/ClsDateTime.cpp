/*
 * Wraps one CalendarTime and offers its conversions with a choice of local time or UTC. Operations
 * that can run out of memory build their result in a local copy and assign it to m_calendarTime as
 * the last step, so a failure leaves the stored value alone. The numeric getters for automation
 * and DOS dates instead convert the stored record in place before reading its fields.
 */
#include "datetime/ClsDateTime.h"

#include "datetime/ClsDtObj.h"
#include "datetime/DateParser.h"
#include "text/Alloc.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {

namespace {

void toForm(CalendarTime& t, bool bLocal) {
    if (bLocal)
        t.toLocal();
    else
        t.toUtc();
}

}  // namespace

ClsDateTime::ClsDateTime() { m_calendarTime.setFromCurrentUtc(); }

ClsDateTime::~ClsDateTime() = default;

int32_t ClsDateTime::isDst() { return m_calendarTime.isDst(); }

int32_t ClsDateTime::utcOffset() const { return m_calendarTime.utcOffsetSeconds(); }

void ClsDateTime::setFromCurrentSystemTime() { m_calendarTime.setFromCurrentUtc(); }

bool ClsDateTime::setFromRfc822(XString& text, bool& parsed) {
    // A change in this count is how a memory failure inside the text and parser calls is noticed,
    // so it is sampled before the first of them.
    const uint64_t failures = allocFailureCount();
    const char* utf8 = text.getUtf8();
    if (allocFailureCount() != failures) return false;
    enterMethodLog("SetFromRfc822");
    CalendarTime t;
    parsed = DateParser::parseRfc822Date(utf8, t, m_log);
    // The context is closed before the failure check so that both exits leave the log balanced.
    m_log.leaveContext();
    if (allocFailureCount() != failures) return false;
    // Stored even when parsed is false, because the parser's fallback value is part of the result.
    m_calendarTime = t;
    return true;
}

int32_t ClsDateTime::getAsUnixTime(bool bLocal) const {
    uint32_t v = m_calendarTime.getUnixTime32();
    // Unsigned addition wraps modulo 2^32 instead of overflowing a signed integer.
    if (bLocal) v += static_cast<uint32_t>(localOffsetAt(m_calendarTime.toUnixTime()));
    return static_cast<int32_t>(v);
}

double ClsDateTime::getAsOleDate(bool bLocal) {
    toForm(m_calendarTime, bLocal);
    double d;
    oleDateFromParts(m_calendarTime.m_year, m_calendarTime.m_month, m_calendarTime.m_day, m_calendarTime.m_hour,
                     m_calendarTime.m_minute, m_calendarTime.m_second, d);
    return d;
}

int32_t ClsDateTime::getAsDosDate(bool bLocal) {
    toForm(m_calendarTime, bLocal);
    uint16_t date, time;
    // packDosDateTime packs the fields in the form just chosen; toDosDateTime would take
    // them to local time whatever bLocal says.
    m_calendarTime.packDosDateTime(date, time);
    return static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time);
}

void ClsDateTime::setFromUnixTime(bool bLocal, int32_t t) {
    // Going through uint32_t avoids sign extension: t = -1 means 4294967295, an instant in 2106,
    // not one second before 1970.
    m_calendarTime.fromUnixTime(static_cast<UnixTime>(static_cast<uint32_t>(t)));
    // Only the label changes; toLocal here would shift the fields by the zone offset.
    if (bLocal) m_calendarTime.m_bLocal = 1;
}

void ClsDateTime::setFromOleDate(bool bLocal, double dt) { m_calendarTime.fromOleDate(dt, bLocal); }

void ClsDateTime::setFromDosDate(bool bLocal, int32_t t) {
    const uint32_t u = static_cast<uint32_t>(t);
    const uint16_t date = static_cast<uint16_t>(u >> 16);
    const int month = (date >> 5) & 15;
    // Must match the date test in fromDosDateTime. When that falls back to the current UTC time,
    // the flag has to stay 0 whatever bLocal says.
    const bool valid = (date & 31) != 0 && month != 0 && month <= 12;
    m_calendarTime.fromDosDateTime(date, static_cast<uint16_t>(u & 0xFFFF));
    if (valid) m_calendarTime.m_bLocal = bLocal ? 1 : 0;
}

bool ClsDateTime::serialize(XString& out) {
    CalendarTime t = m_calendarTime;
    t.toUtc();
    ClsDtObj d;
    d.m_year = t.m_year;
    d.m_month = t.m_month;
    d.m_day = t.m_day;
    d.m_hour = t.m_hour;
    d.m_minute = t.m_minute;
    d.m_second = t.m_second;
    d.m_utc = true;
    if (!d.serializeDt(out)) return false;
    // The record takes its UTC form only once the text has been written.
    m_calendarTime = t;
    return true;
}

bool ClsDateTime::deserialize(XString& in) {
    ClsDtObj d;
    if (!d.deserializeDt(in)) return false;
    // Out-of-range numbers are clamped so that the record always holds a calendar date.
    int32_t f[6];
    d.clampedFields(f);
    // A day past the month's end counts on into the next month (2023 2 31 is 3 March).
    int64_t year;
    int month, day;
    civilFromDays(daysFromCivil(f[0], f[1], f[2]), year, month, day);
    CalendarTime t;
    t.m_hour = static_cast<uint16_t>(f[3]);
    t.m_minute = static_cast<uint16_t>(f[4]);
    t.m_second = static_cast<uint16_t>(f[5]);
    // setDate works out the day of week and leaves the time fields set above as they are.
    t.setDate(static_cast<int>(year), month, day);
    t.m_bLocal = d.m_utc ? 0 : 1;
    m_calendarTime = t;
    return true;
}

bool ClsDateTime::addDays(int32_t numDays) { return m_calendarTime.addDays(numDays); }

bool ClsDateTime::getAsRfc822(bool bLocal, XString& out) {
    CalendarTime t = m_calendarTime;
    toForm(t, bLocal);
    StringBuffer sb;
    if (!DateParser::formatRfc822(t, sb)) return false;
    XString text;
    // The record's form changes only after out has been filled.
    if (!text.setFromUtf8(sb.getString()) || !out.copyFrom(text)) return false;
    m_calendarTime = t;
    return true;
}

}  // namespace quidlex
