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
        return IsaOps<kIsa>::ClampAndRound(v, kOutScale);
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
