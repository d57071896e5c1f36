// The floating-point modes a host may keep (flush to zero, subnormals as zero, another rounding),
// read and set as the processor holds them, for tests that render under each.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#elif !defined(__aarch64__)
#include <cfenv>
#endif

namespace host_fp_mode {

#if defined(__x86_64__)
using Mode = uint32_t;  // MXCSR
inline Mode Read() { return _mm_getcsr(); }
inline void Write(Mode mode) { _mm_setcsr(mode); }
inline constexpr Mode kDefault = 0x1F80;
inline constexpr Mode kFlags = 0x3F;  // raised by any arithmetic
#elif defined(__aarch64__)
using Mode = uint64_t;  // FPCR; the flags are in FPSR
inline Mode Read() {
    Mode value;
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}
inline void Write(Mode mode) { asm volatile("msr fpcr, %0" : : "r"(mode)); }
inline constexpr Mode kDefault = 0;
inline constexpr Mode kFlags = 0;
#else
using Mode = int;  // the rounding mode, all the C++ library can set
inline Mode Read() { return std::fegetround(); }
inline void Write(Mode mode) { std::fesetround(mode); }
inline constexpr Mode kDefault = FE_TONEAREST;
inline constexpr Mode kFlags = 0;
#endif

struct NamedMode {
    const char* name;
    Mode mode;
};

inline constexpr NamedMode kHostModes[] = {
#if defined(__x86_64__)
    {"toward zero", kDefault | 0x6000},
    {"upward, a flag raised", kDefault | 0x4000 | 0x20},
    {"flush to zero, subnormals as zero", kDefault | 0x8040},
#elif defined(__aarch64__)
    {"toward zero", 3u << 22},
    {"upward", 1u << 22},
    {"flush to zero, default NaN", (1u << 24) | (1u << 25)},
#else
#if defined(FE_TOWARDZERO)
    {"toward zero", FE_TOWARDZERO},
#endif
#if defined(FE_UPWARD)
    {"upward", FE_UPWARD},
#endif
    {"to nearest", FE_TONEAREST},
#endif
};

}  // namespace host_fp_mode
