// What a value may be once it is held in a ring slot or the input low-pass memory, and how a
// float sample enters and leaves the network.
//
// Rounded to float, a value whose magnitude lies below the float normal range (FLT_MIN, about
// 1.2e-38) becomes a zero of its own sign, so a dying tail reaches digital silence instead of
// circling for ever through subnormals, which every later stage computes slowly. Its magnitude
// is then held to kSlotLimit: a level far above anything a setting that rings out reaches, so
// those settings keep every bit, while a setting whose loops gain more than they lose (high
// Decay with high Brightness, say) saturates there and rings on bounded instead of growing to
// infinity and NaN. A NaN becomes a zero of its sign bit, an infinity the limit of its sign.
//
// Lane-wise, with f the float lanes (cvtpd2ps of the doubles, or the float samples), in an
// order whose longest path is three operations (minps, andps, orps) after the magnitude:
//   a    = andnps(-0.0f, f)            // magnitude
//   sign = andps(-0.0f, f)             // sign bit alone
//   keep = cmpleps(FLT_MIN, a)         // false for subnormals, zeros and NaN
//   r    = orps(andps(minps(a, kSlotLimit), keep), sign)
// minps gives its second operand unless the first compares less, so a NaN magnitude becomes
// the limit and is then masked away. Float output is only flushed (cvtpd2ps first):
//   r    = andps(f, orps(keep, -0.0f))
// The plain form below decides every case the same way, so both give equal bits.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "FrameLanes.h"

#if REVERB_KERNEL_X86
#include <immintrin.h>
#endif

inline constexpr float kSlotLimit = 16777216.0f;  // 2^24

// The definition in plain C++, for any processor.
namespace slot_value {

inline float FlushBelowNormal(float f) {
    return FLT_MIN <= std::fabs(f) ? f : std::copysign(0.0f, f);
}

inline float HoldInSlotRange(float f) {
    const float a = std::fabs(f);
    if (!(FLT_MIN <= a)) return std::copysign(0.0f, f);
    return std::copysign(a < kSlotLimit ? a : kSlotLimit, f);
}

}  // namespace slot_value

// The input low-pass memory, a double, is flushed the same way below FLT_MIN: in silence it
// would otherwise sink to the smallest subnormal double and stay there (for c above 1/2,
// c x 4.9e-324 rounds back up to it), a slow multiply per sample for as long as silence lasts.
// Lane-wise: andpd(y, orpd(cmplepd(FLT_MIN, andnpd(-0.0, y)), -0.0)).
inline double ToFilterMemory(double y) {
    return FLT_MIN <= std::fabs(y) ? y : std::copysign(0.0, y);
}

#if REVERB_KERNEL_X86

// On float lanes (SSE2, the x86-64 baseline).
inline __m128 FlushBelowNormal(__m128 f) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 keep = _mm_cmple_ps(_mm_set1_ps(FLT_MIN), _mm_andnot_ps(sign, f));
    return _mm_and_ps(f, _mm_or_ps(keep, sign));
}

inline __m128 HoldInSlotRange(__m128 f) {
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 a = _mm_andnot_ps(signBit, f);
    const __m128 keep = _mm_cmple_ps(_mm_set1_ps(FLT_MIN), a);
    const __m128 held = _mm_and_ps(_mm_min_ps(a, _mm_set1_ps(kSlotLimit)), keep);
    return _mm_or_ps(held, _mm_and_ps(signBit, f));
}

// Two doubles into the low two float lanes; the upper two are zero.
inline __m128 ToSlot(__m128d v) { return HoldInSlotRange(_mm_cvtpd_ps(v)); }


inline __m128d ToFilterMemory(__m128d y) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d keep = _mm_cmple_pd(_mm_set1_pd(FLT_MIN), _mm_andnot_pd(sign, y));
    return _mm_and_pd(y, _mm_or_pd(keep, sign));
}

__attribute__((target("avx2"))) inline __m256d ToFilterMemory(__m256d y) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d magnitude = _mm256_andnot_pd(sign, y);
    const __m256d keep = _mm256_cmp_pd(_mm256_set1_pd(FLT_MIN), magnitude, _CMP_LE_OS);
    return _mm256_and_pd(y, _mm256_or_pd(keep, sign));
}

// One value at a time, as the kernel's scalar code stores them: a value the forms would leave as
// it is (a zero, or a magnitude from FLT_MIN to the top) takes a branch that is almost always
// right; anything else goes through the lane-wise form. On the magnitude's bits one subtraction
// and one comparison tell, off the value's own path, so a store costs a few integer operations
// instead of the lane-wise form's chain of six.
namespace slot_value {

inline bool KeepsItsBits(float f, uint32_t topBits) {
    const uint32_t magnitude = std::bit_cast<uint32_t>(f) & 0x7FFFFFFFu;
    constexpr uint32_t kMinNormalBits = 0x00800000u;
    return magnitude - kMinNormalBits <= topBits - kMinNormalBits || magnitude == 0;
}

}  // namespace slot_value

inline float FlushBelowNormal(float f) {
    constexpr uint32_t kInfinityBits = 0x7F800000u;
    if (slot_value::KeepsItsBits(f, kInfinityBits)) [[likely]] return f;
    return _mm_cvtss_f32(FlushBelowNormal(_mm_set1_ps(f)));
}

inline float HoldInSlotRange(float f) {
    if (slot_value::KeepsItsBits(f, std::bit_cast<uint32_t>(kSlotLimit))) [[likely]] return f;
    return _mm_cvtss_f32(HoldInSlotRange(_mm_set1_ps(f)));
}

#else

inline float FlushBelowNormal(float f) { return slot_value::FlushBelowNormal(f); }
inline float HoldInSlotRange(float f) { return slot_value::HoldInSlotRange(f); }

// Lane by lane, for the plain C++ path.
template <typename Floats>
    requires(kLaneCount<Floats> > 0)
[[gnu::always_inline]] inline Floats FlushBelowNormal(Floats f) {
    for (int i = 0; i < kLaneCount<Floats>; ++i) f[i] = slot_value::FlushBelowNormal(f[i]);
    return f;
}

template <typename Floats>
    requires(kLaneCount<Floats> > 0)
[[gnu::always_inline]] inline Floats HoldInSlotRange(Floats f) {
    for (int i = 0; i < kLaneCount<Floats>; ++i) f[i] = slot_value::HoldInSlotRange(f[i]);
    return f;
}

#endif

// Every store of a double into a ring slot goes through here, one value or four lanes at once;
// both give the same float for the same double.
[[gnu::always_inline]] inline float ToSlot(double v) {
    return HoldInSlotRange(static_cast<float>(v));
}

// The lane-wise forms above as a path's slot operations: the baseline and AVX2 paths share
// them (AVX-512 has forms of its own).
struct SharedSlotOps {
    template <typename Floats>
    [[gnu::always_inline]] static Floats HoldInSlotRange(Floats f) {
        return ::HoldInSlotRange(f);
    }

    template <typename Floats>
    [[gnu::always_inline]] static Floats FlushBelowNormal(Floats f) {
        return ::FlushBelowNormal(f);
    }
};

// The kernel's frame lanes: its vector types are the same as SSE's and AVX's float registers,
// so the lane-wise forms above serve them, on each path through its own operations; a single
// value takes the one-value form.
template <Isa kIsa = Isa::kBaseline, typename Doubles>
[[gnu::always_inline]] inline typename Group<kLaneCount<Doubles>>::Floats ToSlot(Doubles v) {
    using Floats = typename Group<kLaneCount<Doubles>>::Floats;
    return IsaOps<kIsa>::HoldInSlotRange(__builtin_convertvector(v, Floats));
}
template <Isa kIsa>
[[gnu::always_inline]] inline float ToSlot(double v) {
    return ToSlot(v);
}
