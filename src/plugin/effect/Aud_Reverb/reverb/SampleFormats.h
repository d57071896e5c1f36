// How a sample of each format enters the network and how the network's output becomes one again.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Nearest integer with halves toward positive infinity: floor(w + 0.5), in the steps that give
// the same result for every w the clamp lets through.
inline double RoundHalfUp(double w) {
    if (w > 0.0) return std::trunc(w + 0.5);
    const double shifted = w + 0.5;
    return shifted == std::trunc(shifted) ? std::trunc(w) : std::trunc(w - 0.5);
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
};

using Pcm16Samples = IntegerSamples<int16_t, 16>;
using Pcm8Samples = IntegerSamples<int8_t, 8>;

struct FloatSamples {
    using Sample = float;
    static double ToNetwork(Sample s) { return s; }
    static Sample FromNetwork(double v) { return static_cast<float>(v); }
};

static_assert(Pcm16Samples::kInScale == 3.0517578125e-05 && Pcm16Samples::kOutScale == 32767.0);
static_assert(Pcm8Samples::kInScale == 0.0078125 && Pcm8Samples::kOutScale == 127.0);
