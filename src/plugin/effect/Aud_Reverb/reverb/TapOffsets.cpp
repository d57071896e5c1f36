#include "TapOffsets.h"

#include <cstdint>

namespace {

// trunc((L - 1) x fraction); L - 1 is formed in 64 bits, and the product of a fraction below 1
// always fits back into 32.
int32_t TapSlot(int32_t length, double fraction) {
    return static_cast<int32_t>(static_cast<double>(int64_t{length} - 1) * fraction);
}

}  // namespace

void ComputeTapOffsets(ReverbState* state) {
    const int32_t length3 = state->lines[3].length;
    const int32_t length4 = state->lines[4].length;
    for (int r = 0; r < kTapRows; ++r) {
        for (int e = 0; e < kTaps3; ++e) {
            state->taps.line3[r][e] = TapSlot(length3, kTapFractions3[r][e]);
        }
        for (int e = 0; e < kTaps4; ++e) {
            state->taps.line4[r][e] = TapSlot(length4, kTapFractions4[r][e]);
        }
    }
}
