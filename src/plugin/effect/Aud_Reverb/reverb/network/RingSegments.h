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

// The slots of `role` for the kFrames frames from j on, j places into the segment: the group's
// latest frame (lane 0) at the lowest address, its earliest at the highest.
template <int kFrames>
[[gnu::always_inline]] inline float* SlotsOf(const RingSegment& segment, int role, ptrdiff_t j) {
    return segment.at[role] - j - (kFrames - 1);
}

// A ring of one slot, or a group's lanes each on a slot of its own: every role is that slot.
struct OneSlot {
    float* slots;
};
template <int kFrames>
[[gnu::always_inline]] inline float* SlotsOf(const OneSlot& ring, int, ptrdiff_t) {
    return ring.slots;
}

// Walks line `line` of kChannels channels over a chunk of `frames` side by side, segment by
// segment (where one channel's segment ends, every channel's does): in groups of the step's
// widest where every channel's slots lie that far apart, then of kLanes where they lie that far
// apart, then frame by frame. step.operator()<kFrames>(c, segment, j, frame) runs channel c's
// kFrames frames from chunk frame `frame`, j places into its segment.
template <Isa kIsa, int kChannels, typename Step>
[[gnu::always_inline]] inline void WalkRings(ChannelWalk* walks, int line, int frames,
                                             const Step& step) {
    constexpr int kWide = Step::kWidest;
    int groupFrames = kWide;
    for (int c = 0; c < kChannels; ++c) {
        groupFrames = std::min(groupFrames, walks[c].rings[line].groupFrames);
    }
    if constexpr (Step::kApartInOneSlot) {
        static_assert(kChannels == 1);
        RingWalk& ring = walks[0].rings[line];
        if (ring.length == 1) {
            // Each frame's step starts by storing its own input in the ring's one slot, so frames
            // run side by side in frame order, each on a slot of its own; the ring keeps the
            // latest frame's.
            float own[kWide];
            int f = 0;
            for (; f + kWide <= frames; f += kWide) {
                step.template operator()<kWide, true>(0, OneSlot{own}, 0, f);
            }
            if (f > 0) *ring.first = own[0];
            for (; f < frames; ++f) step.template operator()<1>(0, OneSlot{ring.first}, 0, f);
            return;
        }
    }
    RingSegment segments[kChannels];
    for (ptrdiff_t f = 0; f < frames;) {
        ptrdiff_t end = frames - f;
        for (int c = 0; c < kChannels; ++c) {
            segments[c] = StartSegment(walks[c].rings[line], end);
            end = std::min(end, segments[c].frames);
        }
        ptrdiff_t j = 0;
        if constexpr (kWide != kLanes) {
            for (; groupFrames >= kWide && j + kWide <= end; j += kWide) {
                for (int c = 0; c < kChannels; ++c) step.template operator()<kWide>(c, segments[c], j, f + j);
            }
        }
        for (; groupFrames >= kLanes && j + kLanes <= end; j += kLanes) {
            for (int c = 0; c < kChannels; ++c) step.template operator()<kLanes>(c, segments[c], j, f + j);
        }
        for (; j < end; ++j) {
            for (int c = 0; c < kChannels; ++c) step.template operator()<1>(c, segments[c], j, f + j);
        }
        for (int c = 0; c < kChannels; ++c) EndSegment(walks[c].rings[line], end);
        f += end;
    }
}

}  // namespace network
