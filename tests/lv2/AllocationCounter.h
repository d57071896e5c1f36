// Counts calls of malloc, calloc, realloc and the like (and so of operator new) while armed,
// on every thread. The counter replaces the C library's allocator entry points in this test
// program; under AddressSanitizer, which owns them, it counts nothing and says so.
#pragma once

#include <cstdint>

namespace lv2test {

// False in a sanitizer build, where the counter cannot see allocations.
bool AllocationsCounted();

class AllocationCount {
public:
    AllocationCount();  // arms the counter from zero
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    uint64_t Calls() const;
};

}  // namespace lv2test
