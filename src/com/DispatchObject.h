// DispatchObject<Impl>: an automation object built around one instance of an object class
// (CQxString, CStrFun, CQxDateTime, CDtObj). It counts references, counts itself among the
// library's live objects, answers name lookups from the class's type information and invokes
// members through the class's binding table, coercing the variant arguments first.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "com/ComServer.h"
#include "com/DispatchInterface.h"
#include "com/HostSite.h"
#include "com/MemberBinding.h"
#include "com/MemberGuard.h"
#include "com/TypeInfo.h"
#include "com/Variant.h"

namespace quidlex {

// Direct index of a class's bindings: for each dispatch identifier up to maxIndexedDispId and
// each combination of the kind bits of the invoke flags (method 1, property get 2, property
// put 4), the position of the binding a call with those flags reaches (method first, then
// property get, then property put), or -1. A call finds its binding with one load.
inline constexpr int32_t maxIndexedDispId = 64;
struct DispatchIndex {
    int16_t slot[maxIndexedDispId + 1][8];
};

template <size_t N>
constexpr DispatchIndex makeDispatchIndex(const MemberBinding (&bindings)[N]) {
    int16_t byKind[maxIndexedDispId + 1][3];
    for (auto& row : byKind)
        for (int16_t& s : row) s = -1;
    for (size_t i = 0; i < N; ++i) {
        const int32_t id = bindings[i].dispId;
        if (id < 0 || id > maxIndexedDispId) continue;
        const int k = bindings[i].kind == MemberKind::method ? 0
                      : bindings[i].kind == MemberKind::propertyGet ? 1 : 2;
        byKind[id][k] = static_cast<int16_t>(i);
    }
    DispatchIndex index{};
    for (int32_t id = 0; id <= maxIndexedDispId; ++id) {
        for (unsigned flags = 0; flags < 8; ++flags) {
            int16_t found = -1;
            for (int k = 0; k < 3 && found < 0; ++k)
                if (flags & (1u << k)) found = byKind[id][k];
            index.slot[id][flags] = found;
        }
    }
    return index;
}

// The bindings of one class, indexed for invoke.
struct BindingTable {
    const MemberBinding* bindings;
    uint32_t count;
    const DispatchIndex* index;  // may be null: then a linear search
    // The binding of that identifier whose kind is among the flags (method first, then
    // property get, then property put); null when none.
    const MemberBinding* find(int32_t dispId, uint16_t flags) const noexcept {
        if (index && static_cast<uint32_t>(dispId) <= static_cast<uint32_t>(maxIndexedDispId)) {
            const int16_t at = index->slot[dispId][flags & 7u];
            return at >= 0 ? &bindings[at] : nullptr;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const MemberBinding& b = bindings[i];
            if (b.dispId == dispId && (flags & static_cast<uint16_t>(b.kind))) return &b;
        }
        return nullptr;
    }
};

// Coerces one argument to a parameter type as automation hosts expect: integers of any width
// and booleans to int32 (in range, else dispOverflow), integral floating values to int32,
// numbers and booleans to dates, strings as they are (empty counts as a null string), variant
// parameters untouched; by-reference arguments are read through their reference. *use points
// at the value to pass (in or scratch). dispTypeMismatch when no coercion applies.
QxStatus coerceArgument(const Variant& in, ValueType type, Variant& scratch, const Variant** use);

// Calls the member of a binding with its coerced arguments (MemberGuard<Impl>::run). The
// host's result is written only when the call succeeds (a refused or failed call, one that ran
// out of memory included, leaves it as it was); a member without a result leaves it empty.
using MemberRunner = QxStatus (*)(void* impl, const MemberBinding& b, const Variant* const* args,
                                  Variant* result);

// The checks of a call before its arguments: the flags, the binding (into *b) and the count of
// arguments. status::ok when the call may go on.
inline QxStatus findCallee(const BindingTable& table, int32_t dispId, uint16_t flags,
                           const Variant* args, uint32_t argCount, const MemberBinding** b) {
    if (argCount && !args) return status::pointer;
    const uint16_t known = invokeKind::method | invokeKind::propertyGet | invokeKind::propertyPut |
                           invokeKind::propertyPutRef;
    if (flags == 0 || (flags & ~known)) return status::invalidArg;
    // A put-by-reference reaches an ordinary put: no member takes an object.
    const uint16_t want = (flags & invokeKind::propertyPutRef) ? (flags | invokeKind::propertyPut)
                                                                : flags;
    *b = table.find(dispId, want);
    if (!*b) return status::dispMemberNotFound;
    if (argCount != (*b)->paramCount) return status::dispBadParamCount;
    return status::ok;
}

// True when an argument needs no coercion for a parameter type.
inline bool passesAsItIs(const Variant& v, ValueType type) noexcept {
    switch (type) {
        case ValueType::variant: return true;
        case ValueType::string: return v.vt == vtype::bstr;
        case ValueType::int32: return v.vt == vtype::i4;
        case ValueType::date: return v.vt == vtype::date;
        default: return false;
    }
}

// The part of invoke for a member with an argument that needs coercion: coerces the
// arguments (argErr gets the index of one that fails) and calls the member through Run. Out
// of line, so that the calls whose arguments pass as they are need no scratch variants.
template <MemberRunner Run>
[[gnu::noinline]] QxStatus invokeCoerced(void* impl, const MemberBinding& b, const Variant* args,
                                         uint32_t argCount, Variant* result, uint32_t* argErr) {
    Variant scratch[4];
    const Variant* use[4] = {nullptr, nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < argCount; ++i) {
        if (passesAsItIs(args[i], b.params[i])) {
            use[i] = &args[i];
            continue;
        }
        QxStatus s = coerceArgument(args[i], b.params[i], scratch[i], &use[i]);
        if (status::failed(s)) {
            if (argErr) *argErr = i;
            return s;
        }
    }
    return Run(impl, b, use, result);
}

// The part of invoke for a member with arguments. Out of line, so that the calls without
// arguments keep a small frame.
template <MemberRunner Run>
[[gnu::noinline]] QxStatus invokeWithArguments(void* impl, const MemberBinding& b,
                                               const Variant* args, uint32_t argCount,
                                               Variant* result, uint32_t* argErr) {
    const Variant* use[4];
    for (uint32_t i = 0; i < argCount; ++i) {
        if (!passesAsItIs(args[i], b.params[i]))
            return invokeCoerced<Run>(impl, b, args, argCount, result, argErr);
        use[i] = &args[i];
    }
    return Run(impl, b, use, result);
}

// The invoke shared by every object: finds the binding, checks the argument count, coerces the
// arguments and calls the member through Run (a direct call: this is inlined into each
// class's invoke). Arguments of the parameters' own types (passesAsItIs) are passed as they
// are, which is what the coercion gives for them.
template <MemberRunner Run>
[[gnu::always_inline]] inline QxStatus dispatchInvoke(void* impl, const BindingTable& table,
                                                      int32_t dispId, uint16_t flags,
                                                      const Variant* args, uint32_t argCount,
                                                      Variant* result, uint32_t* argErr) {
    const MemberBinding* b = nullptr;
    if (QxStatus s = findCallee(table, dispId, flags, args, argCount, &b); s != status::ok)
        return s;
    if (argCount == 0) return Run(impl, *b, nullptr, result);
    return invokeWithArguments<Run>(impl, *b, args, argCount, result, argErr);
}

template <class Impl>
class DispatchObject final : public DispatchInterface {
public:
    // A new object with one reference, or null when memory runs out.
    static DispatchObject* create(const ClassInfo& cls, const BindingTable& table) {
        return new (std::nothrow) DispatchObject(cls, table);
    }

    uint32_t addRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t release() override {
        uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    QxStatus getIdOfName(std::u16string_view name, int32_t* dispId) override {
        return m_class.iface->idOfName(name, dispId);
    }

    QxStatus invoke(int32_t dispId, uint16_t flags, const Variant* args, uint32_t argCount,
                    Variant* result, uint32_t* argErr) override {
        return dispatchInvoke<&MemberGuard<Impl>::run>(&m_impl, m_table, dispId, flags, args,
                                                       argCount, result, argErr);
    }

    const InterfaceInfo* typeInfo() const override { return m_class.iface; }

    QxStatus setSite(HostSite* site) override {
        if constexpr (std::is_base_of_v<SiteHolder, Impl>) {
            m_impl.setSite(site);
        } else {
            m_site.setSite(site);
        }
        return status::ok;
    }

    QxStatus getSafetyOptions(uint32_t* supported, uint32_t* enabled) override {
        if (!m_class.objectSafety) return status::noInterface;
        if (!supported || !enabled) return status::pointer;
        *supported = safeForUntrustedCaller | safeForUntrustedData;
        *enabled = m_safetyEnabled;
        return status::ok;
    }

    QxStatus setSafetyOptions(uint32_t mask, uint32_t enabled) override {
        if (!m_class.objectSafety) return status::noInterface;
        const uint32_t all = safeForUntrustedCaller | safeForUntrustedData;
        // Options outside the supported pair cannot be enabled.
        if (mask & ~all) return status::fail;
        m_safetyEnabled = (m_safetyEnabled & ~mask) | (enabled & mask);
        return status::ok;
    }

    const ClassInfo& classInfo() const noexcept { return m_class; }
    Impl& impl() noexcept { return m_impl; }

private:
    DispatchObject(const ClassInfo& cls, const BindingTable& table)
        : m_class(cls), m_table(table) {}
    ~DispatchObject() override = default;

    // Declared first so that it goes last: the object stops counting as live only once its
    // state is gone.
    struct LiveToken {
        LiveToken() noexcept { ComServer::objectCreated(); }
        ~LiveToken() { ComServer::objectDestroyed(); }
        LiveToken(const LiveToken&) = delete;
        LiveToken& operator=(const LiveToken&) = delete;
    } m_live;
    std::atomic<uint32_t> m_refs{1};
    const ClassInfo& m_class;
    const BindingTable m_table;  // a copy: one indirection less on every call
    uint32_t m_safetyEnabled = 0;
    SiteHolder m_site;  // for classes that do not consult their host themselves
    Impl m_impl;
};

}  // namespace quidlex
