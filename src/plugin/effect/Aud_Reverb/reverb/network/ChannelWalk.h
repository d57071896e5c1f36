// One channel's network as the kernel walks it over a chunk: for each line its ring and the
// slots every frame touches, as offsets from the newest slot, reduced to the ring; the chunk's
// controls frame by frame, and where each channel's samples come from and go to.
#pragma once

#include <cstddef>

#include "FrameLanes.h"
#include "ControlSet.h"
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

// The most frames the kernel runs stage by stage.
inline constexpr int kChunkFrames = 256;
// Chunks are cut as short as this for line 4's tail to run ahead (short Reverb Times): the tail
// ahead gains more than the shorter chunks cost.
inline constexpr int kShortestAheadChunk = 64;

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

// Where one channel's samples of a chunk come from and go to. Samples are interleaved, one of
// each channel a frame; frames before firstWritten feed the network and write nothing.
template <typename Sample>
struct ChannelIo {
    const Sample* src;  // this channel's sample of the chunk's first frame
    Sample* dst;        // this channel's sample of frame firstWritten, when it is written
    int firstWritten;   // chunk frame index; at or past `frames` when nothing is written
};
