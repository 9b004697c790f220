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
#include "com/TypeInfo.h"
#include "com/Variant.h"

namespace quidlex {

// Direct index of a class's bindings: for each dispatch identifier up to maxIndexedDispId and
// each combination of the kind bits of the invoke flags (method 1, property get 2, property
// put 4, property put by reference 8, which reaches an ordinary put), the position of the
// binding a call with those flags reaches (method first, then property get, then property
// put), or -1. A call finds its binding with one load.
inline constexpr int32_t maxIndexedDispId = 64;
struct DispatchIndex {
    // The entry of identifier id and flags f is slot[key(id, f)].
    static constexpr uint32_t key(uint32_t id, uint32_t flags) { return id << 4 | flags; }
    int16_t slot[(maxIndexedDispId + 1) << 4];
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
        for (unsigned flags = 0; flags < 16; ++flags) {
            const unsigned kinds =
                (flags & invokeKind::propertyPutRef) ? (flags | invokeKind::propertyPut) : flags;
            int16_t found = -1;
            for (int k = 0; k < 3 && found < 0; ++k)
                if (kinds & (1u << k)) found = byKind[id][k];
            index.slot[DispatchIndex::key(id, flags)] = found;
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
    // property get, then property put; a put-by-reference bit counts for nothing here); null
    // when none.
    const MemberBinding* find(int32_t dispId, uint16_t flags) const noexcept {
        if (index && static_cast<uint32_t>(dispId) <= static_cast<uint32_t>(maxIndexedDispId)) {
            const int16_t at = index->slot[DispatchIndex::key(dispId, flags & 7u)];
            return at >= 0 ? &bindings[at] : nullptr;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const MemberBinding& b = bindings[i];
            if (b.dispId == dispId && (flags & static_cast<uint16_t>(b.kind))) return &b;
        }
        return nullptr;
    }
};

// An index without bindings, for a table that has none of its own: every call takes the
// checked path (which searches the table).
inline constexpr DispatchIndex noBindings = [] {
    DispatchIndex index{};
    for (int16_t& s : index.slot) s = -1;
    return index;
}();

// Coerces one argument to a parameter type as automation hosts expect: integers of any width
// and booleans to int32 (in range, else dispOverflow), integral floating values to int32,
// numbers and booleans to dates, strings as they are (empty counts as a null string), variant
// parameters untouched; by-reference arguments are read through their reference. *use points
// at the value to pass (in or scratch). dispTypeMismatch when no coercion applies.
QxStatus coerceArgument(const Variant& in, ValueType type, Variant& scratch, const Variant** use);

// The invoke shared by every object, with every check in order: the argument array, the
// flags, the binding, the count of arguments; then the member through its binding (see
// MemberInvoker). The host's result is written only when the call succeeds (a refused or
// failed call, one that ran out of memory included, leaves it as it was); a member without a
// result leaves it empty.
QxStatus invokeChecked(void* impl, const BindingTable& table, int32_t dispId, uint16_t flags,
                       const Variant* args, uint32_t argCount, Variant* result, uint32_t* argErr);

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

    // The common call (an identifier and flags in the index, reaching a member, with as many
    // arguments as it takes) goes from the index straight to the member's invoker; any other
    // takes the checked path, which answers what is wrong with it. Both end in the same
    // invoker, so a call behaves the same either way.
    QxStatus invoke(int32_t dispId, uint16_t flags, const Variant* args, uint32_t argCount,
                    Variant* result, uint32_t* argErr) override {
        // The index has no binding for flags 0 and none outside 1 .. 15 (no kind bits beyond).
        const int32_t at =
            static_cast<uint32_t>(dispId) <= static_cast<uint32_t>(maxIndexedDispId) && flags < 16
                ? m_index->slot[DispatchIndex::key(dispId, flags)]
                : -1;
        if (at >= 0) [[likely]] {
            const MemberBinding& b = m_table.bindings[at];
            if (b.paramCount == argCount) [[likely]]
                return b.invoke(&m_impl, b, flags, args, argCount, result, argErr);
        }
        return invokeSlow(dispId, flags, args, argCount, result, argErr);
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
        : m_class(cls), m_table(table), m_index(table.index ? table.index : &noBindings) {}

    // Out of line with the arguments of invoke, so that invoke reaches it with a jump and
    // keeps no frame of its own.
    [[gnu::noinline]] QxStatus invokeSlow(int32_t dispId, uint16_t flags, const Variant* args,
                                          uint32_t argCount, Variant* result, uint32_t* argErr) {
        return invokeChecked(&m_impl, m_table, dispId, flags, args, argCount, result, argErr);
    }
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
    const DispatchIndex* m_index;  // the table's index, or one that sends every call the checked way
    uint32_t m_safetyEnabled = 0;
    SiteHolder m_site;  // for classes that do not consult their host themselves
    Impl m_impl;
};

}  // namespace quidlex
