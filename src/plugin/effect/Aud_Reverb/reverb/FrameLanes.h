// Four consecutive frames of one channel side by side: the kernel runs a network stage for all
// four at once where the taps lie far enough apart that no frame of the four reads what another
// writes. Lane i holds the latest frame but i, less three, so each lane's slot sits one place
// after the previous lane's and four slots load as one.
#pragma once

#include <cstring>

inline constexpr int kLanes = 4;

using DoubleLanes = double __attribute__((vector_size(kLanes * sizeof(double))));
using FloatLanes = float __attribute__((vector_size(kLanes * sizeof(float))));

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

// A slot's float read back into the network's double: exact. Written lane by lane, which GCC
// turns into one conversion where __builtin_convertvector gives four instructions.
[[gnu::always_inline]] inline DoubleLanes Widen(FloatLanes v) {
    return DoubleLanes{v[0], v[1], v[2], v[3]};
}
