// The floating-point mode the network runs in, whatever mode the host keeps: the IEEE default
// (round to nearest, subnormals produced and read as they are, every exception masked). A host
// that flushes to zero, takes subnormals as zero or rounds another way would otherwise get
// other samples, and one that unmasks an exception a trap.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

class DefaultFloatingPointMode {
public:
#if defined(__x86_64__)
    DefaultFloatingPointMode() : saved_(_mm_getcsr()) {
        if ((saved_ & ~kFlags) != kDefault) _mm_setcsr(kDefault);
        else saved_ = kUnchanged;
    }
    // The host's mode comes back, with the flags it had.
    ~DefaultFloatingPointMode() {
        if (saved_ != kUnchanged) _mm_setcsr(saved_);
    }
#else
    DefaultFloatingPointMode() = default;
#endif
    DefaultFloatingPointMode(const DefaultFloatingPointMode&) = delete;
    DefaultFloatingPointMode& operator=(const DefaultFloatingPointMode&) = delete;

private:
#if defined(__x86_64__)
    static constexpr uint32_t kDefault = 0x1F80;  // the six masks set, nothing else
    static constexpr uint32_t kFlags = 0x3F;
    static constexpr uint32_t kUnchanged = 0xFFFFFFFF;  // no mode has every bit set
    uint32_t saved_;
#endif
};
