// Binds a member function of an object class to a dispatch identifier and kind. The functions
// made for a member function read its arguments from variants of the parameter types and store
// its result into the caller's variant; the parameter and result types are taken from the
// member function's own signature, so dispatch can never read a value of the wrong type.
// Supported parameter types: const BStr& (string), int32_t, double (date), const Variant&
// (variant); the result is a last pointer parameter BStr*, int32_t*, double* or Variant*.
//
// A class may tell, at compile time, which of its members can change its state, by declaring
//     static constexpr bool memberChangesState(MemberKind kind, std::string_view name);
// the answer is kept in the binding (changesState) and decides, when the table is built, how
// the binding's functions keep the object's state (MemberGuard.h): the members that need no
// saving are bound to functions without it. A class without it has every member marked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/BStr.h"
#include "com/ComStatus.h"
#include "com/MemberGuard.h"
#include "com/TypeInfo.h"
#include "com/Variant.h"
#include "text/Alloc.h"

namespace quidlex {

struct MemberBinding;

// Calls the member of b with the host's arguments (args[0 .. b.paramCount), the count already
// checked; args may be null only when there are none). Arguments of the parameters' own types
// are read as they are; any other goes through invokeCoerced. When the member succeeds, its
// result goes into *result (a member without a result leaves it empty), unless result is
// null. When an allocation failed on the thread during the call, the call answers
// status::outOfMemory, leaves *result as it was and the object's state as it was before
// (MemberGuard.h), so that the caller's variant is written once, and only by a call that had
// all its memory. The parameters are those of DispatchInterface::invoke in the same places,
// the object's implementation for the object and the binding for the identifier, so that
// invoke passes the call on with a jump (flags and argCount are not read).
using MemberInvoker = QxStatus (*)(void* impl, const MemberBinding& b, uint16_t flags,
                                   const Variant* args, uint32_t argCount, Variant* result,
                                   uint32_t* argErr);
// The same with the arguments already coerced: args[i] points at the i-th argument, of the
// member's i-th parameter type.
using MemberThunk = QxStatus (*)(void* impl, const MemberBinding& b, const Variant* const* args,
                                 Variant* result);

struct MemberBinding {
    int32_t dispId;
    MemberKind kind;
    const char* name;
    MemberInvoker invoke;
    MemberThunk thunk;
    uint8_t paramCount;
    ValueType params[4];
    ValueType result;
    bool changesState;  // the member may change the object (see above)
};

// Coerces the arguments of a call to the parameter types of b (argErr, unless null, gets the
// index of one that cannot be) and calls b.thunk with them. The path of MemberInvoker for
// arguments that do not come in the parameters' own types (DispatchObject.cpp).
QxStatus invokeCoerced(void* impl, const MemberBinding& b, const Variant* args, Variant* result,
                       uint32_t* argErr);

namespace binding {

template <class A>
struct InArg;
template <>
struct InArg<const BStr&> {
    static constexpr ValueType type = ValueType::string;
    static bool passes(const Variant& v) { return v.vt == vtype::bstr; }
    static const BStr& get(const Variant& v) { return v.bstrVal; }
};
template <>
struct InArg<int32_t> {
    static constexpr ValueType type = ValueType::int32;
    static bool passes(const Variant& v) { return v.vt == vtype::i4; }
    static int32_t get(const Variant& v) { return v.i4Val; }
};
template <>
struct InArg<double> {
    static constexpr ValueType type = ValueType::date;
    static bool passes(const Variant& v) { return v.vt == vtype::date; }
    static double get(const Variant& v) { return v.dateVal; }
};
template <>
struct InArg<const Variant&> {
    static constexpr ValueType type = ValueType::variant;
    static bool passes(const Variant&) { return true; }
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

// The i-th argument of a call: from the host's array, or through the array of coerced ones.
inline const Variant& argAt(const Variant* args, size_t i) { return args[i]; }
inline const Variant& argAt(const Variant* const* args, size_t i) { return *args[i]; }

template <class C, class... A>
struct Signature {
    using Last = typename LastOf<A...>::type;
    static constexpr bool hasOut = std::is_pointer_v<Last>;
    static constexpr size_t inCount = hasOut ? sizeof...(A) - 1 : sizeof...(A);
    static_assert(inCount <= 4, "members take at most four arguments");
    using Inputs = std::make_index_sequence<inCount>;

    template <size_t I>
    using In = InArg<std::tuple_element_t<I, std::tuple<A...>>>;

    template <class P, class Args, class Slot>
    static decltype(auto) pick(Args args, size_t i, Slot* slot) {
        if constexpr (std::is_pointer_v<P>) {
            static_assert(std::is_same_v<P, Slot*>, "the result must be the last parameter");
            return slot;
        } else {
            return InArg<P>::get(argAt(args, i));
        }
    }

    // Runs the member and stores its result (see MemberInvoker).
    template <auto Fn, class Args, size_t... I>
    [[gnu::always_inline]] static QxStatus call(C* o, Args args, Variant* result,
                                                uint64_t failuresBefore,
                                                std::index_sequence<I...>) {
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

    template <auto Fn, StateKeeping K, class Args>
    [[gnu::always_inline]] static QxStatus guarded(void* impl, const MemberBinding& b, Args args,
                                                   Variant* result) {
        C* o = static_cast<C*>(impl);
        return MemberGuard<C, K>::run(*o, b, [o, args, result](uint64_t before) {
            return call<Fn>(o, args, result, before, std::index_sequence_for<A...>{});
        });
    }

    template <size_t... I>
    static bool allPass(const Variant* args, std::index_sequence<I...>) {
        return (In<I>::passes(args[I]) && ...);
    }

    template <auto Fn, StateKeeping K>
    static QxStatus invoker(void* impl, const MemberBinding& b, uint16_t, const Variant* args,
                            uint32_t, Variant* result, uint32_t* argErr) {
        if constexpr (inCount > 0) {
            if (!args) return status::pointer;
            if (!allPass(args, Inputs{})) return invokeCoerced(impl, b, args, result, argErr);
        } else {
            (void)argErr;
        }
        return guarded<Fn, K>(impl, b, args, result);
    }

    template <auto Fn, StateKeeping K>
    static QxStatus thunk(void* impl, const MemberBinding& b, const Variant* const* args,
                          Variant* result) {
        return guarded<Fn, K>(impl, b, args, result);
    }

    template <size_t... I>
    static constexpr void fillParams(ValueType* out, std::index_sequence<I...>) {
        ((out[I] = In<I>::type), ...);
    }

    // The functions of a member bound with state keeping k (only the kinds C can have are
    // instantiated).
    template <auto Fn>
    static constexpr void setFunctions(MemberBinding& b, StateKeeping k) {
        if constexpr (KeepsMemberState<C>) {
            if (k == StateKeeping::saved) {
                b.invoke = &invoker<Fn, StateKeeping::saved>;
                b.thunk = &thunk<Fn, StateKeeping::saved>;
                return;
            }
        } else if constexpr (CopiesWithoutAllocating<C>) {
            if (k == StateKeeping::copied) {
                b.invoke = &invoker<Fn, StateKeeping::copied>;
                b.thunk = &thunk<Fn, StateKeeping::copied>;
                return;
            }
        }
        b.invoke = &invoker<Fn, StateKeeping::none>;
        b.thunk = &thunk<Fn, StateKeeping::none>;
    }

    template <auto Fn>
    static constexpr MemberBinding make(int32_t dispId, MemberKind kind, const char* name) {
        MemberBinding b{dispId, kind, name, nullptr, nullptr, static_cast<uint8_t>(inCount), {}, {}, true};
        fillParams(b.params, Inputs{});
        if constexpr (hasOut) b.result = OutArg<Last>::type;
        if constexpr (requires { C::memberChangesState(MemberKind::method, std::string_view()); })
            b.changesState = C::memberChangesState(kind, std::string_view(name));
        setFunctions<Fn>(b, stateKeepingOf<C>(kind, b.changesState));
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
