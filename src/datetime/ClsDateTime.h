// ClsDateTime: one point in time, converted to and from Unix time, automation dates, DOS
// date/time, RFC 822 text and a serialized text. Where an operation takes bLocal, true asks for
// local time and false for UTC. The getters may change the stored record's form (local or UTC)
// but never the instant it stands for.
//
// An operation that returns false ran out of memory and left the object as it was.
#pragma once

#include <cstdint>

#include "datetime/CalendarTime.h"
#include "log/ClsBase.h"
#include "text/QuidlexCritSec.h"

namespace quidlex {

class XString;

class ClsDateTime : public QuidlexCritSec, public ClsBase {
public:
    // Holds the current UTC time.
    ClsDateTime();
    ~ClsDateTime() override;

    // 1 daylight saving, 0 not, -1 undetermined.
    int32_t isDst();
    // Seconds east of UTC at the stored instant.
    int32_t utcOffset() const;
    void setFromCurrentSystemTime();
    // Parses RFC 822 (or RFC 3339) text, logging into the object's own log under the method
    // context "SetFromRfc822". parsed tells whether the text parsed; on most failures the
    // object then holds the current local time, on blank text the all-zero UTC record.
    bool setFromRfc822(XString& text, bool& parsed);
    // The instant's low 32 bits of seconds since 1970; with bLocal the local zone's offset at
    // that instant is added (local wall-clock seconds).
    int32_t getAsUnixTime(bool bLocal) const;
    double getAsOleDate(bool bLocal);
    // Date word x 65536 + time word; bLocal false packs the UTC fields.
    int32_t getAsDosDate(bool bLocal);
    // t is read as an unsigned 32-bit count; with bLocal the count is taken as local
    // wall-clock seconds.
    void setFromUnixTime(bool bLocal, int32_t t);
    // Out-of-range dates leave the object unchanged.
    void setFromOleDate(bool bLocal, double dt);
    // High 16 bits the date word, low 16 bits the time word; an invalid date gives the
    // current UTC time.
    void setFromDosDate(bool bLocal, int32_t t);
    // "Y M D h m s 1" of the UTC fields (the record becomes UTC).
    bool serialize(XString& out);
    // The seven numbers of serialize; missing ones keep the defaults 1900 1 1 0 0 0 0, values
    // out of range are clamped as serialize clamps them (a day past the month's end counts on
    // into the next month), and a last number 0 (or none) reads the fields as local time.
    bool deserialize(XString& in);
    // Always true; the record ends as local time (the current UTC time when the result
    // leaves the automation-date range).
    bool addDays(int32_t numDays);
    // Replaces out with the RFC 822 text: a local record carries its numeric zone, a UTC one
    // "GMT".
    bool getAsRfc822(bool bLocal, XString& out);

    const CalendarTime& calendarTime() const { return m_calendarTime; }
    // Puts back a point in time saved with calendarTime() (the object's log is not state).
    void restoreCalendarTime(const CalendarTime& t) noexcept { m_calendarTime = t; }

private:
    CalendarTime m_calendarTime;
};

}  // namespace quidlex
