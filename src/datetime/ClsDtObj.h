// ClsDtObj: a plain broken-down date and time that a caller fills field by field and turns
// into a short text ("2023 10 15 12 0 0 1": year, month, day, hour, minute, second, UTC flag)
// and back. The fields are stored as given; only serialisation clamps them. The UTC flag is a
// label: nothing here converts between zones.
#pragma once

#include <cstdint>

#include "log/ClsBase.h"

namespace quidlex {

class XString;

class ClsDtObj : public ClsBase {
public:
    ClsDtObj() = default;
    ~ClsDtObj() override;

    int32_t m_month = 1;
    int32_t m_day = 1;
    int32_t m_year = 1900;
    int32_t m_hour = 0;
    int32_t m_minute = 0;
    int32_t m_second = 0;
    bool m_utc = false;

    // Clamps the fields into range in the object itself (year 1-9999, month 1-12, day 1-31,
    // hour 0-23, minute 0-59, second 0-59; the day is not compared with the month's length),
    // then replaces out with the seven numbers. False (object unchanged, out emptied) when
    // memory runs out.
    bool serializeDt(XString& out);
    // Reads up to seven numbers separated by white space from the text's UTF-8 form. Reading
    // stops at the first item that is not a number; the fields after it keep their values.
    // The UTC flag comes from the seventh number and is false when there is none. No
    // clamping. False (object unchanged) when memory runs out.
    bool deserializeDt(XString& in);

    // The fields clamped as serializeDt does, without changing the object.
    void clampedFields(int32_t fields[6]) const;
    // The text serializeDt gives, without changing the object; then the clamp alone.
    bool formatDt(XString& out) const;
    void clampFields();
};

}  // namespace quidlex
