// The floating-point mode the network runs in, whatever mode the host keeps: the IEEE default
// (round to nearest, subnormals produced and read as they are, every exception masked). A host
// that flushes to zero, takes subnormals as zero or rounds another way would otherwise get
// other samples, and one that unmasks an exception a trap.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#elif !defined(__aarch64__)
#include <cfenv>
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
#elif defined(__aarch64__)
    // The flags live apart, in FPSR, which this leaves alone.
    DefaultFloatingPointMode() : saved_(ReadFpcr()) {
        if ((saved_ & kModeBits) != 0) WriteFpcr(saved_ & ~kModeBits);
        else saved_ = kUnchanged;
    }
    ~DefaultFloatingPointMode() {
        if (saved_ != kUnchanged) WriteFpcr(saved_);
    }
#else
    DefaultFloatingPointMode() {
        std::fegetenv(&saved_);
        std::fesetenv(FE_DFL_ENV);
    }
    ~DefaultFloatingPointMode() { std::fesetenv(&saved_); }
#endif
    DefaultFloatingPointMode(const DefaultFloatingPointMode&) = delete;
    DefaultFloatingPointMode& operator=(const DefaultFloatingPointMode&) = delete;

private:
#if defined(__x86_64__)
    static constexpr uint32_t kDefault = 0x1F80;  // the six masks set, nothing else
    static constexpr uint32_t kFlags = 0x3F;
    static constexpr uint32_t kUnchanged = 0xFFFFFFFF;  // no mode has every bit set
    uint32_t saved_;
#elif defined(__aarch64__)
    // FIZ, AH and NEP (newer processors), the trap enables (IOE, DZE, OFE, UFE, IXE, IDE), FZ16,
    // the rounding mode, FZ, DN and AHP; zero in all of them is the default.
    static constexpr uint64_t kModeBits = 0x7u | 0x1F00u | 0x8000u | (1u << 19) | (3u << 22) |
                                          (1u << 24) | (1u << 25) | (1u << 26);
    static constexpr uint64_t kUnchanged = ~uint64_t{0};  // the upper bits are reserved as zero
    static uint64_t ReadFpcr() {
        uint64_t value;
        asm volatile("mrs %0, fpcr" : "=r"(value));
        return value;
    }
    static void WriteFpcr(uint64_t value) { asm volatile("msr fpcr, %0" : : "r"(value)); }
    uint64_t saved_;
#else
    std::fenv_t saved_;
#endif
};
