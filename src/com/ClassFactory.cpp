/*
 * Hands out class objects from a static array and creates instances through them. Since they are
 * static, their reference count frees nothing; it decides whether a release may undo a library
 * lock. addRef and release move ComServer's lock count in step with it, and createInstance checks
 * its arguments before asking for an object.
 */
#include "com/ClassFactory.h"

#include "com/ClassBindings.h"
#include "com/ComServer.h"
#include "com/MemberTables.h"

namespace quidlex {

namespace {

ClassFactory g_factories[4] = {ClassFactory(classQxString), ClassFactory(classStrFun),
                               ClassFactory(classQxDateTime), ClassFactory(classDtObj)};

}  // namespace

ClassFactory* ClassFactory::of(const ClassInfo& cls) noexcept {
    // Compares addresses, not contents, so a copy of a ClassInfo finds nothing.
    for (ClassFactory& f : g_factories)
        if (&f.m_class == &cls) return &f;
    return nullptr;
}

uint32_t ClassFactory::addRef() noexcept {
    ComServer::lock();
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t ClassFactory::release() noexcept {
    uint32_t cur = m_refs.load(std::memory_order_relaxed);
    // An unbalanced release is ignored rather than wrapping the count.
    while (cur != 0 && !m_refs.compare_exchange_weak(cur, cur - 1, std::memory_order_acq_rel)) {
    }
    // Must come before unlock: an extra release at count 0 would otherwise remove a lock held
    // through another class object.
    if (cur == 0) return 0;
    ComServer::unlock();
    return cur - 1;
}

QxStatus ClassFactory::createInstance(const void* outer, const Guid* iid,
                                      DispatchInterface** out) {
    if (!out) return status::pointer;
    *out = nullptr;
    if (outer) return status::noAggregation;
    if (iid && !(*iid == iidUnknown || *iid == iidDispatch || *iid == m_class.iface->iid))
        return status::noInterface;
    DispatchInterface* obj = createObject(m_class);
    if (!obj) return status::outOfMemory;
    *out = obj;
    return status::ok;
}

QxStatus ClassFactory::lockServer(bool lock) noexcept {
    if (lock) ComServer::lock();
    else ComServer::unlock();
    return status::ok;
}

}  // namespace quidlex
