#include "ChannelRun.h"

#include <algorithm>
#include <cstddef>

#include "FrameLanes.h"
#include "SampleFormats.h"
#include "SlotValue.h"

namespace {

// A run of frames in which no slot a frame touches wraps around its ring: at[line][role] is the
// slot of the run's first frame, and frame j of the run finds it j places earlier.
struct Segment {
    ptrdiff_t frames;
    float* at[kLineCount][kMaxOffsets];
};

[[gnu::always_inline]] inline Segment StartSegment(const ChannelWalk& walk, ptrdiff_t limit) {
    Segment segment;
    segment.frames = limit;
    for (int line = 0; line < kLineCount; ++line) {
        const RingWalk& ring = walk.rings[line];
        // The position after this frame's step; it reaches the ring's first slot last.
        const ptrdiff_t newest = (ring.position == 0 ? ring.length : ring.position) - 1;
        segment.frames = std::min(segment.frames, newest + 1);
        for (int role = 0; role < ring.offsetCount; ++role) {
            ptrdiff_t index = newest + ring.offsets[role];
            if (index >= ring.length) {
                // Wrapped: it stays so while the index stays at or above the ring's first slot.
                index -= ring.length;
                segment.frames = std::min(segment.frames, index + 1);
            }
            segment.at[line][role] = ring.first + index;
        }
    }
    return segment;
}

[[gnu::always_inline]] inline void EndSegment(ChannelWalk& walk, ptrdiff_t frames) {
    for (RingWalk& ring : walk.rings) {
        ring.position = (ring.position == 0 ? ring.length : ring.position) - frames;
    }
}

// A Schroeder all-pass section embedded in the ring between slots near and far; the second
// store reads slot far as just stored.
[[gnu::always_inline]] inline void AllpassStep(float* far, float* near, double k) {
    *far = ToSlot(*far - k * *near);
    *near = ToSlot(*far * k + *near);
}

// One frame through the five lines, every slot read and written in the network's own order, so
// it holds for any taps and any ring; returns u - lp, the reverberated signal.
[[gnu::always_inline]] inline double FrameThroughLines(const Segment& segment, ptrdiff_t j,
                                                       double y, double g, double decay,
                                                       double coef, double oneMinusCoef) {
    float* const(&at)[kLineCount][kMaxOffsets] = segment.at;
    double a[3];
    for (int line = 0; line < 3; ++line) {
        float* newest = at[line][kNewest] - j;
        float* oldest = at[line][kOldest] - j;
        *newest = ToSlot(y);
        AllpassStep(oldest, newest, g);
        a[line] = *oldest;
    }
    const double s = a[0] + 0.5 * a[1] + 0.25 * a[2];

    const double d = *(at[3][kOldest] - j);
    *(at[3][kNewest] - j) = ToSlot(d * decay + s);
    AllpassStep(at[3][kLine3Taps + 1] - j, at[3][kLine3Taps] - j, 0.25 * g);
    AllpassStep(at[3][kLine3Taps + 3] - j, at[3][kLine3Taps + 2] - j, 0.5 * g);
    AllpassStep(at[3][kLine3Taps + 5] - j, at[3][kLine3Taps + 4] - j, g);
    const double u = s + d;

    float* newest4 = at[4][kNewest] - j;
    float* oldest4 = at[4][kOldest] - j;
    float* beforeOldest4 = at[4][kBeforeOldest] - j;
    const double o = *oldest4;
    *newest4 = ToSlot(o * decay + u);
    AllpassStep(at[4][kLine4Taps + 1] - j, at[4][kLine4Taps] - j, 0.5 * g);
    AllpassStep(at[4][kLine4Taps + 3] - j, at[4][kLine4Taps + 2] - j, g);
    const double lp = *oldest4 * coef + oneMinusCoef * *beforeOldest4;
    *beforeOldest4 = ToSlot(lp);
    *newest4 = ToSlot(*newest4 - lp * decay);
    return u - lp;
}

// The same section for four frames at once, whose slots lie apart.
[[gnu::always_inline]] inline void AllpassLanes(float* far, float* near, DoubleLanes k) {
    const DoubleLanes nearValue = Widen(LoadSlots(near));
    const FloatLanes farValue = ToSlot(Widen(LoadSlots(far)) - k * nearValue);
    StoreSlots(far, farValue);
    StoreSlots(near, ToSlot(Widen(farValue) * k + nearValue));
}

// The per-frame controls of four frames in lane order.
struct LaneControls {
    DoubleLanes diffusion;
    DoubleLanes decay;
    const double* coef;
    const double* oneMinusCoef;
};

// Frames j to j + 3 of a segment whose taps lie apart (ChannelWalk::framesApart), lane i holding
// frame j + 3 - i. Only the tail low-pass of line 4 carries from frame to frame within the four;
// it runs first, frame by frame, since nothing else of the four reads or writes its slots.
// Where a frame's oldest slot is the next frame's newest, every lane reads it before any lane
// writes the newest. Returns u - lp.
[[gnu::always_inline]] inline DoubleLanes LanesThroughLines(const Segment& segment, ptrdiff_t j,
                                                            DoubleLanes y,
                                                            const LaneControls& k) {
    float* const(&at)[kLineCount][kMaxOffsets] = segment.at;
    const ptrdiff_t lastLane = j + kLanes - 1;
    const DoubleLanes g = k.diffusion;
    const DoubleLanes newSlot = Widen(ToSlot(y));
    DoubleLanes a[3];
    for (int line = 0; line < 3; ++line) {
        float* newest = at[line][kNewest] - lastLane;
        float* oldest = at[line][kOldest] - lastLane;
        const FloatLanes far = ToSlot(Widen(LoadSlots(oldest)) - g * newSlot);
        a[line] = Widen(far);
        // A frame's oldest slot is the next frame's newest: the newest stores come last.
        StoreSlots(oldest, far);
        StoreSlots(newest, ToSlot(a[line] * g + newSlot));
    }
    const DoubleLanes s = a[0] + 0.5 * a[1] + 0.25 * a[2];

    const DoubleLanes d = Widen(LoadSlots(at[3][kOldest] - lastLane));
    StoreSlots(at[3][kNewest] - lastLane, ToSlot(d * k.decay + s));
    AllpassLanes(at[3][kLine3Taps + 1] - lastLane, at[3][kLine3Taps] - lastLane, 0.25 * g);
    AllpassLanes(at[3][kLine3Taps + 3] - lastLane, at[3][kLine3Taps + 2] - lastLane, 0.5 * g);
    AllpassLanes(at[3][kLine3Taps + 5] - lastLane, at[3][kLine3Taps + 4] - lastLane, g);
    const DoubleLanes u = s + d;

    // The tail low-pass: each frame's oldest slot is the previous frame's low-pass output.
    float* oldest4 = at[4][kOldest] - j;
    float* beforeOldest4 = at[4][kBeforeOldest] - j;
    alignas(sizeof(DoubleLanes)) double oldestLanes[kLanes];
    alignas(sizeof(DoubleLanes)) double lowPassLanes[kLanes];
    float oldest = *oldest4;
    for (int t = 0; t < kLanes; ++t) {
        const int lane = kLanes - 1 - t;
        const double lp = oldest * k.coef[lane] + k.oneMinusCoef[lane] * beforeOldest4[-t];
        const float stored = ToSlot(lp);
        beforeOldest4[-t] = stored;
        oldestLanes[lane] = oldest;
        lowPassLanes[lane] = lp;
        oldest = stored;
    }
    const DoubleLanes o = LoadLanes(oldestLanes);
    const DoubleLanes lp = LoadLanes(lowPassLanes);
    // No tap of line 4 is its newest slot, so the newest is stored once, in its final form.
    const DoubleLanes newest4 = Widen(ToSlot(o * k.decay + u));
    AllpassLanes(at[4][kLine4Taps + 1] - lastLane, at[4][kLine4Taps] - lastLane, 0.5 * g);
    AllpassLanes(at[4][kLine4Taps + 3] - lastLane, at[4][kLine4Taps + 2] - lastLane, g);
    StoreSlots(at[4][kNewest] - lastLane, ToSlot(newest4 - lp * k.decay));
    return u - lp;
}

template <typename Format>
[[gnu::always_inline]] inline void RunChannelBody(ChannelWalk& walk, const ChunkControls& k,
                                                  const ChannelIo<typename Format::Sample>& io) {
    double memory = *walk.filterMemory;
    for (int f = 0; f < k.frames;) {
        const Segment segment = StartSegment(walk, k.frames - f);
        ptrdiff_t j = 0;
        for (; walk.framesApart && j + kLanes <= segment.frames; j += kLanes) {
            const int first = f + static_cast<int>(j);
            // Controls are stored latest frame first: lane 0, frame first + 3, comes first.
            const int r = k.frames - kLanes - first;
            alignas(sizeof(DoubleLanes)) double x[kLanes];
            alignas(sizeof(DoubleLanes)) double y[kLanes];
            for (int t = 0; t < kLanes; ++t) {
                const int lane = kLanes - 1 - t;
                x[lane] = Format::ToNetwork(io.src[(first + t) * io.stride]);
                memory = x[lane] * k.oneMinusCoef[r + lane] + k.coef[r + lane] * memory;
                y[lane] = memory;
            }
            const LaneControls lanes{LoadLanes(&k.diffusion[r]), LoadLanes(&k.decay[r]),
                                     &k.coef[r], &k.oneMinusCoef[r]};
            const DoubleLanes wet = LanesThroughLines(segment, j, LoadLanes(y), lanes);
            const DoubleLanes v =
                wet * LoadLanes(&k.wetOut[r]) + LoadLanes(x) * LoadLanes(&k.dryOut[r]);
            for (int t = 0; t < kLanes; ++t) {
                const int frame = first + t;
                if (frame < io.firstWritten) continue;
                io.dst[(frame - io.firstWritten) * io.stride] =
                    Format::FromNetwork(v[kLanes - 1 - t]);
            }
        }
        for (; j < segment.frames; ++j) {
            const int frame = f + static_cast<int>(j);
            const int r = k.frames - 1 - frame;
            const double x = Format::ToNetwork(io.src[frame * io.stride]);
            memory = x * k.oneMinusCoef[r] + k.coef[r] * memory;
            const double wet = FrameThroughLines(segment, j, memory, k.diffusion[r], k.decay[r],
                                                 k.coef[r], k.oneMinusCoef[r]);
            if (frame < io.firstWritten) continue;
            io.dst[(frame - io.firstWritten) * io.stride] =
                Format::FromNetwork(wet * k.wetOut[r] + x * k.dryOut[r]);
        }
        EndSegment(walk, segment.frames);
        f += static_cast<int>(segment.frames);
    }
    *walk.filterMemory = memory;
}

template <typename Format>
void RunChannelBaseline(ChannelWalk& walk, const ChunkControls& controls,
                        const ChannelIo<typename Format::Sample>& io) {
    RunChannelBody<Format>(walk, controls, io);
}

#ifndef QV_KERNEL_BASELINE_ONLY
// The same code for processors with AVX2, where four lanes of doubles fill one register.
template <typename Format>
[[gnu::target("avx2")]] void RunChannelAvx2(ChannelWalk& walk, const ChunkControls& controls,
                                            const ChannelIo<typename Format::Sample>& io) {
    RunChannelBody<Format>(walk, controls, io);
}
#endif

}  // namespace

template <typename Format>
void RunChannel(ChannelWalk& walk, const ChunkControls& controls,
                const ChannelIo<typename Format::Sample>& io) {
#ifndef QV_KERNEL_BASELINE_ONLY
    if (__builtin_cpu_supports("avx2")) return RunChannelAvx2<Format>(walk, controls, io);
#endif
    RunChannelBaseline<Format>(walk, controls, io);
}

template void RunChannel<Pcm16Samples>(ChannelWalk&, const ChunkControls&,
                                       const ChannelIo<int16_t>&);
template void RunChannel<Pcm8Samples>(ChannelWalk&, const ChunkControls&,
                                      const ChannelIo<int8_t>&);
template void RunChannel<FloatSamples>(ChannelWalk&, const ChunkControls&,
                                       const ChannelIo<float>&);
