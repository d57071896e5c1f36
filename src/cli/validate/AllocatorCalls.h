// Calls of the C allocator in this process, counted while a test asks for it. The program's own
// malloc, calloc, realloc and free stand in front of the C library's (and operator new reaches
// them through malloc); under AddressSanitizer, whose allocator replaces them, its hooks count
// instead. Counting costs the program one relaxed load a call when it is off.
#pragma once

#include <cstdint>

namespace qvvalidate {

struct AllocatorCalls {
    uint64_t allocations = 0;  // malloc, calloc, realloc, aligned and new
    uint64_t frees = 0;
    uint64_t Total() const { return allocations + frees; }
};

// From now on every call in this process is counted (the validator's child turns it on).
void CountAllocatorCalls();
// The calls counted so far, on every thread.
AllocatorCalls CountedAllocatorCalls();
// The allocations counted so far on the calling thread alone.
uint64_t CountedAllocationsOnThisThread();

}  // namespace qvvalidate
