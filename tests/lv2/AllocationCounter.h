// Counts calls of malloc, calloc, realloc and the like (and so of operator new) while armed,
// on every thread or on the arming thread alone, through the validator's allocator counter linked into this test program.
// Under AddressSanitizer the tests that need it do not rely on it and say so.
#pragma once

#include <cstdint>

namespace lv2test {

// False in a sanitizer build, where the real-time checks are left to the plain build.
bool AllocationsCounted();

class AllocationCount {
public:
    // A plug-in's own threads may allocate while run() does not: kArmingThread counts run()'s.
    enum class Threads { kEvery, kArmingThread };
    explicit AllocationCount(Threads threads = Threads::kEvery);  // counts from zero
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    uint64_t Calls() const;

private:
    uint64_t Now() const;

    Threads threads_;
    uint64_t before_;
};

}  // namespace lv2test
