#include "AllocationCounter.h"

#include "AllocatorCalls.h"

namespace lv2test {

#if defined(__SANITIZE_ADDRESS__)
bool AllocationsCounted() { return false; }
#else
bool AllocationsCounted() { return true; }
#endif

AllocationCount::AllocationCount() {
    qvvalidate::CountAllocatorCalls();
    before_ = qvvalidate::CountedAllocatorCalls().allocations;
}

uint64_t AllocationCount::Calls() const {
    return qvvalidate::CountedAllocatorCalls().allocations - before_;
}

}  // namespace lv2test
