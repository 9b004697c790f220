#include "com/TypeInfo.h"

namespace quidlex {

namespace {

template <class Ch>
bool sameNameIgnoringCase(const char* a, std::basic_string_view<Ch> b) {
    size_t i = 0;
    for (; a[i] != 0; ++i) {
        if (i >= b.size()) return false;
        uint32_t x = static_cast<unsigned char>(a[i]);
        uint32_t y = static_cast<uint32_t>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return i == b.size();
}

template <class Ch>
QxStatus lookup(const InterfaceInfo& info, std::basic_string_view<Ch> name, int32_t* dispId) {
    if (!dispId) return status::pointer;
    for (uint32_t i = 0; i < info.memberCount; ++i) {
        if (sameNameIgnoringCase(info.members[i].name, name)) {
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
