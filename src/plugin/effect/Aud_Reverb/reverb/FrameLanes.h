// Four consecutive frames of one channel side by side: the kernel runs a network stage for all
// four at once where the taps lie far enough apart that no frame of the four reads what another
// writes. Lane 0 holds the latest of the four frames and lane 3 the earliest: a ring's position
// moves one slot back per frame, so lane i's slot lies i places after lane 0's and the four
// load and store as one.
#pragma once

#include <cstdint>
#include <cstring>

inline constexpr int kLanes = 4;

using DoubleLanes = double __attribute__((vector_size(kLanes * sizeof(double))));
using FloatLanes = float __attribute__((vector_size(kLanes * sizeof(float))));

using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

// Four lanes from four values, joined from two pairs: kept in registers on every target, where
// a plain four-value initialiser goes through memory without AVX.
[[gnu::always_inline]] inline DoubleLanes JoinLanes(double l0, double l1, double l2, double l3) {
    return __builtin_shufflevector(DoublePair{l0, l1}, DoublePair{l2, l3}, 0, 1, 2, 3);
}

[[gnu::always_inline]] inline FloatLanes LoadSlots(const float* first) {
    FloatLanes v;
    std::memcpy(&v, first, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void StoreSlots(float* first, FloatLanes v) {
    std::memcpy(first, &v, sizeof v);
}

[[gnu::always_inline]] inline DoubleLanes LoadLanes(const double* first) {
    DoubleLanes v;
    std::memcpy(&v, first, sizeof v);
    return v;
}

// The instruction sets the kernel is built for, each a superset of the one before. GCC turns a
// conversion between four floats or ints and four doubles into one instruction with AVX when it
// is written lane by lane, and into register code without AVX only as __builtin_convertvector.
enum class Isa { kBaseline, kAvx2, kAvx512 };

using Int32Lanes = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

// Four floats or ints as doubles: exact (a slot read back into the network, say).
template <Isa kIsa, typename Lanes>
[[gnu::always_inline]] inline DoubleLanes Widen(Lanes v) {
    if constexpr (kIsa != Isa::kBaseline) {
        return DoubleLanes{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
    } else {
        return __builtin_convertvector(v, DoubleLanes);
    }
}
