// The kernel's controls for one block: each slider's value at the block's first frame and the
// step that brings it to the value at the block's end after the last frame.
#pragma once

#include <cstdint>

#include "../host/HostAbi.h"
#include "network/ControlSet.h"

struct BlockControls {
    ControlSet kernel;            // what the kernel runs on
    double longestReverbSeconds;  // the larger Reverb Time of the two ends
};

// Computed once per block, so the kernel only adds steps. A block without frames never reads
// its steps; they are 0 there rather than the result of dividing by zero.
BlockControls ComputeBlockControls(const QvxParamList params, int32_t durationSamples);

// The larger Reverb Time of the span's two ends, in seconds: the lead-in and the delay lines
// follow the longest tail the span can have.
double LongestReverbSeconds(const QvxParamList params);
