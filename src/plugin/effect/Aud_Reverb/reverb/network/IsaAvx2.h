// The lane operations of the AVX2 path, the same set as the baseline's (IsaBaseline.h).
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "FrameLanes.h"
#include "SlotValue.h"

#if defined(__x86_64__)
// With AVX's rounding instructions in one step instead of two conversions; in place, as clang
// passes no 256-bit value between code built for different instruction sets.
[[gnu::target("avx2")]] inline void TruncateAvx(DoubleLanes& w) {
    w = _mm256_round_pd(w, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
#endif

// The clamp to [-1, 1] (max with -1.0 first, then min), the scale and RoundHalfUp on a group,
// each lane exactly as the one-value form, through the path's Truncate: toward zero, as a
// conversion to int32 does, and exact for |w| far inside int32. The rounding instructions keep
// the sign of a zero, which no comparison and no conversion to int tells from the other zero.
template <typename Ops, typename Doubles>
[[gnu::always_inline]] inline typename Group<kLaneCount<Doubles>>::Ints ClampAndRoundByTruncation(
    Doubles v, double scale) {
    const Doubles atLeast = Splat<Doubles>(-1.0) < v ? v : Splat<Doubles>(-1.0);
    const Doubles clamped = atLeast < Splat<Doubles>(1.0) ? atLeast : Splat<Doubles>(1.0);
    const Doubles w = clamped * scale;
    const Doubles shifted = w + 0.5;
    const Doubles up = Ops::Truncate(shifted);
    const Doubles notPositive = up == shifted ? Ops::Truncate(w) : Ops::Truncate(w - 0.5);
    return __builtin_convertvector(w > 0.0 ? up : notPositive,
                                   typename Group<kLaneCount<Doubles>>::Ints);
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

#if defined(__x86_64__)
    [[gnu::always_inline]] static DoubleLanes Truncate(DoubleLanes w) {
        TruncateAvx(w);
        return w;
    }
#endif

    template <typename Doubles>
    [[gnu::always_inline]] static auto ClampAndRound(Doubles v, double scale) {
        return ClampAndRoundByTruncation<IsaOps>(v, scale);
    }
};
