/*
 * Adapts automation calls to m_impl, which holds the point in time. A member with a result slot
 * tests it for null before touching m_impl, turns integer flags into bool, and stores the result
 * last. The status code speaks only of null pointers and memory; whether a date was parsed or days
 * could be added is told through the result slot. Members that return text share textResult, which
 * watches the allocation failure count.
 */
#include "com/CQxDateTime.h"

#include <utility>

#include "com/Bridge.h"
#include "text/Alloc.h"
#include "text/XString.h"

namespace quidlex {

namespace {

// Runs op, which fills a text and reports whether memory sufficed, and hands the text out
// only when nothing failed on the way; the object is left as it was otherwise (op commits
// its own change last).
template <typename Op>
QxStatus textResult(BStr* retval, Op op) {
    // Tested before op runs, so a call with no place for its result does no work on the object.
    if (!retval) return status::pointer;
    // Taken before the first allocation, so the comparison below covers both op and getBstr.
    const uint64_t failures = allocFailureCount();
    XString text;
    if (!op(text)) return status::outOfMemory;
    BStr result = getBstr(text);
    // op reports its own failure, but getBstr gives only a value; a changed count is the sign that
    // the value may be incomplete.
    if (allocFailureCount() != failures) return status::outOfMemory;
    *retval = std::move(result);
    return status::ok;
}

}  // namespace

QxStatus CQxDateTime::get_IsDst(int32_t* pVal) {
    if (!pVal) return status::pointer;
    *pVal = m_impl.isDst();
    return status::ok;
}

QxStatus CQxDateTime::get_UtcOffset(int32_t* pVal) {
    if (!pVal) return status::pointer;
    *pVal = m_impl.utcOffset();
    return status::ok;
}

// Has no failure to report, so the status is status::ok every time.
QxStatus CQxDateTime::SetFromCurrentSystemTime() {
    m_impl.setFromCurrentSystemTime();
    return status::ok;
}

QxStatus CQxDateTime::SetFromRfc822(const BStr& rfc822Str, int32_t* retval) {
    // Returning here leaves the held time alone, since parsing would replace it with no way to
    // tell the caller whether it worked.
    if (!retval) return status::pointer;
    XString text;
    bool parsed = false;
    // Two kinds of failure are kept apart: a false return means memory ran out, while text that
    // does not parse sets parsed to false and still gives status::ok with 0 in retval.
    if (!setFromBstr(text, rfc822Str) || !m_impl.setFromRfc822(text, parsed)) return status::outOfMemory;
    *retval = parsed ? 1 : 0;
    return status::ok;
}

// Any nonzero bLocal selects local time, so the automation value -1 for true works as well as 1.
QxStatus CQxDateTime::GetAsUnixTime(int32_t bLocal, int32_t* retval) {
    if (!retval) return status::pointer;
    *retval = m_impl.getAsUnixTime(bLocal != 0);
    return status::ok;
}

QxStatus CQxDateTime::GetAsOleDate(int32_t bLocal, double* retval) {
    if (!retval) return status::pointer;
    *retval = m_impl.getAsOleDate(bLocal != 0);
    return status::ok;
}

QxStatus CQxDateTime::GetAsDosDate(int32_t bLocal, int32_t* retval) {
    if (!retval) return status::pointer;
    *retval = m_impl.getAsDosDate(bLocal != 0);
    return status::ok;
}

// The status is status::ok for every t; a caller gets no verdict on the value here.
QxStatus CQxDateTime::SetFromUnixTime(int32_t bLocal, int32_t t) {
    m_impl.setFromUnixTime(bLocal != 0, t);
    return status::ok;
}

QxStatus CQxDateTime::SetFromOleDate(int32_t bLocal, double dt) {
    m_impl.setFromOleDate(bLocal != 0, dt);
    return status::ok;
}

QxStatus CQxDateTime::SetFromDosDate(int32_t bLocal, int32_t t) {
    m_impl.setFromDosDate(bLocal != 0, t);
    return status::ok;
}

QxStatus CQxDateTime::Serialize(BStr* retval) {
    // The lambda captures this but is used only during the call, so it cannot outlive the object.
    return textResult(retval, [this](XString& out) { return m_impl.serialize(out); });
}

QxStatus CQxDateTime::DeSerialize(const BStr& serializedDateTime) {
    XString text;
    // deserialize runs only on a fully converted text, and its false return is passed on as a lack
    // of memory.
    if (!setFromBstr(text, serializedDateTime) || !m_impl.deserialize(text)) return status::outOfMemory;
    return status::ok;
}

QxStatus CQxDateTime::AddDays(int32_t numDays, int32_t* retval) {
    // Checked before addDays, which changes the held time; otherwise a null retval could move the
    // date and still report an error.
    if (!retval) return status::pointer;
    *retval = m_impl.addDays(numDays) ? 1 : 0;
    return status::ok;
}

QxStatus CQxDateTime::GetAsRfc822(int32_t bLocal, BStr* retval) {
    // bLocal is captured by value and turned into a bool inside the lambda, once textResult has
    // accepted retval.
    return textResult(retval, [this, bLocal](XString& out) { return m_impl.getAsRfc822(bLocal != 0, out); });
}

}  // namespace quidlex
