// Consecutive frames of one channel side by side: the kernel runs a network stage for four (or,
// with AVX-512, eight) frames at once where the taps lie far enough apart that no frame of the
// group reads what another writes. Lane 0 holds the latest frame of the group and the last lane
// the earliest: a ring's position moves one slot back per frame, so lane i's slot lies i places
// after lane 0's and the group loads and stores as one.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include <ReverbKernelPath.h>

inline constexpr int kLanes = 4;

using DoubleLanes = double __attribute__((vector_size(kLanes * sizeof(double))));
using FloatLanes = float __attribute__((vector_size(kLanes * sizeof(float))));
using Int32Lanes = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

using DoubleLanes8 = double __attribute__((vector_size(8 * sizeof(double))));
using FloatLanes8 = float __attribute__((vector_size(8 * sizeof(float))));
using Int32Lanes8 = int32_t __attribute__((vector_size(8 * sizeof(int32_t))));

// The types of a group of kFrames frames; a single frame's are plain values.
template <int kFrames>
struct Group;
template <>
struct Group<1> {
    using Doubles = double;
    using Floats = float;
    using Ints = int32_t;
};
template <>
struct Group<4> {
    using Doubles = DoubleLanes;
    using Floats = FloatLanes;
    using Ints = Int32Lanes;
};
template <>
struct Group<8> {
    using Doubles = DoubleLanes8;
    using Floats = FloatLanes8;
    using Ints = Int32Lanes8;
};

// Lanes of a group type; 0 for anything else, which names no Group.
template <typename Lanes, int kFrames>
inline constexpr bool kOfGroup = std::is_same_v<Lanes, typename Group<kFrames>::Doubles> ||
                                 std::is_same_v<Lanes, typename Group<kFrames>::Floats> ||
                                 std::is_same_v<Lanes, typename Group<kFrames>::Ints>;
template <typename Lanes>
inline constexpr int kLaneCount = kOfGroup<Lanes, 4> ? 4 : kOfGroup<Lanes, 8> ? 8 : 0;

using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

// Four lanes from four values, joined from two pairs: kept in registers on every target, where
// a plain four-value initialiser goes through memory without AVX.
[[gnu::always_inline]] inline DoubleLanes JoinLanes(double l0, double l1, double l2, double l3) {
    return __builtin_shufflevector(DoublePair{l0, l1}, DoublePair{l2, l3}, 0, 1, 2, 3);
}

// A single frame's value is loaded and stored as itself, so that it may stay in a floating-point
// register; a group's lanes are copied as bytes.
template <int kFrames = kLanes>
[[gnu::always_inline]] inline typename Group<kFrames>::Floats LoadSlots(const float* first) {
    if constexpr (kFrames == 1) {
        return *first;
    } else {
        typename Group<kFrames>::Floats v;
        std::memcpy(&v, first, sizeof v);
        return v;
    }
}

template <typename Lanes>
[[gnu::always_inline]] inline void StoreSlots(float* first, Lanes v) {
    if constexpr (std::is_same_v<Lanes, float>) {
        *first = v;
    } else {
        std::memcpy(first, &v, sizeof v);
    }
}

template <int kFrames = kLanes>
[[gnu::always_inline]] inline typename Group<kFrames>::Doubles LoadLanes(const double* first) {
    if constexpr (kFrames == 1) {
        return *first;
    } else {
        typename Group<kFrames>::Doubles v;
        std::memcpy(&v, first, sizeof v);
        return v;
    }
}

template <typename Lanes>
[[gnu::always_inline]] inline void StoreLanes(double* first, Lanes v) {
    if constexpr (std::is_same_v<Lanes, double>) {
        *first = v;
    } else {
        std::memcpy(first, &v, sizeof v);
    }
}

template <typename Lanes>
[[gnu::always_inline]] inline Lanes Splat(decltype(Lanes{}[0] + 0) value) {
    Lanes v;
    for (int i = 0; i < kLaneCount<Lanes>; ++i) v[i] = value;
    return v;
}

// The instruction sets the kernel is built for, each a superset of the one before, as the
// table of paths names them.
using reverb_kernel_path::Isa;

// Each path's lane operations, with the same names (IsaBaseline.h, IsaAvx2.h, IsaAvx512.h).
template <Isa kIsa>
struct IsaOps;

// Frames per group: AVX-512 holds eight doubles in a register.
template <Isa kIsa>
inline constexpr int kGroupFrames = IsaOps<kIsa>::kGroupFrames;

// Floats or ints as doubles: exact (a slot read back into the network, say).
template <Isa kIsa, typename Lanes>
[[gnu::always_inline]] inline typename Group<kLaneCount<Lanes>>::Doubles Widen(Lanes v) {
    return IsaOps<kIsa>::Widen(v);
}
template <Isa kIsa>
[[gnu::always_inline]] inline double Widen(float v) {
    return v;
}
