// CQxDateTime: the DateTime automation object. It holds one point in time and forwards each
// member to ClsDateTime. Member conventions are those of CQxString.h: status code returned,
// result through the last pointer parameter (status::pointer when it is null), boolean
// arguments false only when 0, dates as automation dates. A member that runs out of memory
// returns status::outOfMemory and leaves the object as it was.
#pragma once

#include <cstdint>

#include "com/BStr.h"
#include "com/ComStatus.h"
#include "com/MemberBinding.h"
#include "datetime/ClsDateTime.h"

namespace quidlex {

class CQxDateTime {
public:
    CQxDateTime() = default;

    QxStatus get_IsDst(int32_t* pVal);
    QxStatus get_UtcOffset(int32_t* pVal);
    QxStatus SetFromCurrentSystemTime();
    QxStatus SetFromRfc822(const BStr& rfc822Str, int32_t* retval);
    QxStatus GetAsUnixTime(int32_t bLocal, int32_t* retval);
    QxStatus GetAsOleDate(int32_t bLocal, double* retval);
    // bLocal 0 gives the DOS value of the UTC time.
    QxStatus GetAsDosDate(int32_t bLocal, int32_t* retval);
    QxStatus SetFromUnixTime(int32_t bLocal, int32_t t);
    QxStatus SetFromOleDate(int32_t bLocal, double dt);
    QxStatus SetFromDosDate(int32_t bLocal, int32_t t);
    QxStatus Serialize(BStr* retval);
    QxStatus DeSerialize(const BStr& serializedDateTime);
    QxStatus AddDays(int32_t numDays, int32_t* retval);
    QxStatus GetAsRfc822(int32_t bLocal, BStr* retval);

    ClsDateTime& impl() { return m_impl; }

    // The point in time as it was before a member, kept by the dispatch layer (MemberGuard.h).
    struct MemberState {
        CalendarTime time;
    };
    bool saveMemberState(const MemberBinding&, MemberState& state) {
        state.time = m_impl.calendarTime();
        return true;
    }
    void restoreMemberState(MemberState& state) noexcept { m_impl.restoreCalendarTime(state.time); }

private:
    ClsDateTime m_impl;
};

}  // namespace quidlex
