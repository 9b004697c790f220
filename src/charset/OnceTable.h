// A process-wide table in static storage, filled on first use. The fill function returns false
// when it cannot fill the table (memory ran out, say); the table then stays unpublished and a
// later call tries again. Any thread may be first; readers after publication take no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace quidlex {

template <typename T, size_t N>
class OnceTable {
public:
    template <typename Fill>
    const T* get(Fill fill) {
        if (m_ready.load(std::memory_order_acquire)) return m_data;
        std::lock_guard<std::mutex> lock(m_guard);
        if (!m_ready.load(std::memory_order_relaxed)) {
            if (!fill(m_data)) return nullptr;
            m_ready.store(true, std::memory_order_release);
        }
        return m_data;
    }

private:
    T m_data[N] = {};
    std::atomic<bool> m_ready{false};
    std::mutex m_guard;
};

}  // namespace quidlex
