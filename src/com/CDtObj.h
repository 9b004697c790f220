// CDtObj: the DtObj automation object, a broken-down date and time filled field by field.
// It forwards each member to ClsDtObj. Conventions as in CQxString.h: status code returned,
// result through the last pointer parameter (status::pointer when it is null), booleans
// false only when 0.
#pragma once

#include <cstdint>

#include "com/BStr.h"
#include "com/ComStatus.h"
#include "datetime/ClsDtObj.h"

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
    // Year - 1900 and month - 1, as the C library's broken-down time counts them.
    QxStatus get_StructTmYear(int32_t* pVal);
    QxStatus put_StructTmYear(int32_t newVal);
    QxStatus get_StructTmMonth(int32_t* pVal);
    QxStatus put_StructTmMonth(int32_t newVal);
    QxStatus Serialize(BStr* retval);
    QxStatus DeSerialize(const BStr& serializedDtObj);

private:
    ClsDtObj m_impl;
};

}  // namespace quidlex
