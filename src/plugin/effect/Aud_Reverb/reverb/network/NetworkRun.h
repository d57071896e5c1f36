// The reverb network, and a run of frames through it with what it needs from its caller: the
// controls ramped frame by frame, the frames cut into chunks, and progress reported between
// them. Its stages, per channel, as the frame-by-frame network (ReferenceNetwork.h) runs them
// and the fast stages (NetworkStages.h) run them a chunk at a time:
//
//   x --> input low-pass --> y --+--> diffuser 0 (x 1)    --+
//                                +--> diffuser 1 (x 0.5)  --+--> s
//                                +--> diffuser 2 (x 0.25) --+
//   s --> line 3 (decay, three all-passes)               --> u = s + d
//   u --> line 4 (decay, two all-passes, tail low-pass)  --> u - lp
//   out = (u - lp) x Wet Out + x x Dry Out
#pragma once

#include <cstdint>

#include "ChannelWalk.h"
#include "ControlSet.h"

// Progress is reported on absolute frames whose low ten bits are clear.
inline constexpr int64_t kProgressMask = 0x3FF;

// Frames in 64 bits, so start + duration cannot wrap; a negative duration runs nothing.
struct FrameSpan {
    int64_t start;
    int64_t end;
    int64_t firstWritten;
    int32_t total;
};

struct NetworkNeeds {
    // Read only while Brightness moves, for the coefficient of every frame.
    double (*cosine)(double);
    double (*squareRoot)(double);
    // Called after each frame whose absolute index has its low ten bits clear, with the frames
    // before it in the span and the span's total; any result but 0 ends the run with it. Null
    // where the caller takes no reports.
    int32_t (*progress)(const void* context, int32_t done, int32_t total);
    const void* progressContext;
    FrameSpan span;
};

// Runs every frame of the span through kChannels channel walks, reading src and writing dst
// from the span's firstWritten frame; coef is the low-pass coefficient before and after.
// Returns 0, or the progress callback's result that ended the run.
template <typename Format, int kChannels>
int32_t RunNetwork(const NetworkNeeds& needs, const ControlSet& controls, double& coef,
                   ChannelWalk* walks, const typename Format::Sample* src,
                   typename Format::Sample* dst);
