// The operations behind the date members that the String object and the String-functions
// object share: parsing the text as an RFC 822 or RFC 3339 date into an automation date, and
// appending an automation date as RFC text. Each works on the XString it is given.
//
// Each returns false only when memory ran out on the way; then the text is as it was and the
// result is not written.
#pragma once

namespace quidlex {

class XString;

namespace datemembers {

// RFC 3339 text to an automation date of the UTC wall-clock time; 2.0 (1900-01-01) when the
// text gives no valid date. A text whose date reads but whose time does not gives that date
// at 00:00.
bool parseDateRfc3339(XString& text, double& dt);
// RFC 822 text (or RFC 3339 text) to an automation date of the local wall-clock time. Text
// that does not parse gives the current local time; blank text, or a day name alone, gives
// 2.0.
bool parseDateRfc822(XString& text, double& dt);
// The automation date is taken as local time (out of range: the current time).
bool appendDateRfc3339(XString& text, double dt);
bool appendDateRfc822(XString& text, double dt);

}  // namespace datemembers
}  // namespace quidlex
