// The lane operations of the NEON path (AArch64's Advanced SIMD), the same set as the baseline's
// (IsaBaseline.h): groups of four frames, two 128-bit registers of doubles, one of floats.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>

#include "FrameLanes.h"
#include "SampleRounding.h"
#include "SlotValue.h"

#if REVERB_KERNEL_NEON
#include <arm_neon.h>

// The forms of SlotValue.h in NEON's steps: the comparison is false for subnormals, zeros and
// NaN, which become a zero of their sign; the magnitude is held to the limit by fmin (whose NaN
// the mask drops), and the sign bit is put back by a bit select.
inline float32x4_t HoldInSlotRangeNeon(float32x4_t f) {
    const float32x4_t a = vabsq_f32(f);
    const uint32x4_t keep = vcleq_f32(vdupq_n_f32(FLT_MIN), a);
    const uint32x4_t held = vandq_u32(vreinterpretq_u32_f32(vminq_f32(a, vdupq_n_f32(kSlotLimit))), keep);
    return vreinterpretq_f32_u32(vbslq_u32(vdupq_n_u32(0x7FFFFFFFu), held, vreinterpretq_u32_f32(f)));
}

inline float32x4_t FlushBelowNormalNeon(float32x4_t f) {
    const uint32x4_t keep = vcleq_f32(vdupq_n_f32(FLT_MIN), vabsq_f32(f));
    return vreinterpretq_f32_u32(
        vandq_u32(vreinterpretq_u32_f32(f), vorrq_u32(keep, vdupq_n_u32(0x80000000u))));
}

template <>
struct IsaOps<Isa::kNeon> {
    static constexpr int kGroupFrames = kLanes;

    // fcvtl and fcvtl2 (scvtf for ints), as GCC writes the conversion.
    template <typename Lanes>
    [[gnu::always_inline]] static typename Group<kLaneCount<Lanes>>::Doubles Widen(Lanes v) {
        return __builtin_convertvector(v, typename Group<kLaneCount<Lanes>>::Doubles);
    }

    [[gnu::always_inline]] static FloatLanes HoldInSlotRange(FloatLanes f) {
        return std::bit_cast<FloatLanes>(HoldInSlotRangeNeon(std::bit_cast<float32x4_t>(f)));
    }

    [[gnu::always_inline]] static FloatLanes FlushBelowNormal(FloatLanes f) {
        return std::bit_cast<FloatLanes>(FlushBelowNormalNeon(std::bit_cast<float32x4_t>(f)));
    }

    // frintz on each register of two lanes: toward zero, keeping the sign of a zero.
    [[gnu::always_inline]] static DoubleLanes Truncate(DoubleLanes w) {
        const auto low = std::bit_cast<float64x2_t>(DoublePair(__builtin_shufflevector(w, w, 0, 1)));
        const auto high = std::bit_cast<float64x2_t>(DoublePair(__builtin_shufflevector(w, w, 2, 3)));
        const auto l = std::bit_cast<DoublePair>(vrndq_f64(low));
        const auto h = std::bit_cast<DoublePair>(vrndq_f64(high));
        return __builtin_shufflevector(l, h, 0, 1, 2, 3);
    }

    [[gnu::always_inline]] static Int32Lanes ClampAndRound(DoubleLanes v, double scale) {
        return ClampAndRoundByTruncation<IsaOps>(v, scale);
    }
};
#endif
