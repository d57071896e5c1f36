// One ring of a delay line as the kernel walks it: its first slot, its length and its current
// position. Slot i is i places after the position, wrapping once by subtracting the length.
#pragma once

#include <cstddef>

#include "SlotValue.h"

struct DelayRing {
    float* first;
    float* end;  // one past the last slot
    ptrdiff_t length;
    float* position;

    // Moves the position one slot toward the first; from the first it goes to the last.
    void Step() { position = (position == first ? end : position) - 1; }

    // i is in [0, length).
    float& Slot(ptrdiff_t i) const {
        return i < end - position ? position[i] : position[i - length];
    }
};

// A Schroeder all-pass section embedded in the ring between slots near and far. Each store
// goes through ToSlot, and the second line reads slot far as just stored.
inline void AllpassStep(const DelayRing& ring, ptrdiff_t far, ptrdiff_t near, double k) {
    float& farSlot = ring.Slot(far);
    float& nearSlot = ring.Slot(near);
    farSlot = ToSlot(farSlot - k * nearSlot);
    nearSlot = ToSlot(farSlot * k + nearSlot);
}
