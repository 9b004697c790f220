// CQxDateTime: the DateTime automation object. It holds one point in time and forwards each
// member to the calendar-time class; until that class is wired in, every member answers
// status::notImplemented. Member conventions are those of CQxString.h: status code returned,
// result through the last pointer parameter, boolean arguments false only when 0, dates as
// automation dates.
#pragma once

#include <cstdint>

#include "com/BStr.h"
#include "com/ComStatus.h"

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
    QxStatus GetAsDosDate(int32_t bLocal, int32_t* retval);
    QxStatus SetFromUnixTime(int32_t bLocal, int32_t t);
    QxStatus SetFromOleDate(int32_t bLocal, double dt);
    QxStatus SetFromDosDate(int32_t bLocal, int32_t t);
    QxStatus Serialize(BStr* retval);
    QxStatus DeSerialize(const BStr& serializedDateTime);
    QxStatus AddDays(int32_t numDays, int32_t* retval);
    QxStatus GetAsRfc822(int32_t bLocal, BStr* retval);
};

}  // namespace quidlex
