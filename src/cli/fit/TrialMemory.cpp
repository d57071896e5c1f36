#include "TrialMemory.h"

// Any C library header says whether the C library is glibc's.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qvfit {

#if defined(__GLIBC__)
namespace {

// The largest buffer glibc lets its heap serve (larger ones are mapped on their own).
constexpr int kLargestHeapBuffer = 32 << 20;
// Free memory at the heap's top a fit keeps. After it, twice the largest heap buffer: where
// glibc's own adaptation takes the threshold.
constexpr int kFitTrimThreshold = 1 << 30;

}  // namespace
#endif

TrialMemory::TrialMemory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBuffer);
    mallopt(M_TRIM_THRESHOLD, kFitTrimThreshold);
#endif
}

TrialMemory::~TrialMemory() {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 2 * kLargestHeapBuffer);
    malloc_trim(0);
#endif
}

}  // namespace qvfit
