#include "text/Alloc.h"

#include <atomic>

namespace quidlex {

namespace {
std::atomic<AllocFailHook> g_failHook{nullptr};
thread_local uint64_t t_failures = 0;
}

uint8_t* allocBytes(uint32_t n) {
    if (n == 0) return nullptr;
    AllocFailHook hook = g_failHook.load(std::memory_order_relaxed);
    uint8_t* block = (hook != nullptr && hook(n)) ? nullptr : static_cast<uint8_t*>(std::malloc(n));
    if (block == nullptr) [[unlikely]] ++t_failures;
    return block;
}

uint64_t allocFailureCount() { return t_failures; }

void freeBytes(void* block) { std::free(block); }

void setAllocFailHook(AllocFailHook hook) { g_failHook.store(hook, std::memory_order_relaxed); }

}  // namespace quidlex
