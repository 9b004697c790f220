// CDtObj: the DtObj automation object, a broken-down date and time filled field by field.
// It forwards each member to the date-object class; until that class is wired in, every
// member answers status::notImplemented. Conventions as in CQxString.h.
#pragma once

#include <cstdint>

#include "com/BStr.h"
#include "com/ComStatus.h"

namespace quidlex {

class CDtObj {
public:
    CDtObj() = default;

    QxStatus get_Utc(int32_t* pVal);
    QxStatus put_Utc(int32_t newVal);
    QxStatus get_Year(int32_t* pVal);
    QxStatus put_Year(int32_t newVal);
    QxStatus get_Month(int32_t* pVal);
    QxStatus put_Month(int32_t newVal);
    QxStatus get_Day(int32_t* pVal);
    QxStatus put_Day(int32_t newVal);
    QxStatus get_Hour(int32_t* pVal);
    QxStatus put_Hour(int32_t newVal);
    QxStatus get_Minute(int32_t* pVal);
    QxStatus put_Minute(int32_t newVal);
    QxStatus get_Second(int32_t* pVal);
    QxStatus put_Second(int32_t newVal);
    QxStatus get_StructTmYear(int32_t* pVal);
    QxStatus put_StructTmYear(int32_t newVal);
    QxStatus get_StructTmMonth(int32_t* pVal);
    QxStatus put_StructTmMonth(int32_t newVal);
    QxStatus Serialize(BStr* retval);
    QxStatus DeSerialize(const BStr& serializedDtObj);
};

}  // namespace quidlex
