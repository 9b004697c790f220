#include "com/HandleTable.h"

#include <new>
#include <type_traits>

#include "com/DispatchInterface.h"

namespace quidlex {

// Nothing to do at exit: the table stays usable to the end (slots and the map are left to
// the process).
static_assert(std::is_trivially_destructible_v<HandleTable>);
constinit HandleTable HandleTable::s_instance;

uint32_t HandleTable::nextGeneration(uint32_t generation) noexcept {
    const uint64_t mask = (uint64_t{1} << kGenerationBits) - 1;
    const uint32_t next = static_cast<uint32_t>((generation + uint64_t{1}) & mask);
    return next ? next : 1;  // 0 is never a generation, so that no handle is 0
}

uint32_t HandleTable::newSlot(DispatchInterface* d) noexcept {
    const bool reused = m_freeHead != kNoSlot;
    const uint32_t index = reused ? m_freeHead : m_used;
    if (!reused) {
        if (m_used >= kMaxChunks * kChunkSize) return kNoSlot;
        const uint32_t chunk = index >> kChunkBits;
        if (!m_chunks[chunk].load(std::memory_order_relaxed)) {
            Slot* slots = new (std::nothrow) Slot[kChunkSize];
            if (!slots) return kNoSlot;
            m_chunks[chunk].store(slots, std::memory_order_release);
        }
    }
    try {
        if (!m_slotOf) m_slotOf = new std::unordered_map<DispatchInterface*, uint32_t>();
        (*m_slotOf)[d] = index;
    } catch (...) {
        return kNoSlot;
    }
    Slot* s = slotAt(index);
    if (reused) {
        m_freeHead = s->nextFree;
    } else {
        ++m_used;
    }
    // A new slot starts at generation 1; a freed one already holds its next generation.
    uint32_t generation = static_cast<uint32_t>(s->word.load(std::memory_order_relaxed) >> 32);
    if (generation == 0) generation = 1;
    s->obj.store(d, std::memory_order_relaxed);
    s->hostRefs.store(1, std::memory_order_relaxed);
    s->word.store(uint64_t{generation} << 32 | kLive, std::memory_order_release);
    return index;
}

HandleTable::Handle HandleTable::handOut(DispatchInterface* d) noexcept {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_slotOf) {
        auto it = m_slotOf->find(d);
        if (it != m_slotOf->end()) {
            Slot* s = slotAt(it->second);
            // The handle stays while it has a host reference; one that is just being
            // released to zero (no host reference left) gets a successor.
            uint32_t n = s->hostRefs.load(std::memory_order_relaxed);
            while (n > 0) {
                if (s->hostRefs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel))
                    return encode(it->second, static_cast<uint32_t>(
                                                  s->word.load(std::memory_order_relaxed) >> 32));
            }
        }
    }
    const uint32_t index = newSlot(d);
    if (index == kNoSlot) return 0;
    return encode(index, static_cast<uint32_t>(slotAt(index)->word.load(std::memory_order_relaxed) >> 32));
}

void HandleTable::freeSlot(Slot* s, uint32_t index) noexcept {
    DispatchInterface* d = s->obj.exchange(nullptr, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t generation = static_cast<uint32_t>(s->word.load(std::memory_order_relaxed) >> 32);
        s->word.store(uint64_t{nextGeneration(generation)} << 32, std::memory_order_release);
        s->nextFree = m_freeHead;
        m_freeHead = index;
    }
    d->release();
}

QxStatus HandleTable::addRef(Handle h) noexcept {
    Pin p(*this, h);
    if (!p.get()) return status::invalidArg;
    Slot* s = p.m_slot;
    // The object's reference first: a host reference always has one behind it, also while
    // another thread releases the others.
    p.get()->addRef();
    uint32_t n = s->hostRefs.load(std::memory_order_relaxed);
    while (n > 0) {
        if (s->hostRefs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel))
            return status::ok;
    }
    p.get()->release();  // released to zero meanwhile: the slot still holds the object
    return status::invalidArg;
}

QxStatus HandleTable::release(Handle h) noexcept {
    Pin p(*this, h);
    if (!p.get()) return status::invalidArg;
    Slot* s = p.m_slot;
    uint32_t n = s->hostRefs.load(std::memory_order_relaxed);
    do {
        if (n == 0) return status::invalidArg;
    } while (!s->hostRefs.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel));
    if (n > 1) {
        p.get()->release();  // the other host references hold the object
        return status::ok;
    }
    // The last host reference: the handle takes no new call; the slot's object reference
    // goes when the last call under way leaves (this call's pin at the latest).
    std::lock_guard<std::mutex> g(m_lock);
    s->word.fetch_and(~kLive, std::memory_order_acq_rel);
    auto it = m_slotOf->find(p.get());
    if (it != m_slotOf->end() && it->second == p.m_index) m_slotOf->erase(it);
    return status::ok;
}

}  // namespace quidlex
