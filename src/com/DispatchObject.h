// DispatchObject<Impl>: an automation object built around one instance of an object class
// (CQxString, CStrFun, CQxDateTime, CDtObj). It counts references, counts itself among the
// library's live objects, answers name lookups from the class's type information and invokes
// members through the class's binding table, coercing the variant arguments first.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

#include "com/ComServer.h"
#include "com/DispatchInterface.h"
#include "com/HostSite.h"
#include "com/MemberBinding.h"
#include "com/MemberGuard.h"
#include "com/TypeInfo.h"
#include "com/Variant.h"

namespace quidlex {

// Direct index of a class's bindings: for each dispatch identifier up to maxIndexedDispId and
// each kind (method, property get, property put: the bits 1, 2, 4 of the invoke flags), the
// position of its binding or -1.
inline constexpr int32_t maxIndexedDispId = 64;
struct DispatchIndex {
    int16_t slot[maxIndexedDispId + 1][3];
};

template <size_t N>
constexpr DispatchIndex makeDispatchIndex(const MemberBinding (&bindings)[N]) {
    DispatchIndex index{};
    for (auto& row : index.slot)
        for (int16_t& s : row) s = -1;
    for (size_t i = 0; i < N; ++i) {
        const int32_t id = bindings[i].dispId;
        if (id < 0 || id > maxIndexedDispId) continue;
        const int k = bindings[i].kind == MemberKind::method ? 0
                      : bindings[i].kind == MemberKind::propertyGet ? 1 : 2;
        index.slot[id][k] = static_cast<int16_t>(i);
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
    const MemberBinding* find(int32_t dispId, uint16_t flags) const noexcept;
};

// Coerces one argument to a parameter type as automation hosts expect: integers of any width
// and booleans to int32 (in range, else dispOverflow), integral floating values to int32,
// numbers and booleans to dates, strings as they are (empty counts as a null string), variant
// parameters untouched; by-reference arguments are read through their reference. *use points
// at the value to pass (in or scratch). dispTypeMismatch when no coercion applies.
QxStatus coerceArgument(const Variant& in, ValueType type, Variant& scratch, const Variant** use);

// Calls the member of a binding with its coerced arguments (MemberGuard<Impl>::run).
using MemberRunner = QxStatus (*)(void* impl, const MemberBinding& b, const Variant* const* args,
                                  Variant* result);

// The invoke shared by every object: finds the binding, checks the argument count, coerces the
// arguments (argErr gets the index of one that fails) and calls the member through run.
QxStatus dispatchInvoke(void* impl, const BindingTable& table, int32_t dispId, uint16_t flags,
                        const Variant* args, uint32_t argCount, Variant* result, uint32_t* argErr,
                        MemberRunner run);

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
        return dispatchInvoke(&m_impl, m_table, dispId, flags, args, argCount, result, argErr,
                              &MemberGuard<Impl>::run);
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
    const BindingTable& m_table;
    uint32_t m_safetyEnabled = 0;
    SiteHolder m_site;  // for classes that do not consult their host themselves
    Impl m_impl;
};

}  // namespace quidlex
