/*
 * Searches an interface's constant member table, by dispatch identifier and kind or by name. Both
 * name overloads run one template, so UTF-16 and narrow names resolve by the same rules. Each
 * search is linear and the first match in table order wins.
 */
#include "com/TypeInfo.h"

#include <type_traits>

#include "text/Ascii.h"

namespace quidlex {

namespace {

template <class Ch>
QxStatus lookup(const InterfaceInfo& info, std::basic_string_view<Ch> name, int32_t* dispId) {
    if (!dispId) return status::pointer;
    // Members whose first letter differs are passed over before their names are measured.
    const uint32_t first = name.empty() ? 0 : asciiLower(static_cast<uint32_t>(
                                                  static_cast<std::make_unsigned_t<Ch>>(name[0])));
    for (uint32_t i = 0; i < info.memberCount; ++i) {
        const char* member = info.members[i].name;
        // An empty name has first = 0, which only a member with an empty name could equal.
        if (asciiLower(static_cast<uint32_t>(static_cast<unsigned char>(member[0]))) != first) continue;
        if (equalsIgnoringAsciiCase(std::string_view(member), name)) {
            *dispId = info.members[i].dispId;
            return status::ok;
        }
    }
    *dispId = -1;  // the "unknown" identifier hosts expect
    return status::dispUnknownName;
}

}  // namespace

const MemberInfo* InterfaceInfo::find(int32_t dispId, uint16_t flags) const noexcept {
    for (uint32_t i = 0; i < memberCount; ++i) {
        const MemberInfo& m = members[i];
        // The kind must match too, since entries may share an identifier: flags 3 (method or get)
        // accept a get (2) but pass over a put (4).
        if (m.dispId == dispId && (flags & static_cast<uint16_t>(m.kind))) return &m;
    }
    return nullptr;
}

QxStatus InterfaceInfo::idOfName(std::u16string_view name, int32_t* dispId) const noexcept {
    return lookup(*this, name, dispId);
}

QxStatus InterfaceInfo::idOfName(std::string_view name, int32_t* dispId) const noexcept {
    return lookup(*this, name, dispId);
}

}  // namespace quidlex
