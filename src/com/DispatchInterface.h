// The late-bound object interface that hosts call: reference counting, name to dispatch
// identifier, and invoke with variant arguments. Every object the library serves implements it.
#pragma once

#include <cstdint>
#include <string_view>

#include "com/ComStatus.h"

namespace quidlex {

class Variant;
class InterfaceInfo;
class HostSite;

// Object-safety options: safe for untrusted callers (1) and for untrusted data (2).
inline constexpr uint32_t safeForUntrustedCaller = 1;
inline constexpr uint32_t safeForUntrustedData = 2;

// Invoke flags (they may be combined: 3 = method or property get).
namespace invokeKind {
inline constexpr uint16_t method = 1;
inline constexpr uint16_t propertyGet = 2;
inline constexpr uint16_t propertyPut = 4;
inline constexpr uint16_t propertyPutRef = 8;
}  // namespace invokeKind

class DispatchInterface {
public:
    // Reference counting; release destroys the object when the count reaches 0 and returns
    // the count left.
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

    // The dispatch identifier of a member, by name, ignoring case (ASCII letters).
    // dispUnknownName for an unknown name, pointer for a null out pointer.
    virtual QxStatus getIdOfName(std::u16string_view name, int32_t* dispId) = 0;

    // Calls a member. args holds argCount arguments in call order (first argument first);
    // result receives the member's result (may be null when the caller wants none). On
    // dispTypeMismatch / dispParamNotFound, *argErr (when given) is the index of the argument
    // in args. A member's own status is returned as it is.
    virtual QxStatus invoke(int32_t dispId, uint16_t flags, const Variant* args, uint32_t argCount,
                            Variant* result, uint32_t* argErr) = 0;

    // The object's type information (static, never freed), or null when it has none.
    virtual const InterfaceInfo* typeInfo() const = 0;

    // Attaches a host site to the object (null detaches). Objects that never consult their
    // host answer notImplemented.
    virtual QxStatus setSite(HostSite* site) {
        (void)site;
        return status::notImplemented;
    }

    // The object-safety answer: the options supported and enabled, and a request to enable
    // options. Objects without it answer noInterface.
    virtual QxStatus getSafetyOptions(uint32_t* supported, uint32_t* enabled) {
        (void)supported;
        (void)enabled;
        return status::noInterface;
    }
    virtual QxStatus setSafetyOptions(uint32_t mask, uint32_t enabled) {
        (void)mask;
        (void)enabled;
        return status::noInterface;
    }

protected:
    virtual ~DispatchInterface() = default;
};

}  // namespace quidlex
