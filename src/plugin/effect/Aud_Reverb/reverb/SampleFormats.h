// How a sample of each format enters the network and how the network's output becomes one again.
#pragma once

#include <algorithm>
#include <cstdint>

#include "FrameLanes.h"
#include "SlotValue.h"

// Nearest integer with halves toward positive infinity, floor(w + 0.5), worked out as: for
// w > 0, trunc(w + 0.5); otherwise trunc(w) when w + 0.5 is whole, else trunc(w - 0.5). The
// clamp keeps |w| far inside int32, so a conversion truncates exactly as trunc does. All three
// candidates are formed and one is selected: the sign of an audio sample is a coin toss, and
// a mispredicted branch would cost more than the two spare conversions.
inline int32_t RoundHalfUp(double w) {
    const double shifted = w + 0.5;
    const auto up = static_cast<int32_t>(shifted);
    const auto toward = static_cast<int32_t>(w);
    const auto down = static_cast<int32_t>(w - 0.5);
    const int32_t notPositive = up == shifted ? toward : down;
    return w > 0.0 ? up : notPositive;
}

#if defined(__x86_64__)
// With AVX's rounding instructions in one step instead of two conversions; in place, as clang
// passes no 256-bit value between code built for different instruction sets.
[[gnu::target("avx2")]] inline void TruncateAvx(DoubleLanes& w) {
    w = _mm256_round_pd(w, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
// (The masked form, with every lane taken: GCC 12 warns of the plain form's undefined source.)
[[gnu::target("avx512f")]] inline void TruncateAvx(DoubleLanes8& w) {
    w = _mm512_mask_roundscale_pd(w, 0xFF, w, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
#endif

// Toward zero, as a conversion to int32 does; exact for |w| far inside int32. The rounding
// instructions keep the sign of a zero, which no comparison and no conversion to int tells
// from the other zero.
template <Isa kIsa, typename Doubles>
[[gnu::always_inline]] inline Doubles Truncate(Doubles w) {
#if defined(__x86_64__)
    if constexpr (kIsa != Isa::kBaseline) {
        TruncateAvx(w);
        return w;
    } else
#endif
    {
        return Widen<kIsa>(__builtin_convertvector(w, typename Group<kLaneCount<Doubles>>::Ints));
    }
}

// RoundHalfUp on a group of values, each lane exactly as the one-value form.
template <Isa kIsa, typename Doubles>
[[gnu::always_inline]] inline typename Group<kLaneCount<Doubles>>::Ints RoundHalfUp(Doubles w) {
    const Doubles shifted = w + 0.5;
    const Doubles up = Truncate<kIsa>(shifted);
    const Doubles notPositive = up == shifted ? Truncate<kIsa>(w) : Truncate<kIsa>(w - 0.5);
    return __builtin_convertvector(w > 0.0 ? up : notPositive,
                                   typename Group<kLaneCount<Doubles>>::Ints);
}

// Input full scale is 2^(bits-1), output full scale one less, so -1.0 never reaches the most
// negative code. A NaN clamps to -1.0.
template <typename Integer, int kBits>
struct IntegerSamples {
    using Sample = Integer;
    static constexpr double kInScale = 1.0 / double(int64_t{1} << (kBits - 1));
    static constexpr double kOutScale = double((int64_t{1} << (kBits - 1)) - 1);

    static double ToNetwork(Sample s) { return s * kInScale; }
    static Sample FromNetwork(double v) {
        const double clamped = std::min(1.0, std::max(-1.0, v));
        return static_cast<Sample>(RoundHalfUp(clamped * kOutScale));
    }
    // A group of values, each as the one-value form (max with -1.0 first, then min), as lanes
    // of int32 that each hold a Sample.
    template <Isa kIsa, typename Doubles>
    [[gnu::always_inline]] static auto FromNetwork(Doubles v) {
        const Doubles atLeast = Splat<Doubles>(-1.0) < v ? v : Splat<Doubles>(-1.0);
        const Doubles clamped = atLeast < Splat<Doubles>(1.0) ? atLeast : Splat<Doubles>(1.0);
        return RoundHalfUp<kIsa>(clamped * kOutScale);
    }
};

using Pcm16Samples = IntegerSamples<int16_t, 16>;
using Pcm8Samples = IntegerSamples<int8_t, 8>;

// A float sample enters as a ring slot holds a value: below the normal range it is a zero of
// its sign, beyond +-kSlotLimit (infinities included) the limit, and NaN a zero. With every slot
// and the input so bounded, the output stays far inside the float range and is never NaN; it
// leaves flushed, so a fading tail ends in zeros, not subnormals.
struct FloatSamples {
    using Sample = float;
    static double ToNetwork(Sample s) { return HoldInSlotRange(s); }
    static Sample FromNetwork(double v) { return FlushBelowNormal(static_cast<float>(v)); }
    template <Isa kIsa, typename Doubles>
    [[gnu::always_inline]] static auto FromNetwork(Doubles v) {
        return FlushBelowNormalLanes<kIsa>(
            __builtin_convertvector(v, typename Group<kLaneCount<Doubles>>::Floats));
    }
};

static_assert(Pcm16Samples::kInScale == 3.0517578125e-05 && Pcm16Samples::kOutScale == 32767.0);
static_assert(Pcm8Samples::kInScale == 0.0078125 && Pcm8Samples::kOutScale == 127.0);
