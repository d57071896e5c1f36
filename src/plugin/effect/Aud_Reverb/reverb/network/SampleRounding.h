// How the network's output becomes an integer sample: the rounding of one value, and its form on
// a group of lanes for the paths that truncate in one instruction.
#pragma once

#include <cstdint>

#include "FrameLanes.h"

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

// The clamp to [-1, 1] (max with -1.0 first, then min), the scale and RoundHalfUp on a group,
// each lane exactly as the one-value form, through the path's Truncate: toward zero, as a
// conversion to int32 does, and exact for |w| far inside int32. The rounding instructions keep
// the sign of a zero, which no comparison and no conversion to int tells from the other zero.
template <typename Ops, typename Doubles>
[[gnu::always_inline]] inline typename Group<kLaneCount<Doubles>>::Ints ClampAndRoundByTruncation(
    Doubles v, double scale) {
    const Doubles atLeast = Splat<Doubles>(-1.0) < v ? v : Splat<Doubles>(-1.0);
    const Doubles clamped = atLeast < Splat<Doubles>(1.0) ? atLeast : Splat<Doubles>(1.0);
    const Doubles w = clamped * scale;
    const Doubles shifted = w + 0.5;
    const Doubles up = Ops::Truncate(shifted);
    const Doubles notPositive = up == shifted ? Ops::Truncate(w) : Ops::Truncate(w - 0.5);
    return __builtin_convertvector(w > 0.0 ? up : notPositive,
                                   typename Group<kLaneCount<Doubles>>::Ints);
}
