// The library as a component server: the library-wide count of live objects and class-object
// locks, the lookup of classes by program identifier or class identifier, the module's path
// and its identity data (string resource, version block).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "com/ComStatus.h"
#include "com/Guid.h"
#include "com/TypeInfo.h"

namespace quidlex {

class ComServer {
public:
    // Live objects and class-object locks; the library may unload when both are 0.
    static void objectCreated() noexcept;
    static void objectDestroyed() noexcept;
    static void lock() noexcept;
    static void unlock() noexcept;
    static uint32_t objectCount() noexcept;
    static uint32_t lockCount() noexcept;
    static bool canUnload() noexcept;

    // The class of a program identifier (any of the fourteen, case-insensitive as in the
    // registry) or of a class identifier; null when unknown.
    static const ClassInfo* findByProgId(std::string_view progId) noexcept;
    static const ClassInfo* findByClsid(const Guid& clsid) noexcept;
    // Either form: a class identifier text in braces or a program identifier.
    static const ClassInfo* findByName(std::string_view progIdOrClsid) noexcept;

    // The full path of the file that holds the library (the shared object, or the program it
    // is linked into), found with dladdr; "libqxstring.so" when it cannot be found.
    static const std::string& modulePath();

    // Identity of the library: module name, the string resource of that number ("" for any
    // other number), and the version block's values by key ("" for unknown keys).
    static const char* moduleName() noexcept;           // "libqxstring.so"
    static const char* stringResource(uint32_t id) noexcept;  // 100 -> "QxString"
    static const char* versionValue(std::string_view key) noexcept;
    static void version(uint16_t out[4]) noexcept;      // 9, 5, 0, 0
};

}  // namespace quidlex
