// The lane operations of the AVX-512 path (F, VL and DQ), the same set as the baseline's
// (IsaBaseline.h): groups of eight frames, whose range and class instructions hold a slot in
// three steps. Groups of four frames, which the path runs too, take the AVX2 forms except for
// the slot forms.
#pragma once

#include <cstdint>

#include "FrameLanes.h"
#include "IsaAvx2.h"
#include "SlotValue.h"

#if REVERB_KERNEL_X86
#include <immintrin.h>

// The range instruction gives the smaller magnitude of f and the limit with f's sign, and the
// lanes the class instruction finds subnormal or NaN become f's sign bit alone.
namespace slot_value {
inline constexpr int kSmallerMagnitudeSignOfFirst = 0x02;
inline constexpr int kSubnormalOrNaN = 0x01 | 0x20 | 0x80;  // quiet NaN, denormal, signalling NaN
}  // namespace slot_value

// On 128-bit registers (by VL).
[[gnu::target("avx512f,avx512vl,avx512dq")]] inline __m128 FlushBelowNormalAvx512(__m128 f) {
    const __mmask8 flush = _mm_fpclass_ps_mask(f, slot_value::kSubnormalOrNaN);
    return _mm_mask_and_ps(f, flush, f, _mm_set1_ps(-0.0f));
}

[[gnu::target("avx512f,avx512vl,avx512dq")]] inline __m128 HoldInSlotRangeAvx512(__m128 f) {
    const __m128 held =
        _mm_range_ps(f, _mm_set1_ps(kSlotLimit), slot_value::kSmallerMagnitudeSignOfFirst);
    const __mmask8 flush = _mm_fpclass_ps_mask(f, slot_value::kSubnormalOrNaN);
    return _mm_mask_and_ps(held, flush, f, _mm_set1_ps(-0.0f));
}

// The same on eight lanes, in place: clang passes no 256-bit value between code built for
// different instruction sets.
[[gnu::target("avx512f,avx512vl,avx512dq")]] inline void FlushBelowNormalAvx512(FloatLanes8& lanes) {
    const __m256 f = lanes;
    const __mmask8 flush = _mm256_fpclass_ps_mask(f, slot_value::kSubnormalOrNaN);
    lanes = _mm256_mask_and_ps(f, flush, f, _mm256_set1_ps(-0.0f));
}

[[gnu::target("avx512f,avx512vl,avx512dq")]] inline void HoldInSlotRangeAvx512(FloatLanes8& lanes) {
    const __m256 f = lanes;
    const __m256 held =
        _mm256_range_ps(f, _mm256_set1_ps(kSlotLimit), slot_value::kSmallerMagnitudeSignOfFirst);
    const __mmask8 flush = _mm256_fpclass_ps_mask(f, slot_value::kSubnormalOrNaN);
    lanes = _mm256_mask_and_ps(held, flush, f, _mm256_set1_ps(-0.0f));
}

// Eight floats into one register of doubles; GCC would convert them four at a time and join
// the halves. In place, as above.
[[gnu::target("avx512f")]] inline void WidenAvx512(const FloatLanes8& f, DoubleLanes8& d) {
    // Every lane through the zero-masked form: GCC 12 warns of the plain one's undefined source.
    d = _mm512_maskz_cvtps_pd(0xFF, f);
}

// (The masked form, with every lane taken: GCC 12 warns of the plain form's undefined source.)
[[gnu::target("avx512f")]] inline void TruncateAvx(DoubleLanes8& w) {
    w = _mm512_mask_roundscale_pd(w, 0xFF, w, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

template <>
struct IsaOps<Isa::kAvx512> {
    static constexpr int kGroupFrames = 8;

    template <typename Lanes>
    [[gnu::always_inline]] static typename Group<kLaneCount<Lanes>>::Doubles Widen(Lanes v) {
        using Doubles = typename Group<kLaneCount<Lanes>>::Doubles;
        if constexpr (std::is_same_v<Lanes, FloatLanes8>) {
            Doubles d;
            WidenAvx512(v, d);
            return d;
        } else {
            return __builtin_convertvector(v, Doubles);
        }
    }

    template <typename Floats>
    [[gnu::always_inline]] static Floats HoldInSlotRange(Floats f) {
        if constexpr (kLaneCount<Floats> == 8) {
            HoldInSlotRangeAvx512(f);
            return f;
        } else {
            return HoldInSlotRangeAvx512(f);
        }
    }

    template <typename Floats>
    [[gnu::always_inline]] static Floats FlushBelowNormal(Floats f) {
        if constexpr (kLaneCount<Floats> == 8) {
            FlushBelowNormalAvx512(f);
            return f;
        } else {
            return FlushBelowNormalAvx512(f);
        }
    }

    template <typename Doubles>
    [[gnu::always_inline]] static Doubles Truncate(Doubles w) {
        TruncateAvx(w);
        return w;
    }

    template <typename Doubles>
    [[gnu::always_inline]] static auto ClampAndRound(Doubles v, double scale) {
        return ClampAndRoundByTruncation<IsaOps>(v, scale);
    }
};

#endif
