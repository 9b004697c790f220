// Status codes of the automation layer: 32-bit values, 0 for success, negative for failures,
// with the numbers automation hosts expect.
#pragma once

#include <cstdint>

namespace quidlex {

using QxStatus = int32_t;

namespace status {

inline constexpr QxStatus ok = 0;
// Not negative, so succeeded(falseOk) is true; comparing a status with ok alone does not recognize
// it as a success.
inline constexpr QxStatus falseOk = 1;  // success, "no" answer (DllCanUnloadNow)

// The literals from here on exceed the int32_t range and are unsigned; the cast keeps the bit
// pattern and makes the value negative, so 0x80004001 becomes -2147467263.
inline constexpr QxStatus notImplemented = static_cast<QxStatus>(0x80004001u);
inline constexpr QxStatus noInterface = static_cast<QxStatus>(0x80004002u);
inline constexpr QxStatus pointer = static_cast<QxStatus>(0x80004003u);
inline constexpr QxStatus fail = static_cast<QxStatus>(0x80004005u);
inline constexpr QxStatus unexpected = static_cast<QxStatus>(0x8000FFFFu);
inline constexpr QxStatus outOfMemory = static_cast<QxStatus>(0x8007000Eu);
inline constexpr QxStatus invalidArg = static_cast<QxStatus>(0x80070057u);

// ClassFactory::createInstance returns this for a non-null outer, before it looks at the interface
// identifier.
inline constexpr QxStatus noAggregation = static_cast<QxStatus>(0x80040110u);
inline constexpr QxStatus classNotAvailable = static_cast<QxStatus>(0x80040111u);
inline constexpr QxStatus registryWriteFailed = static_cast<QxStatus>(0x80040201u);

inline constexpr QxStatus dispUnknownInterface = static_cast<QxStatus>(0x80020001u);
inline constexpr QxStatus dispMemberNotFound = static_cast<QxStatus>(0x80020003u);
inline constexpr QxStatus dispParamNotFound = static_cast<QxStatus>(0x80020004u);
inline constexpr QxStatus dispTypeMismatch = static_cast<QxStatus>(0x80020005u);
inline constexpr QxStatus dispUnknownName = static_cast<QxStatus>(0x80020006u);
inline constexpr QxStatus dispNoNamedArgs = static_cast<QxStatus>(0x80020007u);
inline constexpr QxStatus dispBadVarType = static_cast<QxStatus>(0x80020008u);
inline constexpr QxStatus dispOverflow = static_cast<QxStatus>(0x8002000Au);
inline constexpr QxStatus dispBadIndex = static_cast<QxStatus>(0x8002000Bu);
inline constexpr QxStatus dispBadParamCount = static_cast<QxStatus>(0x8002000Eu);

// Tests the sign rather than equality with ok, so falseOk passes because 1 >= 0. failed is the
// exact complement: a status satisfies one of the two and not both.
inline constexpr bool succeeded(QxStatus s) { return s >= 0; }
inline constexpr bool failed(QxStatus s) { return s < 0; }

}  // namespace status
}  // namespace quidlex
