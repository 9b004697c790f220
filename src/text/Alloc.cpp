#include "text/Alloc.h"

#include <atomic>

namespace quidlex {

namespace detail {
constinit thread_local uint64_t allocFailures = 0;
}

namespace {
std::atomic<AllocFailHook> g_failHook{nullptr};
}

uint8_t* tryAllocBytes(uint32_t n) {
    if (n == 0) return nullptr;
    AllocFailHook hook = g_failHook.load(std::memory_order_relaxed);
    return (hook != nullptr && hook(n)) ? nullptr : static_cast<uint8_t*>(std::malloc(n));
}

uint8_t* allocBytes(uint32_t n) {
    uint8_t* block = tryAllocBytes(n);
    if (block == nullptr && n != 0) [[unlikely]] ++detail::allocFailures;
    return block;
}

void freeBytes(void* block) { std::free(block); }

void setAllocFailHook(AllocFailHook hook) { g_failHook.store(hook, std::memory_order_relaxed); }

}  // namespace quidlex
