/*
 * Holds six date-time numbers and a UTC flag and turns them into a line of seven integers and
 * back. Writing clamps each number into its range, while reading stores what it finds, so readers
 * call clampedFields before using the values.
 */
#include "datetime/ClsDtObj.h"

#include <cstdio>

#include "datetime/NumberScan.h"
#include "text/Alloc.h"
#include "text/StringBuffer.h"
#include "text/XString.h"

namespace quidlex {

namespace {

int32_t clampInto(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

ClsDtObj::~ClsDtObj() = default;

void ClsDtObj::clampedFields(int32_t f[6]) const {
    f[0] = clampInto(m_year, 1, 9999);
    f[1] = clampInto(m_month, 1, 12);
    f[2] = clampInto(m_day, 1, 31);
    f[3] = clampInto(m_hour, 0, 23);
    f[4] = clampInto(m_minute, 0, 59);
    f[5] = clampInto(m_second, 0, 59);
}

bool ClsDtObj::formatDt(XString& out) const {
    int32_t f[6];
    clampedFields(f);
    char buf[96];
    // The clamped values need at most 21 characters, as in "9999 12 31 23 59 59 1".
    std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d", f[0], f[1], f[2], f[3], f[4], f[5], m_utc ? 1 : 0);
    XString text;
    return text.setFromUtf8(buf) && out.copyFrom(text);
}

void ClsDtObj::clampFields() {
    int32_t f[6];
    clampedFields(f);
    m_year = f[0];
    m_month = f[1];
    m_day = f[2];
    m_hour = f[3];
    m_minute = f[4];
    m_second = f[5];
}

bool ClsDtObj::serializeDt(XString& out) {
    if (!formatDt(out)) return false;
    // Done after formatting, so a failed call leaves the fields unclamped.
    clampFields();
    return true;
}

bool ClsDtObj::deserializeDt(XString& in) {
    const uint64_t failures = allocFailureCount();
    const StringBuffer& utf8 = in.getUtf8Sb();
    if (allocFailureCount() != failures) return false;
    NumberScan scan(utf8.getString(), utf8.getString() + utf8.getSize());
    int32_t* fields[6] = {&m_year, &m_month, &m_day, &m_hour, &m_minute, &m_second};
    for (int32_t* f : fields) {
        int v;
        // Text may end early: "2024 5" sets year and month, keeps the other fields and counts as
        // local time. That is success, since false is kept for memory failure.
        if (!scan.readInt(v)) {
            m_utc = false;
            return true;
        }
        *f = v;
    }
    int flag;
    m_utc = scan.readInt(flag) && flag != 0;
    return true;
}

}  // namespace quidlex
