// The lane operations of the AVX2 path, the same set as the baseline's (IsaBaseline.h).
#pragma once

#include <cstdint>

#include "FrameLanes.h"
#include "SampleRounding.h"
#include "SlotValue.h"

#if REVERB_KERNEL_X86
#include <immintrin.h>

// With AVX's rounding instructions in one step instead of two conversions; in place, as clang
// passes no 256-bit value between code built for different instruction sets.
[[gnu::target("avx2")]] inline void TruncateAvx(DoubleLanes& w) {
    w = _mm256_round_pd(w, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

template <>
struct IsaOps<Isa::kAvx2> : SharedSlotOps {
    static constexpr int kGroupFrames = kLanes;

    // GCC turns a conversion of four floats or ints into one instruction with AVX when it is
    // written lane by lane.
    template <typename Lanes>
    [[gnu::always_inline]] static DoubleLanes Widen(Lanes v) {
        return DoubleLanes{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
    }

    [[gnu::always_inline]] static DoubleLanes Truncate(DoubleLanes w) {
        TruncateAvx(w);
        return w;
    }

    template <typename Doubles>
    [[gnu::always_inline]] static auto ClampAndRound(Doubles v, double scale) {
        return ClampAndRoundByTruncation<IsaOps>(v, scale);
    }
};
#endif
