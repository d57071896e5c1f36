// One channel's network as the kernel walks it over a chunk: for each line its ring and the
// slots every frame touches, as offsets from the newest slot, reduced to the ring.
#pragma once

#include <cstddef>

#include "FrameLanes.h"
#include "NetworkShape.h"

// Offsets of every line; line 3 adds its three all-pass sections, line 4 the slot before its
// oldest and its two sections, each section as (near, far).
enum SlotRole : int {
    kNewest = 0,
    kOldest = 1,
    kLine3Taps = 2,
    kBeforeOldest = 2,
    kLine4Taps = 3,
};
inline constexpr int kMaxOffsets = kLine3Taps + kTaps3;

struct RingWalk {
    float* first;
    ptrdiff_t length;
    ptrdiff_t position;  // index of the current position, before this frame's step
    int offsetCount;
    ptrdiff_t offsets[kMaxOffsets];
    // The most consecutive frames (1, kLanes or 8) whose slots lie far enough apart that they
    // can run side by side.
    int groupFrames;
    // Line 3's groups run its last section before the rest of the frame.
    bool lastSectionFirst;
};

struct ChannelWalk {
    RingWalk rings[kLineCount];
    double* filterMemory;
    // Line 4's tail low-pass can run over a chunk of up to this many frames before the rest of
    // the line: no other slot of the line meets the tail's two within as many frames, and its
    // slots lie apart. 0 where it cannot.
    int aheadFrames;
};
