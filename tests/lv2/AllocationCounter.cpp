/*
 * A count is the difference between two readings of the validator's counter, one kept at
 * construction and one taken at each query.
 */
#include "AllocationCounter.h"

#include "AllocatorCalls.h"

namespace lv2test {

#if defined(__SANITIZE_ADDRESS__)
bool AllocationsCounted() { return false; }
#else
bool AllocationsCounted() { return true; }
#endif

AllocationCount::AllocationCount(Threads threads) : threads_(threads) {
    // Asked for before the first reading, so that before_ is the baseline.
    qvvalidate::CountAllocatorCalls();
    before_ = Now();
}

uint64_t AllocationCount::Now() const {
    return threads_ == Threads::kArmingThread ? qvvalidate::CountedAllocationsOnThisThread()
                                              : qvvalidate::CountedAllocatorCalls().allocations;
}

uint64_t AllocationCount::Calls() const { return Now() - before_; }

}  // namespace lv2test
