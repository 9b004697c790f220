// Static type information of the library's dual interfaces and classes: members with their
// dispatch identifiers, kinds, parameter and result names and types, and help strings; the
// classes with their identifiers, program identifiers and registry values; the type library's
// identity. All of it is constant data that lives as long as the process.
#pragma once

#include <cstdint>
#include <string_view>

#include "com/ComStatus.h"
#include "com/Guid.h"

namespace quidlex {

// A member's kind; the values are the invoke flags that select it.
enum class MemberKind : uint8_t { method = 1, propertyGet = 2, propertyPut = 4 };

// The automation types the members exchange.
enum class ValueType : uint8_t { none = 0, string = 1, int32 = 2, date = 3, variant = 4 };

// Type flags as a type library records them: every interface is dual, dispatchable and
// automation-compatible; every class can be created.
inline constexpr uint32_t typeFlagCanCreate = 0x2;
inline constexpr uint32_t typeFlagDual = 0x40;
inline constexpr uint32_t typeFlagOleAutomation = 0x100;
inline constexpr uint32_t typeFlagDispatchable = 0x1000;
inline constexpr uint32_t interfaceTypeFlags =
    typeFlagDual | typeFlagOleAutomation | typeFlagDispatchable;
inline constexpr uint32_t classTypeFlags = typeFlagCanCreate;

struct ParamInfo {
    const char* name = nullptr;
    ValueType type = ValueType::none;
};

struct MemberInfo {
    int32_t dispId;
    MemberKind kind;
    const char* name;
    const char* helpString;
    uint8_t paramCount;
    ParamInfo params[4];
    ParamInfo result;  // type none when the member returns nothing
    // What the member does and returns, in one line (the help string only names it).
    const char* description;
};

class InterfaceInfo {
public:
    const char* name;        // "IQxString"
    Guid iid;
    const char* helpString;  // "IQxString Interface"
    const MemberInfo* members;
    uint32_t memberCount;

    // The member of that identifier whose kind is one of the flags (method 1, get 2, put 4);
    // null when there is none.
    const MemberInfo* find(int32_t dispId, uint16_t flags) const noexcept;
    // Case-insensitive (ASCII) name lookup; dispUnknownName when no member has the name.
    QxStatus idOfName(std::u16string_view name, int32_t* dispId) const noexcept;
    QxStatus idOfName(std::string_view name, int32_t* dispId) const noexcept;
};

struct ClassInfo {
    const char* name;         // "QxString"
    const char* implName;     // "CQxString"
    Guid clsid;
    const char* helpString;   // "QxString Class"
    const char* displayName;  // "Quidlex String"
    const char* progId;       // "QxString.QxString.1"
    const char* versionIndependentProgId;
    const char* toolboxBitmap;  // resource number after the module path: "202"
    const InterfaceInfo* iface;
    bool objectSafety;        // answers the object-safety interface (mask 3)
};

// One program identifier: the class it names, its display name, whether it is the versioned
// form, the current version of a version-independent one, and whether it is marked insertable.
struct ProgIdInfo {
    const char* progId;
    const char* displayName;
    const char* currentVersion;  // null for a versioned identifier
    bool insertable;
    const ClassInfo* cls;
};

struct LibraryInfo {
    const char* name;        // "QXSTRINGLib"
    Guid libid;
    uint16_t majorVersion;
    uint16_t minorVersion;
    const char* helpString;  // "Quidlex String Component"
};

}  // namespace quidlex
