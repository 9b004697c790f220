#include "com/CDtObj.h"

namespace quidlex {

QxStatus CDtObj::get_Utc(int32_t*) { return status::notImplemented; }
QxStatus CDtObj::put_Utc(int32_t) { return status::notImplemented; }
QxStatus CDtObj::get_Year(int32_t*) { return status::notImplemented; }
QxStatus CDtObj::put_Year(int32_t) { return status::notImplemented; }
QxStatus CDtObj::get_Month(int32_t*) { return status::notImplemented; }
QxStatus CDtObj::put_Month(int32_t) { return status::notImplemented; }
QxStatus CDtObj::get_Day(int32_t*) { return status::notImplemented; }
QxStatus CDtObj::put_Day(int32_t) { return status::notImplemented; }
QxStatus CDtObj::get_Hour(int32_t*) { return status::notImplemented; }
QxStatus CDtObj::put_Hour(int32_t) { return status::notImplemented; }
QxStatus CDtObj::get_Minute(int32_t*) { return status::notImplemented; }
QxStatus CDtObj::put_Minute(int32_t) { return status::notImplemented; }
QxStatus CDtObj::get_Second(int32_t*) { return status::notImplemented; }
QxStatus CDtObj::put_Second(int32_t) { return status::notImplemented; }
QxStatus CDtObj::get_StructTmYear(int32_t*) { return status::notImplemented; }
QxStatus CDtObj::put_StructTmYear(int32_t) { return status::notImplemented; }
QxStatus CDtObj::get_StructTmMonth(int32_t*) { return status::notImplemented; }
QxStatus CDtObj::put_StructTmMonth(int32_t) { return status::notImplemented; }
QxStatus CDtObj::Serialize(BStr*) { return status::notImplemented; }
QxStatus CDtObj::DeSerialize(const BStr&) { return status::notImplemented; }

}  // namespace quidlex
