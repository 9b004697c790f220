/*
 * Maps status codes to their symbolic names and short messages through one constant table. Both
 * public functions look a code up with findStatusText and differ only in the field they return and
 * in their answer for a code that has no row.
 */
#include "com/StatusText.h"

#include <iterator>

#include "qxstring/qxstring.h"

namespace quidlex {

namespace {

// Both public functions read this table, so a new row serves name and message together. Row order
// matters only if a code appears twice, as the first match wins.
constexpr StatusText kStatusTexts[] = {
    {status::ok, "S_OK", "success"},
    {status::falseOk, "S_FALSE", "success, with a negative answer"},
    {status::notImplemented, "E_NOTIMPL", "not implemented"},
    {status::noInterface, "E_NOINTERFACE", "interface not supported"},
    {status::pointer, "E_POINTER", "a required pointer argument is null"},
    {status::fail, "E_FAIL", "operation failed"},
    {status::unexpected, "E_UNEXPECTED", "unexpected failure"},
    {status::outOfMemory, "E_OUTOFMEMORY", "out of memory"},
    {status::invalidArg, "E_INVALIDARG", "invalid argument or released handle"},
    {status::noAggregation, "CLASS_E_NOAGGREGATION", "the class cannot be aggregated"},
    {status::classNotAvailable, "CLASS_E_CLASSNOTAVAILABLE", "unknown class"},
    {status::registryWriteFailed, "SELFREG_E_CLASS", "registration failed"},
    {status::dispUnknownInterface, "DISP_E_UNKNOWNINTERFACE", "unknown interface"},
    {status::dispMemberNotFound, "DISP_E_MEMBERNOTFOUND", "member not found"},
    {status::dispParamNotFound, "DISP_E_PARAMNOTFOUND", "parameter not found"},
    {status::dispTypeMismatch, "DISP_E_TYPEMISMATCH", "type mismatch"},
    {status::dispUnknownName, "DISP_E_UNKNOWNNAME", "unknown name"},
    {status::dispNoNamedArgs, "DISP_E_NONAMEDARGS", "named arguments are not supported"},
    {status::dispBadVarType, "DISP_E_BADVARTYPE", "bad variant type"},
    {status::dispOverflow, "DISP_E_OVERFLOW", "value out of range"},
    {status::dispBadIndex, "DISP_E_BADINDEX", "bad index"},
    {status::dispBadParamCount, "DISP_E_BADPARAMCOUNT", "wrong number of arguments"},
};

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and the caller
// must not free it. Null means the code has no row.
const StatusText* findStatusText(QxStatus code) noexcept {
    for (const StatusText& t : kStatusTexts)
        if (t.code == code) return &t;
    return nullptr;
}

}  // namespace quidlex

const char* qx_status_name(qx_status status) {
    const quidlex::StatusText* t = quidlex::findStatusText(status);
    return t ? t->name : "unknown status";
}

// A code without a row is judged by its sign: zero and above read as success, negative values as
// failure. qx_status_name makes no such split and gives one fixed text.
const char* qx_status_message(qx_status status) {
    const quidlex::StatusText* t = quidlex::findStatusText(status);
    if (t) return t->message;
    return status >= 0 ? "success" : "failure";
}
