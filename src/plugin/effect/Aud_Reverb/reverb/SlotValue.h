// What a value may be once it is held in a ring slot, and how a float sample enters the network.
//
// Rounded to float, a value whose magnitude lies below the float normal range (FLT_MIN, about
// 1.2e-38) becomes a zero of its own sign, so a dying tail reaches digital silence instead of
// circling for ever through subnormals, which every later stage computes slowly. Its magnitude
// is then held to kSlotLimit: a level far above anything a setting that rings out reaches, so
// those settings keep every bit, while a setting whose loops gain more than they lose (high
// Decay with high Brightness, say) saturates there and rings on bounded instead of growing to
// infinity and NaN. A NaN becomes a zero of its sign bit, an infinity the limit of its sign.
//
// Lane-wise, with f the float lanes (cvtpd2ps of the doubles, or the float samples):
//   keep = cmpleps(FLT_MIN, andnps(-0.0f, f))   // false for subnormals, zeros and NaN
//   z    = andps(f, orps(keep, -0.0f))           // flushed lanes keep the sign bit only
//   r    = minps(maxps(z, -kSlotLimit), kSlotLimit)
// The scalar form below makes the same comparisons in the same order (maxps and minps return
// the second operand unless the first compares greater, or less), so both give equal bits.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

inline constexpr float kSlotLimit = 16777216.0f;  // 2^24

namespace slot_value {

inline float MaxPs(float a, float b) { return a > b ? a : b; }
inline float MinPs(float a, float b) { return a < b ? a : b; }

}  // namespace slot_value

// f with magnitudes below FLT_MIN (and NaN) made a zero of the same sign bit.
inline float FlushBelowNormal(float f) {
    return FLT_MIN <= std::fabs(f) ? f : std::copysign(0.0f, f);
}

// A float as a ring slot may hold it: flushed below the normal range, held to +-kSlotLimit.
inline float HoldInSlotRange(float f) {
    using slot_value::MaxPs;
    using slot_value::MinPs;
    return MinPs(MaxPs(FlushBelowNormal(f), -kSlotLimit), kSlotLimit);
}

// Every store of a double into a ring slot goes through here.
inline float ToSlot(double v) { return HoldInSlotRange(static_cast<float>(v)); }

#if defined(__x86_64__)

// The same on float lanes (SSE2, the x86-64 baseline).
inline __m128 HoldInSlotRange(__m128 f) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 keep = _mm_cmple_ps(_mm_set1_ps(FLT_MIN), _mm_andnot_ps(sign, f));
    const __m128 z = _mm_and_ps(f, _mm_or_ps(keep, sign));
    return _mm_min_ps(_mm_max_ps(z, _mm_set1_ps(-kSlotLimit)), _mm_set1_ps(kSlotLimit));
}

// Two doubles into the low two float lanes; the upper two are zero.
inline __m128 ToSlot(__m128d v) { return HoldInSlotRange(_mm_cvtpd_ps(v)); }

// Four doubles into four float lanes, for code built for AVX2 or dispatched to it at run time.
__attribute__((target("avx2"))) inline __m128 ToSlot(__m256d v) {
    return HoldInSlotRange(_mm256_cvtpd_ps(v));
}

#endif
