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
// from the other zero. Only the AVX paths round groups so; the baseline one takes
// ClampAndRoundSse2.
template <Isa kIsa, typename Doubles>
[[gnu::always_inline]] inline Doubles Truncate(Doubles w) {
    static_assert(kIsa != Isa::kBaseline, "the baseline path rounds in ClampAndRoundSse2");
    TruncateAvx(w);
    return w;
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

#if defined(__x86_64__)
// The clamp and RoundHalfUp on two lanes in SSE2's own steps, into the low two int32 lanes:
// max and min return their second operand for a NaN, as the one-value form's comparisons do,
// and the selections are masks. Without SSE4.1's blends GCC would break the generic vector
// selections into a branch per lane.
inline __m128i ClampAndRoundSse2(__m128d v, double scale) {
    const __m128d w = _mm_mul_pd(_mm_min_pd(_mm_max_pd(v, _mm_set1_pd(-1.0)), _mm_set1_pd(1.0)),
                                 _mm_set1_pd(scale));
    const __m128d shifted = _mm_add_pd(w, _mm_set1_pd(0.5));
    const __m128i up = _mm_cvttpd_epi32(shifted);
    const __m128i toward = _mm_cvttpd_epi32(w);
    const __m128i down = _mm_cvttpd_epi32(_mm_sub_pd(w, _mm_set1_pd(0.5)));
    // Each comparison's 64-bit lane masks moved to the int32 lanes of the results.
    const auto narrow = [](__m128d mask) {
        return _mm_shuffle_epi32(_mm_castpd_si128(mask), _MM_SHUFFLE(3, 3, 2, 0));
    };
    const __m128i whole = narrow(_mm_cmpeq_pd(_mm_cvtepi32_pd(up), shifted));
    const __m128i positive = narrow(_mm_cmpgt_pd(w, _mm_setzero_pd()));
    const __m128i notPositive = _mm_or_si128(_mm_and_si128(whole, toward), _mm_andnot_si128(whole, down));
    return _mm_or_si128(_mm_and_si128(positive, up), _mm_andnot_si128(positive, notPositive));
}
#endif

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
#if defined(__x86_64__)
        if constexpr (kIsa == Isa::kBaseline && kLaneCount<Doubles> == kLanes) {
            const __m128i low = ClampAndRoundSse2(__builtin_shufflevector(v, v, 0, 1), kOutScale);
            const __m128i high = ClampAndRoundSse2(__builtin_shufflevector(v, v, 2, 3), kOutScale);
            return Int32Lanes(_mm_unpacklo_epi64(low, high));
        } else
#endif
        {
            const Doubles atLeast = Splat<Doubles>(-1.0) < v ? v : Splat<Doubles>(-1.0);
            const Doubles clamped = atLeast < Splat<Doubles>(1.0) ? atLeast : Splat<Doubles>(1.0);
            return RoundHalfUp<kIsa>(clamped * kOutScale);
        }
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
