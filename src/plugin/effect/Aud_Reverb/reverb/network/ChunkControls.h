// The controls of a chunk, the run of frames the kernel takes stage by stage.
#pragma once

#include "ControlSet.h"

// The most frames the kernel runs stage by stage.
inline constexpr int kChunkFrames = 256;
// Chunks are cut as short as this for line 4's tail to run ahead (short Reverb Times): the tail
// ahead gains more than the shorter chunks cost.
inline constexpr int kShortestAheadChunk = 64;

// The controls of a run of frames, one entry per frame, stored latest frame first so that
// kLanes consecutive frames load in lane order.
struct ChunkControls {
    int frames;
    // A row per control, in the form the stages take it: Diffusion as the all-pass gain, Decay
    // as the loop decay, Brightness as the input and tail low-pass coefficient c.
    double rows[control::kCount][kChunkFrames];
    double oneMinusCoef[kChunkFrames];  // 1 - c

    const double* operator[](control::Id id) const { return rows[id]; }
};
