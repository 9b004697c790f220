// CStrFun: the String-functions object. It has no state: every member takes the text to work
// on as inStr, builds a temporary XString from it, applies the same operation with the same
// argument conversions as the String object's member of the same name, and returns either the
// changed text (outStr) or the value that member returns. So each result equals what a fresh
// CQxString holding inStr would give for the same call; the bounds rules of CQxString.h
// (Shorten, Left, Right, Mid, AnsiCharAt) hold here too.
//
// Conventions: the return value is the status code (status::ok, or status::notImplemented for
// members whose operation is not built yet); the last pointer parameter is the result slot,
// written on every status::ok return; string results are never null; a null result pointer
// gives status::pointer.
#pragma once

#include <cstdint>

#include "com/BStr.h"
#include "com/ComStatus.h"
#include "com/Variant.h"

namespace quidlex {

class CStrFun {
public:
    CStrFun() = default;

    QxStatus Append(const BStr& inStr, const BStr& Str, BStr* outStr);
    QxStatus Prepend(const BStr& inStr, const BStr& Str, BStr* outStr);

    QxStatus ReplaceFirst(const BStr& inStr, const BStr& substr, const BStr& replacement,
                          BStr* outStr);
    QxStatus ReplaceAll(const BStr& inStr, const BStr& substr, const BStr& replacement,
                        BStr* outStr);
    QxStatus Trim(const BStr& inStr, BStr* outStr);
    QxStatus Trim2(const BStr& inStr, BStr* outStr);
    QxStatus TrimInside(const BStr& inStr, BStr* outStr);
    QxStatus Contains(const BStr& inStr, const BStr& substr, int32_t* pVal);
    QxStatus BeginsWith(const BStr& inStr, const BStr& substr, int32_t* pVal);
    QxStatus EndsWith(const BStr& inStr, const BStr& Str, int32_t* retval);
    QxStatus Matches(const BStr& inStr, const BStr& pattern, int32_t caseSensitive,
                     int32_t* result);
    QxStatus ChopAfter(const BStr& inStr, const BStr& Str, BStr* outStr);
    QxStatus ChopBefore(const BStr& inStr, const BStr& Str, BStr* outStr);
    QxStatus Shorten(const BStr& inStr, int32_t numChars, BStr* outStr);
    QxStatus Left(const BStr& inStr, int32_t numChars, BStr* Str);
    QxStatus Right(const BStr& inStr, int32_t numChars, BStr* Str);
    QxStatus Mid(const BStr& inStr, int32_t idx, int32_t numChars, BStr* Str);
    QxStatus StrComp(const BStr& inStr, const BStr& Str, int32_t caseSensitive, int32_t* retval);
    QxStatus AnsiCharAt(const BStr& inStr, int32_t index, int32_t* ch);
    QxStatus LastAnsiChar(const BStr& inStr, int32_t* pVal);
    QxStatus ReplaceAnsiChar(const BStr& inStr, int32_t c1, int32_t c2, BStr* outStr);
    QxStatus RemoveAnsiChar(const BStr& inStr, int32_t ch, BStr* outStr);

    QxStatus AppendMultibyte(const BStr& inStr, const Variant& mbtext, const BStr& charset,
                             BStr* outStr);
    QxStatus EmitMultibyte(const BStr& inStr, const BStr& charset, Variant* mbtext);

    QxStatus HtmlEntityEncode(const BStr& inStr, BStr* outStr);
    QxStatus HtmlEntityDecode(const BStr& inStr, BStr* outStr);
    QxStatus StripHtml(const BStr& inStr, BStr* outStr);
    QxStatus Pluralize(const BStr& inStr, BStr* outStr);
    QxStatus Unpluralize(const BStr& inStr, BStr* outStr);

    QxStatus ParseDateRfc3339(const BStr& inStr, double* dt);
    QxStatus ParseDateRfc822(const BStr& inStr, double* dt);
    QxStatus AppendDateRfc3339(const BStr& inStr, double dt, BStr* outStr);
    QxStatus AppendDateRfc822(const BStr& inStr, double dt, BStr* outStr);

    QxStatus AppendEncoded(const BStr& inStr, const BStr& Str, const BStr& encoding,
                           const BStr& charset, BStr* outStr);
    QxStatus GetEncoded(const BStr& inStr, const BStr& encoding, const BStr& charset, BStr* Str);
};

}  // namespace quidlex
