// DateParser: reading and writing date-time text in the mail-header form (RFC 822, with many
// lenient variants: two-digit years, missing seconds, am/pm, zone names, a second month list)
// and the Internet timestamp form (RFC 3339). The parsers fill a CalendarTime with UTC fields;
// the formatters write one out. No state.
#pragma once

#include <cstddef>

#include "datetime/CalendarTime.h"

namespace quidlex {

class LogBase;
class StringBuffer;

class DateParser {
public:
    DateParser() = default;
    virtual ~DateParser();

    // Parses a mail-header date (text handed on to parseRfc3339 when it looks like one) into
    // UTC fields. Failures with a message log it and "Returning current date/time" under the
    // context "parseRfc822Date" and leave the record at the current local time; blank text,
    // or text that ends right after a day name, fails silently with the record untouched.
    static bool parseRfc822Date(const char* text, CalendarTime& out, LogBase& log);

    // Parses "YYYY-MM-DDTHH:MM:SS[.frac](Z|+hh:mm|-hh:mm)" (and the compact date YYYYMMDD)
    // into UTC fields. A failure leaves the fields it had already set.
    static bool parseRfc3339(const StringBuffer& text, CalendarTime& out);
    static bool parseRfc3339(const char* text, size_t length, CalendarTime& out);

    // Both replace out's contents; the record is converted in place as each says. False only
    // when out cannot grow.
    // UTC "2023-10-15T12:00:00Z" (the record becomes UTC).
    static bool formatRfc3339(CalendarTime& t, StringBuffer& out);
    // "Sun, 15 Oct 2023 12:00:00 GMT"; a local record carries its zone offset ("-0500").
    static bool formatRfc822(CalendarTime& t, StringBuffer& out);
};

}  // namespace quidlex
