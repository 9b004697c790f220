// MemberGuard<Impl, K>: runs one member of an object class so that running out of memory
// anywhere inside it leaves the object as it was. The allocation-failure count of the thread
// (allocFailureCount) is read before and after the member; when it moved, the member's result
// is dropped (the call never stores it, see MemberInvoker in MemberBinding.h), the object's
// state is put back and the call answers status::outOfMemory. Every member bound through the
// dispatch layer goes through here, so a member added later gets the same guarantee without
// code of its own.
//
// How the state is kept (K, chosen once per binding when the binding table is built, see
// stateKeepingOf):
//  - saved: a class that declares
//        struct MemberState;                                        // default-constructible
//        bool saveMemberState(const MemberBinding&, MemberState&);  // false: out of memory
//        void restoreMemberState(MemberState&) noexcept;            // must not allocate
//    saves what the member may change and gets it back on failure. The state is saved only
//    for the bindings marked changesState (MemberBinding.h): a class that marks its members
//    one by one (memberChangesState) makes the members that only read it, and those that
//    change it in one step which leaves it whole when memory runs out, cost no saving at all;
//  - copied: a class that can be copied without allocating (std::is_nothrow_copy_assignable
//    and no heap state, such as the stateless String-functions object or an object of plain
//    fields) is copied before every member that is not a property get and assigned back on
//    failure;
//  - none: the member runs as it is; it must then leave the object whole on its own (the
//    member fault-injection test finds those that do not).
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

#include "com/ComStatus.h"
#include "com/TypeInfo.h"
#include "text/Alloc.h"

namespace quidlex {

struct MemberBinding;

template <class Impl>
concept KeepsMemberState = requires(Impl& o, const MemberBinding& b, typename Impl::MemberState& s) {
    { o.saveMemberState(b, s) } -> std::same_as<bool>;
    { o.restoreMemberState(s) } noexcept;
};

template <class Impl>
concept CopiesWithoutAllocating =
    std::is_nothrow_copy_assignable_v<Impl> && std::is_trivially_copyable_v<Impl>;

enum class StateKeeping : uint8_t { none, saved, copied };

// How a member of that kind keeps the state of an Impl (see above).
template <class Impl>
constexpr StateKeeping stateKeepingOf(MemberKind kind, bool changesState) {
    if constexpr (KeepsMemberState<Impl>) {
        return changesState ? StateKeeping::saved : StateKeeping::none;
    } else if constexpr (CopiesWithoutAllocating<Impl>) {
        return kind != MemberKind::propertyGet ? StateKeeping::copied : StateKeeping::none;
    } else {
        return StateKeeping::none;
    }
}

template <class Impl, StateKeeping K>
struct MemberGuard {
    // call(failuresBefore) runs the member and answers its status; it stores the result only
    // when the failure count is still failuresBefore, and answers status::outOfMemory
    // otherwise.
    template <class Call>
    [[gnu::always_inline]] static QxStatus run(Impl& o, const MemberBinding& b, Call&& call) {
        if constexpr (K == StateKeeping::saved) {
            typename Impl::MemberState saved{};
            if (!o.saveMemberState(b, saved)) return status::outOfMemory;
            const uint64_t before = allocFailureCount();
            const QxStatus s = call(before);
            if (allocFailureCount() == before) return s;
            o.restoreMemberState(saved);
            return status::outOfMemory;
        } else if constexpr (K == StateKeeping::copied) {
            const Impl saved = o;
            const uint64_t before = allocFailureCount();
            const QxStatus s = call(before);
            if (allocFailureCount() == before) return s;
            o = saved;
            return status::outOfMemory;
        } else {
            (void)o;
            (void)b;
            // The member leaves the object whole by itself: only the failure count is watched
            // (by call, which drops the result when it moved).
            return call(allocFailureCount());
        }
    }
};

}  // namespace quidlex
