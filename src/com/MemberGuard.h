// MemberGuard<Impl>: runs one member of an object class so that running out of memory anywhere
// inside it leaves the object as it was. The allocation-failure count of the thread
// (allocFailureCount) is read before and after the member; when it moved, the member's result
// is dropped (the thunk never stores it, see MemberThunk), the object's state is put back and
// the call answers status::outOfMemory. Every member bound through the dispatch layer goes
// through here, so a member added later gets the same guarantee without code of its own.
//
// How the state is kept, in this order:
//  - a class that declares
//        struct MemberState;                                        // default-constructible
//        bool saveMemberState(const MemberBinding&, MemberState&);  // false: out of memory
//        void restoreMemberState(MemberState&) noexcept;            // must not allocate
//    saves what the member may change and gets it back on failure. The state is saved only
//    for the bindings marked changesState (MemberBinding.h): a class that marks its members
//    one by one (memberChangesState) makes the members that only read it, and those that
//    change it in one step which leaves it whole when memory runs out, cost no saving at all;
//  - a class that can be copied without allocating (std::is_nothrow_copy_assignable and no
//    heap state, such as the stateless String-functions object or an object of plain fields) is
//    copied before every member that is not a property get and assigned back on failure;
//  - any other class runs its members as they are: its members must then leave it whole on
//    their own (the member fault-injection test finds those that do not).
#pragma once

#include <cstdint>
#include <type_traits>

#include "com/ComStatus.h"
#include "com/MemberBinding.h"
#include "com/Variant.h"
#include "text/Alloc.h"

namespace quidlex {

template <class Impl>
concept KeepsMemberState = requires(Impl& o, const MemberBinding& b, typename Impl::MemberState& s) {
    { o.saveMemberState(b, s) } -> std::same_as<bool>;
    { o.restoreMemberState(s) } noexcept;
};

template <class Impl>
struct MemberGuard {
    static QxStatus run(void* impl, const MemberBinding& b, const Variant* const* args,
                        Variant* result) {
        Impl& o = *static_cast<Impl*>(impl);
        if constexpr (KeepsMemberState<Impl>) {
            if (b.changesState) return runSaved(o, b, args, result);
        } else if constexpr (std::is_nothrow_copy_assignable_v<Impl> &&
                             std::is_trivially_copyable_v<Impl>) {
            if (b.kind != MemberKind::propertyGet) return runCopied(o, b, args, result);
        }
        return runAlone(impl, b, args, result);
    }

private:
    // A member that leaves the object whole by itself: only the failure count is watched (by
    // the thunk, which drops the result when it moved).
    static QxStatus runAlone(void* impl, const MemberBinding& b, const Variant* const* args,
                             Variant* result) {
        return b.thunk(impl, args, result, allocFailureCount());
    }

    // Kept out of line: the state lives in its own frame, so that the members that need none
    // do not pay for its room.
    [[gnu::noinline]] static QxStatus runSaved(Impl& o, const MemberBinding& b,
                                               const Variant* const* args, Variant* result)
        requires KeepsMemberState<Impl>
    {
        typename Impl::MemberState saved{};
        if (!o.saveMemberState(b, saved)) return status::outOfMemory;
        const uint64_t before = allocFailureCount();
        const QxStatus s = b.thunk(&o, args, result, before);
        if (allocFailureCount() == before) return s;
        o.restoreMemberState(saved);
        return status::outOfMemory;
    }

    // A class copied without allocating: the copy is put back on failure.
    [[gnu::noinline]] static QxStatus runCopied(Impl& o, const MemberBinding& b,
                                                const Variant* const* args, Variant* result) {
        const Impl saved = o;
        const uint64_t before = allocFailureCount();
        const QxStatus s = b.thunk(&o, args, result, before);
        if (allocFailureCount() == before) return s;
        o = saved;
        return status::outOfMemory;
    }
};

}  // namespace quidlex
