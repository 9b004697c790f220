#include "com/CQxDateTime.h"

namespace quidlex {

QxStatus CQxDateTime::get_IsDst(int32_t*) { return status::notImplemented; }
QxStatus CQxDateTime::get_UtcOffset(int32_t*) { return status::notImplemented; }
QxStatus CQxDateTime::SetFromCurrentSystemTime() { return status::notImplemented; }
QxStatus CQxDateTime::SetFromRfc822(const BStr&, int32_t*) { return status::notImplemented; }
QxStatus CQxDateTime::GetAsUnixTime(int32_t, int32_t*) { return status::notImplemented; }
QxStatus CQxDateTime::GetAsOleDate(int32_t, double*) { return status::notImplemented; }
QxStatus CQxDateTime::GetAsDosDate(int32_t, int32_t*) { return status::notImplemented; }
QxStatus CQxDateTime::SetFromUnixTime(int32_t, int32_t) { return status::notImplemented; }
QxStatus CQxDateTime::SetFromOleDate(int32_t, double) { return status::notImplemented; }
QxStatus CQxDateTime::SetFromDosDate(int32_t, int32_t) { return status::notImplemented; }
QxStatus CQxDateTime::Serialize(BStr*) { return status::notImplemented; }
QxStatus CQxDateTime::DeSerialize(const BStr&) { return status::notImplemented; }
QxStatus CQxDateTime::AddDays(int32_t, int32_t*) { return status::notImplemented; }
QxStatus CQxDateTime::GetAsRfc822(int32_t, BStr*) { return status::notImplemented; }

}  // namespace quidlex
