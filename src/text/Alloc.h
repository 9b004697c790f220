// The one allocation helper of the library's buffers, with a test hook that makes
// allocations fail on demand so that every growth path's failure branch can be exercised.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace quidlex {

// A block of n bytes from the ordinary heap, or null for n = 0 or when memory runs out.
// Blocks are freed with freeBytes (std::free).
uint8_t* allocBytes(uint32_t n);
// The same for an allocation whose failure the caller recovers from on its own (it asks for a
// smaller block next): the hook can fail it, but a failure is not counted by
// allocFailureCount, since nothing is lost by it.
uint8_t* tryAllocBytes(uint32_t n);
void freeBytes(void* block);

// Number of allocations that have failed on the calling thread so far. An operation that
// lets a callee allocate (a conversion, say) compares it before and after to tell an output
// cut short by a lack of memory from a complete one. Inline: every member call through the
// dispatch layer reads it twice.
namespace detail {
extern constinit thread_local uint64_t allocFailures;
}
inline uint64_t allocFailureCount() { return detail::allocFailures; }

// Test hook: while set, each allocation asks the hook first and fails when it returns true.
// The hook receives the requested size. Not for production use; null by default.
using AllocFailHook = bool (*)(uint32_t size);
void setAllocFailHook(AllocFailHook hook);

// Sums that must stay within 32 bits: false when a + b would pass UINT32_MAX.
inline bool addFits32(uint32_t a, uint64_t b, uint32_t& out) {
    uint64_t sum = static_cast<uint64_t>(a) + b;
    if (sum > UINT32_MAX) return false;
    out = static_cast<uint32_t>(sum);
    return true;
}

}  // namespace quidlex
