// Counts calls of malloc, calloc, realloc and the like (and so of operator new) while armed,
// on every thread or on the arming thread alone. The counter replaces the C library's allocator entry points in this test
// program; under AddressSanitizer, which owns them, it counts nothing and says so.
#pragma once

#include <cstdint>

namespace lv2test {

// False in a sanitizer build, where the counter cannot see allocations.
bool AllocationsCounted();

class AllocationCount {
public:
    // A plug-in's own threads may allocate while run() does not: kArmingThread counts run()'s.
    enum class Threads { kEvery, kArmingThread };
    explicit AllocationCount(Threads threads = Threads::kEvery);  // arms the counter from zero
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    uint64_t Calls() const;
};

}  // namespace lv2test
