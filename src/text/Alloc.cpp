#include "text/Alloc.h"

#include <atomic>

namespace quidlex {

namespace {
std::atomic<AllocFailHook> g_failHook{nullptr};
}

uint8_t* allocBytes(uint32_t n) {
    if (n == 0) return nullptr;
    AllocFailHook hook = g_failHook.load(std::memory_order_relaxed);
    if (hook != nullptr && hook(n)) return nullptr;
    return static_cast<uint8_t*>(std::malloc(n));
}

void freeBytes(void* block) { std::free(block); }

void setAllocFailHook(AllocFailHook hook) { g_failHook.store(hook, std::memory_order_relaxed); }

}  // namespace quidlex
