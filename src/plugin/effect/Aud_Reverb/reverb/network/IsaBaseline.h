// The lane operations of the baseline path: SSE2, which every x86-64 processor has, or on any
// other processor the plain C++ definitions lane by lane. Each path's header gives the same set:
// kGroupFrames, Widen, HoldInSlotRange, FlushBelowNormal (here and on the AVX2 path from
// SharedSlotOps) and ClampAndRound, every one giving the plain definition's bits (SlotValue.h,
// SampleFormats.h).
#pragma once

#include <algorithm>
#include <cstdint>

#include "FrameLanes.h"
#include "SampleRounding.h"
#include "SlotValue.h"

#if REVERB_KERNEL_X86
#include <immintrin.h>

// The clamp to [-1, 1], the scale and RoundHalfUp on two lanes in SSE2's own steps, into the
// low two int32 lanes: max and min return their second operand for a NaN, as the one-value
// form's comparisons do, and the selections are masks. Without SSE4.1's blends GCC would break
// the generic vector selections into a branch per lane.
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

template <>
struct IsaOps<Isa::kBaseline> : SharedSlotOps {
    static constexpr int kGroupFrames = kLanes;

    // Without AVX only __builtin_convertvector keeps the conversion in registers.
    template <typename Lanes>
    [[gnu::always_inline]] static typename Group<kLaneCount<Lanes>>::Doubles Widen(Lanes v) {
        return __builtin_convertvector(v, typename Group<kLaneCount<Lanes>>::Doubles);
    }

#if REVERB_KERNEL_X86
    // Four lanes, the baseline's only group.
    [[gnu::always_inline]] static Int32Lanes ClampAndRound(DoubleLanes v, double scale) {
        const __m128i low = ClampAndRoundSse2(__builtin_shufflevector(v, v, 0, 1), scale);
        const __m128i high = ClampAndRoundSse2(__builtin_shufflevector(v, v, 2, 3), scale);
        return Int32Lanes(_mm_unpacklo_epi64(low, high));
    }
#else
    // The clamp (max with -1.0 first, then min), the scale and RoundHalfUp of the one-value form.
    [[gnu::always_inline]] static Int32Lanes ClampAndRound(DoubleLanes v, double scale) {
        Int32Lanes r;
        for (int i = 0; i < kLanes; ++i) {
            r[i] = RoundHalfUp(std::min(1.0, std::max(-1.0, v[i])) * scale);
        }
        return r;
    }
#endif
};
