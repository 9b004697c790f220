// HandleTable: the handles the C interface gives hosts for its objects, and the check of a
// handle on every call. A handle names a slot of the table and the generation of the slot, so
// that a handle released to zero (its slot freed, or given to another object since) is
// refused instead of reaching freed memory, and a made-up value is refused as well.
//
// A call pins its slot for its duration with one atomic operation and unpins it with another;
// no lock is taken on the way. Each host reference of a handle holds one reference of the
// object. When the last host reference goes, the slot stops taking new calls and the object's
// last reference of the host goes once the calls under way have left (the last one out
// gives it back), so that a call in flight never sees its object destroyed. Handing out and
// freeing slots take a lock.
//
// Limits: about 64 million live handles at once on a 64-bit system (a million on a 32-bit
// one), after which handOut fails as if memory ran out; a slot's generation comes back after
// 2^32 reuses (4096 on a 32-bit system), after which a stale handle of it could name its
// object of the day.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "com/ComStatus.h"

namespace quidlex {

class DispatchInterface;

class HandleTable {
    struct Slot;

public:
    using Handle = uintptr_t;

    // The table of the process (constant-initialised and never destroyed, so that hosts may
    // use it from their own static constructors and destructors).
    static HandleTable& instance() noexcept { return s_instance; }

    // Registers one host reference of d, which already carries the object reference for it:
    // the handle of d when d has a live one, else a new handle. 0 when memory runs out (or the
    // table is full); d is then left as it was.
    Handle handOut(DispatchInterface* d) noexcept;
    // One more host reference of a live handle (and of its object); invalidArg otherwise.
    QxStatus addRef(Handle h) noexcept;
    // One host reference fewer (and of its object); invalidArg for a handle that is not live.
    QxStatus release(Handle h) noexcept;

    // A live handle's object held for the duration of a call; get() is null when the handle
    // is not live.
    class Pin {
    public:
        Pin(HandleTable& table, Handle h) noexcept : m_table(table) {
            m_slot = table.pin(h, m_index);
            if (m_slot) m_obj = m_slot->obj.load(std::memory_order_relaxed);
        }
        ~Pin() {
            if (m_slot) m_table.unpin(m_slot, m_index);
        }
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        DispatchInterface* get() const noexcept { return m_obj; }

    private:
        friend class HandleTable;
        HandleTable& m_table;
        Slot* m_slot = nullptr;
        uint32_t m_index = 0;
        DispatchInterface* m_obj = nullptr;
    };

private:
    // One cache line each, so that threads calling on different objects do not take the
    // line of each other's slot away on every call.
    struct alignas(64) Slot {
        // Generation (high 32 bits), live bit, count of calls under way (low 31 bits).
        std::atomic<uint64_t> word{0};
        std::atomic<DispatchInterface*> obj{nullptr};
        std::atomic<uint32_t> hostRefs{0};
        uint32_t nextFree = 0;  // the free list, under m_lock
    };

    static constexpr bool kWide = sizeof(Handle) >= 8;
    static constexpr unsigned kIndexBits = kWide ? 32 : 20;
    static constexpr unsigned kGenerationBits = kWide ? 32 : 12;
    static constexpr unsigned kChunkBits = 10;
    static constexpr uint32_t kChunkSize = 1u << kChunkBits;
    static constexpr uint32_t kMaxChunks = kWide ? 1u << 16 : 1u << (kIndexBits - kChunkBits);
    static constexpr uint64_t kLive = 1ull << 31;
    static constexpr uint64_t kPinMask = kLive - 1;
    static constexpr uint32_t kNoSlot = UINT32_MAX;

    constexpr HandleTable() = default;

    Slot* slotAt(uint32_t index) const noexcept {
        const uint32_t chunk = index >> kChunkBits;
        if (chunk >= kMaxChunks) return nullptr;
        Slot* slots = m_chunks[chunk].load(std::memory_order_acquire);
        return slots ? &slots[index & (kChunkSize - 1)] : nullptr;
    }
    static Handle encode(uint32_t index, uint32_t generation) noexcept {
        return static_cast<Handle>(generation) << kIndexBits | index;
    }
    static uint32_t nextGeneration(uint32_t generation) noexcept;
    // A new slot holding d with one host reference, or kNoSlot. Called with m_lock held.
    uint32_t newSlot(DispatchInterface* d) noexcept;
    // The handle's slot, pinned (its index into index); null when the handle is not live.
    Slot* pin(Handle h, uint32_t& index) noexcept {
        index = static_cast<uint32_t>(h & ((uint64_t{1} << kIndexBits) - 1));
        const uint64_t generation = static_cast<uint64_t>(h) >> kIndexBits;
        Slot* s = slotAt(index);
        if (!s || generation == 0) return nullptr;
        uint64_t w = s->word.load(std::memory_order_acquire);
        do {
            if ((w >> 32) != generation || !(w & kLive)) return nullptr;
        } while (!s->word.compare_exchange_weak(w, w + 1, std::memory_order_acquire,
                                                std::memory_order_acquire));
        return s;
    }
    void unpin(Slot* s, uint32_t index) noexcept {
        const uint64_t w = s->word.fetch_sub(1, std::memory_order_acq_rel);
        if (!(w & kLive) && (w & kPinMask) == 1) [[unlikely]] freeSlot(s, index);
    }
    // Frees the slot of a handle released to zero once the last call left it, and gives its
    // object's last host reference back.
    void freeSlot(Slot* s, uint32_t index) noexcept;

    std::atomic<Slot*> m_chunks[kMaxChunks] = {};
    std::mutex m_lock;
    uint32_t m_used = 0;             // slots ever made (the next new index), under m_lock
    uint32_t m_freeHead = kNoSlot;   // under m_lock
    std::unordered_map<DispatchInterface*, uint32_t>* m_slotOf = nullptr;  // live slots, under m_lock

    static HandleTable s_instance;
};

}  // namespace quidlex
