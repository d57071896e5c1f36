/*
 * Counts allocator calls by standing in their path. Without AddressSanitizer, the definitions of
 * malloc and its relatives at the end bump a counter and forward to the C library's __libc_
 * entries; with it, two hooks given to the sanitizer's runtime do the bumping. Both routes meet in
 * CountAllocation and CountFree, which leave the counters alone until CountAllocatorCalls raises a
 * flag that nothing here lowers. The counters only grow, so a stretch of code is measured by
 * reading them before and after and subtracting.
 */
#include "AllocatorCalls.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <atomic>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a preprocessor without __has_feature could not parse it inside the
// same #if as defined(). Should both checks hold, the two identical definitions of the macro are
// allowed.
#define QV_ALLOCATOR_IS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QV_ALLOCATOR_IS_ASAN 1
#endif

namespace qvvalidate {

namespace {

// Constant-initialized, so the wrappers can read it even in calls made before any constructor has
// run.
std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> frees{0};
// Initial-exec: reached from inside malloc, where a lazily allocated TLS block would recurse.
__attribute__((tls_model("initial-exec"))) thread_local uint64_t threadAllocations = 0;

// Relaxed order is enough: the counters publish no other data. The per-thread count needs no
// atomic, as a thread touches only its own copy.
inline void CountAllocation() {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        ++threadAllocations;
    }
}

// Freeing null does nothing, so it is left out of the count.
inline void CountFree(const void* block) {
    if (block != nullptr && counting.load(std::memory_order_relaxed)) frees.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#ifdef QV_ALLOCATOR_IS_ASAN

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {
void OnMalloc(const volatile void*, size_t) { CountAllocation(); }
void OnFree(const volatile void* block) { CountFree(const_cast<const void*>(block)); }
}  // namespace

void CountAllocatorCalls() {
    // The static installs the hooks once however often this is called; a second pair would count
    // the same call twice.
    static const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    (void)installed;
    counting.store(true);
}

#else

void CountAllocatorCalls() { counting.store(true); }

#endif

AllocatorCalls CountedAllocatorCalls() {
    // Two separate loads: a call on another thread may fall between them and show in one number
    // but not the other.
    return {allocations.load(std::memory_order_relaxed), frees.load(std::memory_order_relaxed)};
}

uint64_t CountedAllocationsOnThisThread() { return threadAllocations; }

}  // namespace qvvalidate

#ifndef QV_ALLOCATOR_IS_ASAN

// The C library's own allocator, which these forward to, so every block stays glibc's whichever
// entry made it.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

// Counted before the outcome is known, so a request that fails counts too.
void* malloc(size_t size) noexcept {
    qvvalidate::CountAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    qvvalidate::CountAllocation();
    return __libc_calloc(count, size);
}

// One allocation and no free in the books, whether the block moves or stays.
void* realloc(void* block, size_t size) noexcept {
    qvvalidate::CountAllocation();
    return __libc_realloc(block, size);
}

void free(void* block) noexcept {
    qvvalidate::CountFree(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) noexcept {
    qvvalidate::CountAllocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    qvvalidate::CountAllocation();
    return __libc_memalign(alignment, size);
}

// With 8-byte pointers, 4 fails the first test (4 % 8 is 4) and 24 the second (24 & 23 is 16).
// Such a refusal comes before the count. Errors are returned as the result, and *block is written
// only on success.
int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    qvvalidate::CountAllocation();
    void* made = __libc_memalign(alignment, size);
    if (made == nullptr) return ENOMEM;
    *block = made;
    return 0;
}
}

#endif
