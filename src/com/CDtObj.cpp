/*
 * Adapts the automation members of a date object to the plain fields of m_impl. Getters and
 * setters go through read and write, which turn field access into status codes, and setters store
 * what they are given without a range check. The two StructTm pairs keep no fields of their own:
 * they shift m_year and m_month on the way in and out. Only the two serializing methods can run
 * out of memory.
 */
#include "com/CDtObj.h"

#include <utility>

#include "com/Bridge.h"
#include "text/Alloc.h"
#include "text/XString.h"

namespace quidlex {

namespace {

// The null test comes first, so a missing result slot gives status::pointer and nothing is
// written.
QxStatus read(int32_t* pVal, int32_t v) {
    if (!pVal) return status::pointer;
    *pVal = v;
    return status::ok;
}

// Any value is accepted: put_Month(13) stores 13, and get_Month then reads 13 back.
QxStatus write(int32_t& field, int32_t v) {
    field = v;
    return status::ok;
}

// The struct tm offsets wrap like the 32-bit fields they stand for.
int32_t plus(int32_t a, int32_t b) {
    // Adding as unsigned avoids signed overflow, which is undefined. A stored year of -2147483648
    // plus -1900 comes out as 2147481748.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

QxStatus CDtObj::get_Utc(int32_t* pVal) { return read(pVal, m_impl.m_utc ? 1 : 0); }
// Any nonzero value counts as true, so putting 5 reads back as 1.
QxStatus CDtObj::put_Utc(int32_t newVal) {
    m_impl.m_utc = newVal != 0;
    return status::ok;
}
QxStatus CDtObj::get_Year(int32_t* pVal) { return read(pVal, m_impl.m_year); }
QxStatus CDtObj::put_Year(int32_t newVal) { return write(m_impl.m_year, newVal); }
QxStatus CDtObj::get_Month(int32_t* pVal) { return read(pVal, m_impl.m_month); }
QxStatus CDtObj::put_Month(int32_t newVal) { return write(m_impl.m_month, newVal); }
QxStatus CDtObj::get_Day(int32_t* pVal) { return read(pVal, m_impl.m_day); }
QxStatus CDtObj::put_Day(int32_t newVal) { return write(m_impl.m_day, newVal); }
QxStatus CDtObj::get_Hour(int32_t* pVal) { return read(pVal, m_impl.m_hour); }
QxStatus CDtObj::put_Hour(int32_t newVal) { return write(m_impl.m_hour, newVal); }
QxStatus CDtObj::get_Minute(int32_t* pVal) { return read(pVal, m_impl.m_minute); }
QxStatus CDtObj::put_Minute(int32_t newVal) { return write(m_impl.m_minute, newVal); }
QxStatus CDtObj::get_Second(int32_t* pVal) { return read(pVal, m_impl.m_second); }
QxStatus CDtObj::put_Second(int32_t newVal) { return write(m_impl.m_second, newVal); }
QxStatus CDtObj::get_StructTmYear(int32_t* pVal) { return read(pVal, plus(m_impl.m_year, -1900)); }
// Writes the same field as put_Year, so the later call wins: 124 here makes get_Year return 2024.
QxStatus CDtObj::put_StructTmYear(int32_t newVal) { return write(m_impl.m_year, plus(newVal, 1900)); }
QxStatus CDtObj::get_StructTmMonth(int32_t* pVal) { return read(pVal, plus(m_impl.m_month, -1)); }
// Month 0 is stored as 1 and month 11 as 12.
QxStatus CDtObj::put_StructTmMonth(int32_t newVal) { return write(m_impl.m_month, plus(newVal, 1)); }

QxStatus CDtObj::Serialize(BStr* retval) {
    if (!retval) return status::pointer;
    // getBstr returns no success flag, so a failure inside it is noticed by comparing this count
    // afterwards.
    const uint64_t failures = allocFailureCount();
    XString text;
    if (!m_impl.formatDt(text)) return status::outOfMemory;
    BStr result = getBstr(text);
    if (allocFailureCount() != failures) return status::outOfMemory;
    // Clamping comes after the last failure return, so a call that could not build its text does
    // not reach it.
    m_impl.clampFields();
    *retval = std::move(result);
    return status::ok;
}

QxStatus CDtObj::DeSerialize(const BStr& serializedDtObj) {
    XString text;
    // The || stops at the first failure, so deserializeDt does not see a text that was only partly
    // converted.
    if (!setFromBstr(text, serializedDtObj) || !m_impl.deserializeDt(text)) return status::outOfMemory;
    return status::ok;
}

}  // namespace quidlex
