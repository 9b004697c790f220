/*
 * Turns each string call into three steps: convert the input to a temporary XString, run one
 * shared operation on it, and hand back the changed text or a computed value. The templates
 * changed, changedOrOutOfMemory, value, parseDate and appendDate carry that sequence, so most
 * members only choose a template and supply the operation. They differ in how failure shows:
 * changed and value return ok once the operation has run, while the others test the operation's
 * answer, the allocation failure count or both. EmitMultibyte and the two encoding members write
 * the steps out themselves.
 */
#include "com/CStrFun.h"

#include <utility>

#include "com/Bridge.h"
#include "com/EncodedMembers.h"
#include "com/HtmlWordMembers.h"
#include "com/DateMembers.h"
#include "com/TextMembers.h"
#include "com/XStringCom.h"
#include "text/Alloc.h"

namespace quidlex {

namespace {

// The common pattern: a temporary T holding inStr, one operation on T, and either T's text
// or the operation's value as the result.
template <typename Op>
QxStatus changed(const BStr& inStr, BStr* outStr, Op op) {
    // The slot is checked first, so with a null pointer nothing is converted and the operation
    // does not run.
    if (!outStr) return status::pointer;
    XStringCom t;
    setFromBstr(t.get(), inStr);
    // Runs before *outStr is written, so outStr may point to the same BStr as inStr or as an
    // argument the lambda captured by reference.
    op(t.get());
    *outStr = getBstr(t.get());
    return status::ok;
}

// The same for an operation that reports running out of memory: then no result is written.
// A result string that cannot be made counts as running out of memory too.
template <typename Op>
QxStatus changedOrOutOfMemory(const BStr& inStr, BStr* outStr, Op op) {
    if (!outStr) return status::pointer;
    // The count is read before t exists, so a failure while converting inStr, running op or making
    // the result shows as a difference. If it is 7 here and the conversion fails, it is no longer
    // 7 at the next check, which returns before op is called.
    const uint64_t failures = allocFailureCount();
    XStringCom t;
    setFromBstr(t.get(), inStr);
    if (allocFailureCount() != failures || !op(t.get())) return status::outOfMemory;
    // Built in a local first, because the count must be compared once more before the caller's
    // string is replaced; on outOfMemory the old *outStr is still there.
    BStr result = getBstr(t.get());
    if (allocFailureCount() != failures) return status::outOfMemory;
    *outStr = std::move(result);
    return status::ok;
}

// For operations whose answer is their return value; whatever they leave in t is dropped. R comes
// from the result pointer, so one template serves both the int32_t answers and the BStr pieces of
// Left, Right and Mid.
template <typename R, typename Op>
QxStatus value(const BStr& inStr, R* result, Op op) {
    if (!result) return status::pointer;
    XStringCom t;
    setFromBstr(t.get(), inStr);
    *result = op(t.get());
    return status::ok;
}

}  // namespace

QxStatus CStrFun::Append(const BStr& inStr, const BStr& Str, BStr* outStr) {
    // Only inStr is converted in this layer; Str goes on as a BStr. Capturing by reference works
    // because changed calls the lambda before it returns.
    return changed(inStr, outStr, [&](XString& t) { textmembers::append(t, Str); });
}

QxStatus CStrFun::Prepend(const BStr& inStr, const BStr& Str, BStr* outStr) {
    return changed(inStr, outStr, [&](XString& t) { textmembers::prepend(t, Str); });
}

QxStatus CStrFun::ReplaceFirst(const BStr& inStr, const BStr& substr, const BStr& replacement,
                               BStr* outStr) {
    return changed(inStr, outStr, [&](XString& t) { textmembers::replaceFirst(t, substr, replacement); });
}

QxStatus CStrFun::ReplaceAll(const BStr& inStr, const BStr& substr, const BStr& replacement,
                             BStr* outStr) {
    return changed(inStr, outStr, [&](XString& t) { textmembers::replaceAll(t, substr, replacement); });
}

QxStatus CStrFun::Trim(const BStr& inStr, BStr* outStr) {
    return changed(inStr, outStr, [](XString& t) { t.trim(); });
}

QxStatus CStrFun::Trim2(const BStr& inStr, BStr* outStr) {
    return changed(inStr, outStr, [](XString& t) { t.trim2(); });
}

QxStatus CStrFun::TrimInside(const BStr& inStr, BStr* outStr) {
    return changed(inStr, outStr, [](XString& t) { t.trimInside(); });
}

QxStatus CStrFun::Contains(const BStr& inStr, const BStr& substr, int32_t* pVal) {
    return value(inStr, pVal, [&](XString& t) { return textmembers::contains(t, substr); });
}

QxStatus CStrFun::BeginsWith(const BStr& inStr, const BStr& substr, int32_t* pVal) {
    return value(inStr, pVal, [&](XString& t) { return textmembers::beginsWith(t, substr); });
}

QxStatus CStrFun::EndsWith(const BStr& inStr, const BStr& Str, int32_t* retval) {
    return value(inStr, retval, [&](XString& t) { return textmembers::endsWith(t, Str); });
}

QxStatus CStrFun::Matches(const BStr& inStr, const BStr& pattern, int32_t caseSensitive,
                          int32_t* result) {
    return value(inStr, result, [&](XString& t) { return textmembers::matches(t, pattern, caseSensitive); });
}

QxStatus CStrFun::ChopAfter(const BStr& inStr, const BStr& Str, BStr* outStr) {
    return changed(inStr, outStr, [&](XString& t) { textmembers::chopAfter(t, Str); });
}

QxStatus CStrFun::ChopBefore(const BStr& inStr, const BStr& Str, BStr* outStr) {
    return changed(inStr, outStr, [&](XString& t) { textmembers::chopBefore(t, Str); });
}

QxStatus CStrFun::Shorten(const BStr& inStr, int32_t numChars, BStr* outStr) {
    return changed(inStr, outStr, [&](XString& t) { textmembers::shorten(t, numChars); });
}

// Uses value rather than changed because the piece is what textmembers::left returns, not the text
// remaining in t.
QxStatus CStrFun::Left(const BStr& inStr, int32_t numChars, BStr* Str) {
    return value(inStr, Str, [&](XString& t) { return textmembers::left(t, numChars); });
}

QxStatus CStrFun::Right(const BStr& inStr, int32_t numChars, BStr* Str) {
    return value(inStr, Str, [&](XString& t) { return textmembers::right(t, numChars); });
}

QxStatus CStrFun::Mid(const BStr& inStr, int32_t idx, int32_t numChars, BStr* Str) {
    // idx and numChars go on as the caller gave them; no bounds are checked in this layer.
    return value(inStr, Str, [&](XString& t) { return textmembers::mid(t, idx, numChars); });
}

QxStatus CStrFun::StrComp(const BStr& inStr, const BStr& Str, int32_t caseSensitive, int32_t* retval) {
    // Status and answer are separate: ok says only that the comparison ran, and its outcome is in
    // *retval. caseSensitive is passed on as the raw int32_t.
    return value(inStr, retval, [&](XString& t) { return textmembers::strComp(t, Str, caseSensitive); });
}

QxStatus CStrFun::AnsiCharAt(const BStr& inStr, int32_t index, int32_t* ch) {
    return value(inStr, ch, [&](XString& t) { return textmembers::ansiCharAt(t, index); });
}

QxStatus CStrFun::LastAnsiChar(const BStr& inStr, int32_t* pVal) {
    return value(inStr, pVal, [](XString& t) { return textmembers::lastAnsiChar(t); });
}

QxStatus CStrFun::ReplaceAnsiChar(const BStr& inStr, int32_t c1, int32_t c2, BStr* outStr) {
    return changed(inStr, outStr, [&](XString& t) { t.replaceAnsiChar(c1, c2); });
}

QxStatus CStrFun::RemoveAnsiChar(const BStr& inStr, int32_t ch, BStr* outStr) {
    return changed(inStr, outStr, [&](XString& t) { t.removeAnsiChar(ch); });
}

QxStatus CStrFun::AppendMultibyte(const BStr& inStr, const Variant& mbtext, const BStr& charset,
                                  BStr* outStr) {
    return changed(inStr, outStr, [&](XString& t) { textmembers::appendMultibyte(t, mbtext, charset); });
}

// Does not use value, because this operation fills the caller's Variant itself and returns a
// success flag; value would store that flag as the answer and still return ok.
QxStatus CStrFun::EmitMultibyte(const BStr& inStr, const BStr& charset, Variant* mbtext) {
    if (!mbtext) return status::pointer;
    XStringCom t;
    setFromBstr(t.get(), inStr);
    if (!textmembers::emitMultibyte(t.get(), charset, mbtext)) return status::outOfMemory;
    return status::ok;
}

// ---- content encodings ----

QxStatus CStrFun::AppendEncoded(const BStr& inStr, const BStr& Str, const BStr& encoding, const BStr& charset,
                                BStr* outStr) {
    if (!outStr) return status::pointer;
    XStringCom t, s, e, c;
    // One starting count covers all four conversions, so a single comparison is enough. The same
    // count goes to textResult, giving it a starting point from before the first conversion.
    const uint64_t failuresBefore = allocFailureCount();
    setFromBstr(t.get(), inStr);
    setFromBstr(s.get(), Str);
    setFromBstr(e.get(), encoding);
    setFromBstr(c.get(), charset);
    // The order around || matters: the encoder is called only if the count has not moved, so it
    // does not work on a text or a name whose conversion ran out of memory.
    if (allocFailureCount() != failuresBefore ||
        !encodedmembers::appendEncodedFourNames(t.get(), s.get(), e.get(), c.get())) {
        return status::outOfMemory;
    }
    return encodedmembers::textResult(t.get(), failuresBefore, outStr);
}

QxStatus CStrFun::GetEncoded(const BStr& inStr, const BStr& encoding, const BStr& charset, BStr* Str) {
    if (!Str) return status::pointer;
    // The encoder gets out as a separate target, and the result is taken from there; AppendEncoded
    // takes its result from t, the text it extended.
    XStringCom t, e, c, out;
    const uint64_t failuresBefore = allocFailureCount();
    setFromBstr(t.get(), inStr);
    setFromBstr(e.get(), encoding);
    setFromBstr(c.get(), charset);
    if (allocFailureCount() != failuresBefore ||
        !encodedmembers::getEncodedFourNames(t.get(), e.get(), c.get(), out.get())) {
        return status::outOfMemory;
    }
    return encodedmembers::textResult(out.get(), failuresBefore, Str);
}

// ---- HTML text and word forms ----

QxStatus CStrFun::HtmlEntityEncode(const BStr& inStr, BStr* outStr) {
    // The function is passed as op directly, since it takes just the XString and its return value
    // is the success flag; false becomes outOfMemory.
    return changedOrOutOfMemory(inStr, outStr, textmembers::htmlEntityEncode);
}

QxStatus CStrFun::HtmlEntityDecode(const BStr& inStr, BStr* outStr) {
    return changedOrOutOfMemory(inStr, outStr, textmembers::htmlEntityDecode);
}

QxStatus CStrFun::StripHtml(const BStr& inStr, BStr* outStr) {
    return changedOrOutOfMemory(inStr, outStr, textmembers::stripHtml);
}

QxStatus CStrFun::Pluralize(const BStr& inStr, BStr* outStr) {
    return changedOrOutOfMemory(inStr, outStr, textmembers::pluralize);
}

QxStatus CStrFun::Unpluralize(const BStr& inStr, BStr* outStr) {
    return changedOrOutOfMemory(inStr, outStr, textmembers::unpluralize);
}

// ---- members whose operations are not built yet ----



// ---- dates ----

namespace {

// Text without a date is not an error: for blank RFC 822 text the parser answers true with 2.0, so
// *dt becomes 2.0 and the status is ok. v is read only after parse has returned true.
template <typename Parse>
QxStatus parseDate(const BStr& inStr, double* dt, Parse parse) {
    if (!dt) return status::pointer;
    XStringCom t;
    double v;
    if (!setFromBstr(t.get(), inStr) || !parse(t.get(), v)) return status::outOfMemory;
    *dt = v;
    return status::ok;
}

// Follows changedOrOutOfMemory, with dt as an extra argument, but also tests what setFromBstr
// returns, so append does not run after a failed conversion. The count is compared after getBstr
// because that call returns the string and no status.
template <typename Append>
QxStatus appendDate(const BStr& inStr, double dt, BStr* outStr, Append append) {
    if (!outStr) return status::pointer;
    const uint64_t failures = allocFailureCount();
    XStringCom t;
    if (!setFromBstr(t.get(), inStr) || !append(t.get(), dt)) return status::outOfMemory;
    BStr result = getBstr(t.get());
    if (allocFailureCount() != failures) return status::outOfMemory;
    *outStr = std::move(result);
    return status::ok;
}

}  // namespace

QxStatus CStrFun::ParseDateRfc3339(const BStr& inStr, double* dt) {
    return parseDate(inStr, dt, datemembers::parseDateRfc3339);
}

QxStatus CStrFun::ParseDateRfc822(const BStr& inStr, double* dt) {
    return parseDate(inStr, dt, datemembers::parseDateRfc822);
}

QxStatus CStrFun::AppendDateRfc3339(const BStr& inStr, double dt, BStr* outStr) {
    return appendDate(inStr, dt, outStr, datemembers::appendDateRfc3339);
}

QxStatus CStrFun::AppendDateRfc822(const BStr& inStr, double dt, BStr* outStr) {
    return appendDate(inStr, dt, outStr, datemembers::appendDateRfc822);
}

}  // namespace quidlex
