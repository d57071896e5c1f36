// Rings walked in runs of frames that do not wrap (segments), and the per-frame arrays' index
// of a chunk frame: what every stage of the network walks its rings with.
#pragma once

#include <algorithm>
#include <cstddef>

#include "ChannelWalk.h"
#include "ChunkControls.h"
#include "FrameLanes.h"

namespace network {

// A run of frames in which no slot of one ring wraps: at[role] is the slot of the run's first
// frame, and frame j of the run finds it j places earlier.
struct RingSegment {
    ptrdiff_t frames;
    float* at[kMaxOffsets];
};

// The ring index `frames` steps back from the position, the first slot wrapping to the last;
// for at most the frames left before the position's own wrap.
[[gnu::always_inline]] inline ptrdiff_t StepsBack(const RingWalk& ring, ptrdiff_t frames) {
    return (ring.position == 0 ? ring.length : ring.position) - frames;
}

[[gnu::always_inline]] inline RingSegment StartSegment(const RingWalk& ring, ptrdiff_t limit) {
    RingSegment segment;
    // The position after this frame's step; it reaches the ring's first slot last.
    const ptrdiff_t newest = StepsBack(ring, 1);
    segment.frames = std::min(limit, newest + 1);
    for (int role = 0; role < ring.offsetCount; ++role) {
        ptrdiff_t index = newest + ring.offsets[role];
        if (index >= ring.length) {
            // Wrapped: it stays so while the index stays at or above the ring's first slot.
            index -= ring.length;
            segment.frames = std::min(segment.frames, index + 1);
        }
        segment.at[role] = ring.first + index;
    }
    return segment;
}

[[gnu::always_inline]] inline void EndSegment(RingWalk& ring, ptrdiff_t frames) {
    ring.position = StepsBack(ring, frames);
}

// Index of chunk frame `frame` in the per-frame arrays, and of the first lane of the kFrames
// frames from `frame` on (lane i holds frame + kFrames - 1 - i).
[[gnu::always_inline]] inline int Latest(const ChunkControls& k, ptrdiff_t frame) {
    return k.frames - 1 - static_cast<int>(frame);
}
template <int kFrames>
[[gnu::always_inline]] inline int LatestOfGroup(const ChunkControls& k, ptrdiff_t frame) {
    return k.frames - kFrames - static_cast<int>(frame);
}

// Walks one ring over the chunk, segment by segment: a group of kFrames frames at a time while
// `grouped`, then (after groups of eight) a group of kLanes where it fits, then the frames left
// one by one. oneFrame(segment, j, frame) and group.operator()<kFrames>(segment, j, frame) run
// frames from chunk frame `frame`, j places into the segment.
template <int kFrames, typename OneFrame, typename GroupOfFrames>
[[gnu::always_inline]] inline void WalkRingIn(RingWalk& ring, int frames, bool grouped,
                                              OneFrame oneFrame, GroupOfFrames group) {
    for (ptrdiff_t f = 0; f < frames;) {
        const RingSegment segment = StartSegment(ring, frames - f);
        ptrdiff_t j = 0;
        for (; grouped && j + kFrames <= segment.frames; j += kFrames) {
            group.template operator()<kFrames>(segment, j, f + j);
        }
        if constexpr (kFrames != kLanes) {
            if (grouped && j + kLanes <= segment.frames) {
                group.template operator()<kLanes>(segment, j, f + j);
                j += kLanes;
            }
        }
        for (; j < segment.frames; ++j) oneFrame(segment, j, f + j);
        EndSegment(ring, segment.frames);
        f += segment.frames;
    }
}

// In the path's widest groups where the ring's slots lie far enough apart, else in groups of
// kLanes where they lie that far apart, else frame by frame.
template <Isa kIsa, typename OneFrame, typename GroupOfFrames>
[[gnu::always_inline]] inline void WalkRing(RingWalk& ring, int frames, OneFrame oneFrame,
                                            GroupOfFrames group) {
    constexpr int kWide = kGroupFrames<kIsa>;
    if constexpr (kWide != kLanes) {
        if (ring.groupFrames >= kWide) return WalkRingIn<kWide>(ring, frames, true, oneFrame, group);
    }
    WalkRingIn<kLanes>(ring, frames, ring.groupFrames >= kLanes, oneFrame, group);
}

}  // namespace network
