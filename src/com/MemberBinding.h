// Binds a member function of an object class to a dispatch identifier and kind. The thunk made
// for a member function reads its arguments from variants already coerced to the parameter
// types and stores its result into the caller's variant; the parameter and result types are
// taken from the member function's own signature, so dispatch can never read a value of the
// wrong type. Supported parameter types: const BStr& (string), int32_t, double (date),
// const Variant& (variant); the result is a last pointer parameter BStr*, int32_t*, double*
// or Variant*.
//
// A class may tell, at compile time, which of its members can change its state, by declaring
//     static constexpr bool memberChangesState(MemberKind kind, std::string_view name);
// the answer is kept in the binding (changesState), so that the dispatch layer saves the
// object's state only before those members (MemberGuard.h) at the cost of one flag test. A
// class without it has every member marked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/BStr.h"
#include "com/ComStatus.h"
#include "com/TypeInfo.h"
#include "com/Variant.h"
#include "text/Alloc.h"

namespace quidlex {

// Calls a member. args[i] points at the i-th argument, coerced to the member's parameter type.
// When the member succeeds, its result goes into *result (a member without a result leaves it
// empty), unless result is null. When an allocation failed on the thread since failuresBefore
// (allocFailureCount), the call answers status::outOfMemory and leaves *result as it was, so
// that the caller's variant is written once, and only by a call that had all its memory.
using MemberThunk = QxStatus (*)(void* impl, const Variant* const* args, Variant* result,
                                 uint64_t failuresBefore);

struct MemberBinding {
    int32_t dispId;
    MemberKind kind;
    const char* name;
    MemberThunk thunk;
    uint8_t paramCount;
    ValueType params[4];
    ValueType result;
    bool changesState;  // the member may change the object (see above)
};

namespace binding {

template <class A>
struct InArg;
template <>
struct InArg<const BStr&> {
    static constexpr ValueType type = ValueType::string;
    static const BStr& get(const Variant& v) { return v.bstrVal; }
};
template <>
struct InArg<int32_t> {
    static constexpr ValueType type = ValueType::int32;
    static int32_t get(const Variant& v) { return v.i4Val; }
};
template <>
struct InArg<double> {
    static constexpr ValueType type = ValueType::date;
    static double get(const Variant& v) { return v.dateVal; }
};
template <>
struct InArg<const Variant&> {
    static constexpr ValueType type = ValueType::variant;
    static const Variant& get(const Variant& v) { return v; }
};

template <class R>
struct OutArg;
template <>
struct OutArg<BStr*> {
    using Slot = BStr;
    static constexpr ValueType type = ValueType::string;
    static void store(Slot& s, Variant* r) {
        // Results are never null strings.
        if (s.isNull()) s = BStr::empty();
        r->setBstr(std::move(s));
    }
};
template <>
struct OutArg<int32_t*> {
    using Slot = int32_t;
    static constexpr ValueType type = ValueType::int32;
    static void store(Slot& s, Variant* r) { r->setInt32(s); }
};
template <>
struct OutArg<double*> {
    using Slot = double;
    static constexpr ValueType type = ValueType::date;
    static void store(Slot& s, Variant* r) { *r = Variant::fromDate(s); }
};
template <>
struct OutArg<Variant*> {
    using Slot = Variant;
    static constexpr ValueType type = ValueType::variant;
    static void store(Slot& s, Variant* r) { *r = std::move(s); }
};

template <class... A>
struct LastOf {
    using type = void;
};
template <class A>
struct LastOf<A> {
    using type = A;
};
template <class A, class B, class... R>
struct LastOf<A, B, R...> {
    using type = typename LastOf<B, R...>::type;
};

template <class C, class... A>
struct Signature {
    using Last = typename LastOf<A...>::type;
    static constexpr bool hasOut = std::is_pointer_v<Last>;
    static constexpr size_t inCount = hasOut ? sizeof...(A) - 1 : sizeof...(A);
    static_assert(inCount <= 4, "members take at most four arguments");

    template <class P, class Slot>
    static decltype(auto) pick(const Variant* const* args, size_t i, Slot* slot) {
        if constexpr (std::is_pointer_v<P>) {
            static_assert(std::is_same_v<P, Slot*>, "the result must be the last parameter");
            return slot;
        } else {
            return InArg<P>::get(*args[i]);
        }
    }

    template <auto Fn, size_t... I>
    static QxStatus call(C* o, const Variant* const* args, Variant* result,
                         uint64_t failuresBefore, std::index_sequence<I...>) {
        if constexpr (hasOut) {
            typename OutArg<Last>::Slot slot{};
            const QxStatus s = (o->*Fn)(pick<A>(args, I, &slot)...);
            if (allocFailureCount() != failuresBefore) return status::outOfMemory;
            if (status::succeeded(s) && result) OutArg<Last>::store(slot, result);
            return s;
        } else {
            int* none = nullptr;
            (void)none;
            const QxStatus s = (o->*Fn)(pick<A>(args, I, none)...);
            if (allocFailureCount() != failuresBefore) return status::outOfMemory;
            if (status::succeeded(s) && result) result->clear();
            return s;
        }
    }

    template <auto Fn>
    static QxStatus thunk(void* impl, const Variant* const* args, Variant* result,
                          uint64_t failuresBefore) {
        return call<Fn>(static_cast<C*>(impl), args, result, failuresBefore,
                        std::index_sequence_for<A...>{});
    }

    template <size_t... I>
    static constexpr void fillParams(ValueType* out, std::index_sequence<I...>) {
        ((out[I] = InArg<std::tuple_element_t<I, std::tuple<A...>>>::type), ...);
    }

    template <auto Fn>
    static constexpr MemberBinding make(int32_t dispId, MemberKind kind, const char* name) {
        MemberBinding b{dispId, kind, name, &thunk<Fn>, static_cast<uint8_t>(inCount), {}, {}, true};
        fillParams(b.params, std::make_index_sequence<inCount>{});
        if constexpr (hasOut) b.result = OutArg<Last>::type;
        if constexpr (requires { C::memberChangesState(MemberKind::method, std::string_view()); })
            b.changesState = C::memberChangesState(kind, std::string_view(name));
        return b;
    }
};

template <class F>
struct MemberFn;
template <class C, class... A>
struct MemberFn<QxStatus (C::*)(A...)> {
    using Sig = Signature<C, A...>;
};

}  // namespace binding

// The binding of member function Fn (e.g. &CQxString::Append).
template <auto Fn>
constexpr MemberBinding bindMember(int32_t dispId, MemberKind kind, const char* name) {
    return binding::MemberFn<decltype(Fn)>::Sig::template make<Fn>(dispId, kind, name);
}

}  // namespace quidlex
