// The one place where a network value becomes what a ring slot holds. Every store into a slot
// goes through ToSlot, one value or four lanes at once, so both give the same float for the
// same double.
#pragma once

#include "FrameLanes.h"

[[gnu::always_inline]] inline float ToSlot(double v) { return static_cast<float>(v); }

[[gnu::always_inline]] inline FloatLanes ToSlot(DoubleLanes v) {
    return __builtin_convertvector(v, FloatLanes);
}
