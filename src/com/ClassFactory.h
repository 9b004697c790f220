// The class object of one of the four classes: creates its objects and locks the library in
// memory. The four class objects are static; each reference a host holds on one counts as a
// library lock, so the library does not report that it may unload while a host still holds a
// class object.
#pragma once

#include <atomic>
#include <cstdint>

#include "com/ComStatus.h"
#include "com/DispatchInterface.h"
#include "com/Guid.h"
#include "com/TypeInfo.h"

namespace quidlex {

inline constexpr Guid iidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid iidClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid iidDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class ClassFactory {
public:
    // The class object of a class; null for a ClassInfo that is not one of the four.
    static ClassFactory* of(const ClassInfo& cls) noexcept;

    uint32_t addRef() noexcept;
    uint32_t release() noexcept;

    // A new object. outer must be null (objects are not aggregated: noAggregation);
    // iid null, the generic dispatch interface, the base interface or the class's own interface
    // (else noInterface). *out gets the object with one reference, or null on failure.
    QxStatus createInstance(const void* outer, const Guid* iid, DispatchInterface** out);
    // Locks (true) or unlocks (false) the library in memory.
    QxStatus lockServer(bool lock) noexcept;

    const ClassInfo& classInfo() const noexcept { return m_class; }

    explicit ClassFactory(const ClassInfo& cls) noexcept : m_class(cls) {}
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

private:
    const ClassInfo& m_class;
    std::atomic<uint32_t> m_refs{0};
};

}  // namespace quidlex
