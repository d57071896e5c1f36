#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

namespace lv2test {

namespace {

std::atomic<bool> armed{false};
std::atomic<bool> armingThreadOnly{false};
std::atomic<uint64_t> calls{0};
thread_local bool onArmingThread = false;

}  // namespace

#if defined(__SANITIZE_ADDRESS__)

bool AllocationsCounted() { return false; }

#else

bool AllocationsCounted() { return true; }

namespace {

void Count() {
    if (armed.load(std::memory_order_relaxed) &&
        (onArmingThread || !armingThreadOnly.load(std::memory_order_relaxed))) {
        calls.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

}  // namespace lv2test

// glibc's own entry points, which the replacements below hand every call to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) {
    lv2test::Count();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    lv2test::Count();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    lv2test::Count();
    return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) {
    lv2test::Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    lv2test::Count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
    lv2test::Count();
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return 12;  // ENOMEM
    *result = block;
    return 0;
}

void free(void* block) { __libc_free(block); }
}

namespace lv2test {

#endif

AllocationCount::AllocationCount(Threads threads) {
    calls = 0;
    onArmingThread = true;
    armingThreadOnly = threads == Threads::kArmingThread;
    armed = true;
}

AllocationCount::~AllocationCount() {
    armed = false;
    onArmingThread = false;
}

uint64_t AllocationCount::Calls() const { return calls.load(); }

}  // namespace lv2test
