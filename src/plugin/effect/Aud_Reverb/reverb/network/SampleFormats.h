// How a sample of each format enters the network and how the network's output becomes one again.
#pragma once

#include <algorithm>
#include <cstdint>

#include "FrameLanes.h"
#include "SampleRounding.h"
#include "SlotValue.h"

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
        return IsaOps<kIsa>::FlushBelowNormal(
            __builtin_convertvector(v, typename Group<kLaneCount<Doubles>>::Floats));
    }
};

static_assert(Pcm16Samples::kInScale == 3.0517578125e-05 && Pcm16Samples::kOutScale == 32767.0);
static_assert(Pcm8Samples::kInScale == 0.0078125 && Pcm8Samples::kOutScale == 127.0);
