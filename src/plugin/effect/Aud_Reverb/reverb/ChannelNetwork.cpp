#include "ChannelNetwork.h"

#include <cstdint>

namespace {

// A stored offset may come from other lines than these (or from nowhere, in a state that never
// had them computed); reducing it to the ring keeps every stage inside its ring.
ptrdiff_t ReduceToRing(int32_t slot, ptrdiff_t length) {
    const ptrdiff_t reduced = slot % length;
    return reduced < 0 ? reduced + length : reduced;
}

}  // namespace

void ChannelNetwork::Load(const ReverbState& state, int ch) {
    for (int k = 0; k < kLineCount; ++k) {
        const DelayLine& line = state.lines[k];
        DelayRing& ring = rings_[k];
        ring.first = line.pointerTable[line.channels + ch];
        ring.length = line.length;
        ring.end = ring.first + ring.length;
        ring.position = line.pointerTable[ch];
        last_[k] = ring.length - 1;
    }
    beforeLast4_ = ReduceToRing(-2, rings_[4].length);
    const ptrdiff_t length3 = rings_[3].length;
    const ptrdiff_t length4 = rings_[4].length;
    for (int i = 0; i < kTaps3 / 2; ++i) {
        taps3_[i] = {ReduceToRing(state.taps.line3[ch][2 * i + 1], length3),
                     ReduceToRing(state.taps.line3[ch][2 * i], length3)};
    }
    for (int i = 0; i < kTaps4 / 2; ++i) {
        taps4_[i] = {ReduceToRing(state.taps.line4[ch][2 * i + 1], length4),
                     ReduceToRing(state.taps.line4[ch][2 * i], length4)};
    }
}

void ChannelNetwork::StorePositions(const ReverbState& state, int ch) const {
    for (int k = 0; k < kLineCount; ++k) state.lines[k].pointerTable[ch] = rings_[k].position;
}
