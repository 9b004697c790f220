// Makes the n-th allocation from now fail (n < 1: none) for the length of a scope, and counts
// the allocations asked for meanwhile, so that a test can walk every failure point of an
// operation: run it with failAt = 1, 2, ... until calls() stays below failAt.
#pragma once

#include "text/Alloc.h"

namespace quidlex::testing_support {

class FailNthAllocation {
public:
    explicit FailNthAllocation(int failAt) {
        s_calls = 0;
        s_failAt = failAt;
        setAllocFailHook(&hook);
    }
    ~FailNthAllocation() { setAllocFailHook(nullptr); }
    FailNthAllocation(const FailNthAllocation&) = delete;
    FailNthAllocation& operator=(const FailNthAllocation&) = delete;

    // Allocations asked for since construction (or during the last scope, after it ended).
    static int calls() { return s_calls; }

private:
    static bool hook(uint32_t) { return ++s_calls == s_failAt; }
    static inline int s_calls = 0;
    static inline int s_failAt = -1;
};

}  // namespace quidlex::testing_support
