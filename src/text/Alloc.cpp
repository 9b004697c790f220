#include "text/Alloc.h"

#include <atomic>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quidlex {

namespace detail {
constinit thread_local uint64_t allocFailures = 0;
}

namespace {
std::atomic<AllocFailHook> g_failHook{nullptr};

// Blocks from this size on ask the kernel for huge pages where it gives them on request (the
// whole 2 MiB pages within the block). The heap maps such blocks on their own and unmaps them
// when they are freed, so that each one's pages are faulted in anew: a fresh 64 MiB output,
// mapped a small page at a time, took three times the conversion that filled it. Only a hint:
// where it is refused, nothing changes.
constexpr uint32_t kHugePagesFrom = 32u << 20;

void adviseHugePages(uint8_t* block, uint32_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + n) & ~(kHuge - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)n;
#endif
}
}  // namespace

uint8_t* tryAllocBytes(uint32_t n) {
    if (n == 0) return nullptr;
    AllocFailHook hook = g_failHook.load(std::memory_order_relaxed);
    if (hook != nullptr && hook(n)) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(n));
    if (block != nullptr && n >= kHugePagesFrom) adviseHugePages(block, n);
    return block;
}

uint8_t* allocBytes(uint32_t n) {
    uint8_t* block = tryAllocBytes(n);
    if (block == nullptr && n != 0) [[unlikely]] ++detail::allocFailures;
    return block;
}

void freeBytes(void* block) { std::free(block); }

void setAllocFailHook(AllocFailHook hook) { g_failHook.store(hook, std::memory_order_relaxed); }

}  // namespace quidlex
