// The network's stages over one chunk (the signal flow is sketched in NetworkRun.h, and reads
// frame by frame in ReferenceNetwork.h, which these stages match bit for bit).
// The network runs a chunk stage by stage: the input low-pass of every frame, then lines 0 to 2,
// line 3 and line 4 each over every frame, then the output. The lines share nothing but the
// per-frame values s and u, so each ring still sees its frames in order, and each stage loops
// over few slots. Per-frame values are kept latest frame first, as the controls are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "ChannelIo.h"
#include "ChannelWalk.h"
#include "ChunkControls.h"
#include "FrameLanes.h"
#include "LaneOps.h"
#include "OutputShuffle.h"
#include "RingSegments.h"
#include "SampleFormats.h"
#include "SlotValue.h"

namespace network {

// A Schroeder all-pass section embedded in the ring between slots near and far; the second
// store reads slot far as just stored.
[[gnu::always_inline]] inline void AllpassStep(float* far, float* near, double gain) {
    *far = ToSlot(*far - gain * *near);
    *near = ToSlot(*far * gain + *near);
}

// The same section for a group of frames whose slots lie apart.
template <Isa kIsa, typename Doubles>
[[gnu::always_inline]] inline void AllpassLanes(float* far, float* near, Doubles gain) {
    constexpr int kFrames = kLaneCount<Doubles>;
    const Doubles nearValue = Widen<kIsa>(LoadSlots<kFrames>(near));
    const auto farValue = ToSlot<kIsa>(Widen<kIsa>(LoadSlots<kFrames>(far)) - gain * nearValue);
    StoreSlots(far, farValue);
    StoreSlots(near, ToSlot<kIsa>(Widen<kIsa>(farValue) * gain + nearValue));
}

// The low-passed input y of each frame as a slot holds it, and read back; it enters lines 0
// to 2 alike.
struct HeldInput {
    float slot[kChunkFrames];
    double value[kChunkFrames];
};

// The all-pass section of a ring of one slot, its near and far slot at once.
[[gnu::always_inline]] inline float OneSlotAllpass(float slot, double gain) {
    const float far = ToSlot(slot - gain * slot);
    return ToSlot(far * gain + far);
}

// A diffuser ring of one slot (Reverb Time 0): y is its newest and oldest slot at once, so a
// frame's all-pass works on its own y alone and frames run side by side; the slot keeps the
// chunk's latest frame.
template <Isa kIsa, int kLine>
[[gnu::always_inline]] inline void OneSlotDiffuserLine(RingWalk& ring, const ChunkControls& k,
                                                       const HeldInput& y, double* s) {
    constexpr double kWeight = kDiffuserWeights[kLine];
    constexpr int kFrames = kGroupFrames<kIsa>;
    int f = 0;
    for (; f + kFrames <= k.frames; f += kFrames) {
        const int r = LatestOfGroup<kFrames>(k, f);
        const auto g = LoadLanes<kFrames>(&k[control::kDiffusion][r]);
        const auto v = LoadLanes<kFrames>(&y.value[r]);
        const auto far = Widen<kIsa>(ToSlot<kIsa>(v - g * v));
        const auto a = Widen<kIsa>(ToSlot<kIsa>(far * g + far));
        StoreLanes(&s[r], kLine == 0 ? a : LoadLanes<kFrames>(&s[r]) + kWeight * a);
    }
    for (; f < k.frames; ++f) {
        const int r = Latest(k, f);
        const double a = OneSlotAllpass(y.slot[r], k[control::kDiffusion][r]);
        s[r] = kLine == 0 ? a : s[r] + kWeight * a;
    }
    if (k.frames > 0) ring.first[0] = OneSlotAllpass(y.slot[0], k[control::kDiffusion][0]);
}

// Line `line` of 0 to 2: y enters, passes the line's all-pass, and the oldest slot joins s
// with the line's weight.
template <Isa kIsa, int kLine>
[[gnu::always_inline]] inline void DiffuserLine(RingWalk& ring, const ChunkControls& k,
                                                const HeldInput& y, double* s) {
    constexpr double kWeight = kDiffuserWeights[kLine];
    if (ring.length == 1) return OneSlotDiffuserLine<kIsa, kLine>(ring, k, y, s);
    WalkRing<kIsa>(
        ring, k.frames,
        [&](const RingSegment& segment, ptrdiff_t j, ptrdiff_t frame) {
            const int r = Latest(k, frame);
            float* newest = segment.at[kNewest] - j;
            float* oldest = segment.at[kOldest] - j;
            *newest = y.slot[r];
            AllpassStep(oldest, newest, k[control::kDiffusion][r]);
            const double a = *oldest;
            s[r] = kLine == 0 ? a : s[r] + kWeight * a;
        },
        [&]<int kFrames>(const RingSegment& segment, ptrdiff_t j, ptrdiff_t frame) {
            const int r = LatestOfGroup<kFrames>(k, frame);
            float* newest = segment.at[kNewest] - j - (kFrames - 1);
            float* oldest = segment.at[kOldest] - j - (kFrames - 1);
            const auto g = LoadLanes<kFrames>(&k[control::kDiffusion][r]);
            const auto newSlot = LoadLanes<kFrames>(&y.value[r]);
            const auto far = ToSlot<kIsa>(Widen<kIsa>(LoadSlots<kFrames>(oldest)) - g * newSlot);
            const auto a = Widen<kIsa>(far);
            // A frame's oldest slot is the next frame's newest: the newest stores come last.
            StoreSlots(oldest, far);
            StoreSlots(newest, ToSlot<kIsa>(a * g + newSlot));
            StoreLanes(&s[r], kLine == 0 ? a : LoadLanes<kFrames>(&s[r]) + kWeight * a);
        });
}

// Line 3 recirculates through decay and holds three all-pass sections; s becomes u = s + d.
template <Isa kIsa>
[[gnu::always_inline]] inline void RecirculatingLine3(RingWalk& ring, const ChunkControls& k,
                                                      double* su) {
    const bool lastSectionFirst = ring.lastSectionFirst;
    WalkRing<kIsa>(
        ring, k.frames,
        [&](const RingSegment& segment, ptrdiff_t j, ptrdiff_t frame) {
            const int r = Latest(k, frame);
            float* const(&at)[kMaxOffsets] = segment.at;
            const double g = k[control::kDiffusion][r];
            const double d = *(at[kOldest] - j);
            *(at[kNewest] - j) = ToSlot(d * k[control::kDecay][r] + su[r]);
            AllpassStep(at[kLine3Taps + 1] - j, at[kLine3Taps] - j, kLine3SectionGains[0] * g);
            AllpassStep(at[kLine3Taps + 3] - j, at[kLine3Taps + 2] - j, kLine3SectionGains[1] * g);
            AllpassStep(at[kLine3Taps + 5] - j, at[kLine3Taps + 4] - j, kLine3SectionGains[2] * g);
            su[r] = su[r] + d;
        },
        [&]<int kFrames>(const RingSegment& segment, ptrdiff_t j, ptrdiff_t frame) {
            const int r = LatestOfGroup<kFrames>(k, frame);
            const ptrdiff_t last = j + kFrames - 1;
            float* const(&at)[kMaxOffsets] = segment.at;
            const auto g = LoadLanes<kFrames>(&k[control::kDiffusion][r]);
            const auto s = LoadLanes<kFrames>(&su[r]);
            if (lastSectionFirst) {
                AllpassLanes<kIsa>(at[kLine3Taps + 5] - last, at[kLine3Taps + 4] - last,
                                   kLine3SectionGains[2] * g);
            }
            // Every lane reads its oldest slot before any writes its newest, the next's oldest.
            const auto d = Widen<kIsa>(LoadSlots<kFrames>(at[kOldest] - last));
            StoreSlots(at[kNewest] - last, ToSlot<kIsa>(d * LoadLanes<kFrames>(&k[control::kDecay][r]) + s));
            AllpassLanes<kIsa>(at[kLine3Taps + 1] - last, at[kLine3Taps] - last,
                               kLine3SectionGains[0] * g);
            AllpassLanes<kIsa>(at[kLine3Taps + 3] - last, at[kLine3Taps + 2] - last,
                               kLine3SectionGains[1] * g);
            if (!lastSectionFirst) {
                AllpassLanes<kIsa>(at[kLine3Taps + 5] - last, at[kLine3Taps + 4] - last,
                                   kLine3SectionGains[2] * g);
            }
            StoreLanes(&su[r], s + d);
        });
}

// Line 4 recirculates through decay, holds two all-pass sections and low-passes its tail as it
// leaves the ring; u becomes u - lp, the reverberated signal.
[[gnu::always_inline]] inline void OneFrameOfLine4(const RingSegment& segment, ptrdiff_t j,
                                                   int r, const ChunkControls& k, double* su) {
    float* const(&at)[kMaxOffsets] = segment.at;
    const double g = k[control::kDiffusion][r];
    const double decay = k[control::kDecay][r];
    float* newest = at[kNewest] - j;
    float* oldest = at[kOldest] - j;
    float* beforeOldest = at[kBeforeOldest] - j;
    const double u = su[r];
    const double o = *oldest;
    *newest = ToSlot(o * decay + u);
    AllpassStep(at[kLine4Taps + 1] - j, at[kLine4Taps] - j, kLine4SectionGains[0] * g);
    AllpassStep(at[kLine4Taps + 3] - j, at[kLine4Taps + 2] - j, kLine4SectionGains[1] * g);
    const double lp = *oldest * k[control::kBrightness][r] + k.oneMinusCoef[r] * *beforeOldest;
    *beforeOldest = ToSlot(lp);
    *newest = ToSlot(*newest - lp * decay);
    su[r] = u - lp;
}

// Four frames whose slots lie apart but for the tail: each frame's oldest slot is the previous
// frame's low-pass output. The low-pass runs first, frame by frame, since nothing else of the
// four reads or writes its slots; the newest slots are written once, in their final form, as no
// tap of the line is the newest, and before the sections, so that a later frame's section meets
// an earlier frame's newest slot as frame by frame.
template <Isa kIsa>
[[gnu::always_inline]] inline void FourFramesOfLine4(const RingSegment& segment, ptrdiff_t j,
                                                     int r, const ChunkControls& k, double* su) {
    float* const(&at)[kMaxOffsets] = segment.at;
    const ptrdiff_t last = j + kLanes - 1;
    const double* coef = &k[control::kBrightness][r];
    const double* oneMinusCoef = &k.oneMinusCoef[r];
    float* beforeOldest = at[kBeforeOldest] - j;
    const float o0 = *(at[kOldest] - j);
    const double lp0 = o0 * coef[3] + oneMinusCoef[3] * beforeOldest[0];
    const float o1 = ToSlot(lp0);
    beforeOldest[0] = o1;
    const double lp1 = o1 * coef[2] + oneMinusCoef[2] * beforeOldest[-1];
    const float o2 = ToSlot(lp1);
    beforeOldest[-1] = o2;
    const double lp2 = o2 * coef[1] + oneMinusCoef[1] * beforeOldest[-2];
    const float o3 = ToSlot(lp2);
    beforeOldest[-2] = o3;
    const double lp3 = o3 * coef[0] + oneMinusCoef[0] * beforeOldest[-3];
    beforeOldest[-3] = ToSlot(lp3);

    const DoubleLanes g = LoadLanes(&k[control::kDiffusion][r]);
    const DoubleLanes decay = LoadLanes(&k[control::kDecay][r]);
    const DoubleLanes u = LoadLanes(&su[r]);
    const DoubleLanes o = {o3, o2, o1, o0};
    const DoubleLanes lp = JoinLanes(lp3, lp2, lp1, lp0);
    const DoubleLanes newest = Widen<kIsa>(ToSlot<kIsa>(o * decay + u));
    StoreSlots(at[kNewest] - last, ToSlot<kIsa>(newest - lp * decay));
    AllpassLanes<kIsa>(at[kLine4Taps + 1] - last, at[kLine4Taps] - last, kLine4SectionGains[0] * g);
    AllpassLanes<kIsa>(at[kLine4Taps + 3] - last, at[kLine4Taps + 2] - last,
                       kLine4SectionGains[1] * g);
    StoreLanes(&su[r], u - lp);
}

// Line 4's tail low-pass of each frame of a chunk, worked out before the rest of the line where
// the tail's slots meet no other slot of the line within a chunk (ChannelWalk::aheadFrames): the
// slot each frame reads before the tail writes it, and the low-pass output.
struct TailLowpass {
    double oldest[kChunkFrames];
    double lowpass[kChunkFrames];
};

// Where one channel's tail chain stands: the ring and the index of the slot before the oldest.
struct TailChain {
    float* first;
    ptrdiff_t length;
    ptrdiff_t beforeOldest;
    float oldest;  // the oldest slot's value, the frame before's held low-pass output

    void Start(const RingWalk& ring) {
        first = ring.first;
        length = ring.length;
        // The chunk's first frame: its newest slot, and the slot before the oldest from there.
        const ptrdiff_t newest = StepsBack(ring, 1);
        beforeOldest = newest + ring.offsets[kBeforeOldest];
        if (beforeOldest >= length) beforeOldest -= length;
        oldest = first[beforeOldest + 1 == length ? 0 : beforeOldest + 1];
    }

    [[gnu::always_inline]] void Step(const ChunkControls& k, int r, TailLowpass& tail) {
        float* slot = first + beforeOldest;
        const double o = oldest;
        const double lp = o * k[control::kBrightness][r] + k.oneMinusCoef[r] * *slot;
        oldest = ToSlot(lp);
        *slot = oldest;
        tail.oldest[r] = o;
        tail.lowpass[r] = lp;
        beforeOldest = (beforeOldest == 0 ? length : beforeOldest) - 1;
    }
};

[[gnu::always_inline]] inline void OneFrameOfLine4Ahead(const RingSegment& segment, ptrdiff_t j,
                                                        int r, const ChunkControls& k,
                                                        const TailLowpass& tail, double* su) {
    float* const(&at)[kMaxOffsets] = segment.at;
    const double g = k[control::kDiffusion][r];
    const double decay = k[control::kDecay][r];
    float* newest = at[kNewest] - j;
    const double u = su[r];
    const double lp = tail.lowpass[r];
    *newest = ToSlot(tail.oldest[r] * decay + u);
    AllpassStep(at[kLine4Taps + 1] - j, at[kLine4Taps] - j, kLine4SectionGains[0] * g);
    AllpassStep(at[kLine4Taps + 3] - j, at[kLine4Taps + 2] - j, kLine4SectionGains[1] * g);
    *newest = ToSlot(*newest - lp * decay);
    su[r] = u - lp;
}

template <Isa kIsa, int kFrames>
[[gnu::always_inline]] inline void GroupOfLine4Ahead(const RingSegment& segment, ptrdiff_t j,
                                                     int r, const ChunkControls& k,
                                                     const TailLowpass& tail, double* su) {
    float* const(&at)[kMaxOffsets] = segment.at;
    const ptrdiff_t last = j + kFrames - 1;
    const auto g = LoadLanes<kFrames>(&k[control::kDiffusion][r]);
    const auto decay = LoadLanes<kFrames>(&k[control::kDecay][r]);
    const auto u = LoadLanes<kFrames>(&su[r]);
    const auto lp = LoadLanes<kFrames>(&tail.lowpass[r]);
    const auto newest =
        Widen<kIsa>(ToSlot<kIsa>(LoadLanes<kFrames>(&tail.oldest[r]) * decay + u));
    StoreSlots(at[kNewest] - last, ToSlot<kIsa>(newest - lp * decay));
    AllpassLanes<kIsa>(at[kLine4Taps + 1] - last, at[kLine4Taps] - last, kLine4SectionGains[0] * g);
    AllpassLanes<kIsa>(at[kLine4Taps + 3] - last, at[kLine4Taps + 2] - last,
                       kLine4SectionGains[1] * g);
    StoreLanes(&su[r], u - lp);
}

// Line 4 of every channel side by side, over frames [j, end) of the segments from chunk frame
// f on, in groups of kFrames with the tail worked out ahead; returns where the groups end.
template <Isa kIsa, int kFrames, int kChannels>
[[gnu::always_inline]] inline ptrdiff_t Line4AheadInGroups(const RingSegment* segments, ptrdiff_t j,
                                                           ptrdiff_t end, ptrdiff_t f,
                                                           const ChunkControls& k,
                                                           const TailLowpass* tail,
                                                           double (*su)[kChunkFrames]) {
    for (; j + kFrames <= end; j += kFrames) {
        const int r = LatestOfGroup<kFrames>(k, f + j);
        for (int c = 0; c < kChannels; ++c) {
            GroupOfLine4Ahead<kIsa, kFrames>(segments[c], j, r, k, tail[c], su[c]);
        }
    }
    return j;
}

// Line 4 of every channel side by side. With the tail worked out ahead (tail non-null), the
// line runs in groups of frames wherever its slots lie apart; otherwise the tail low-pass is a
// chain from frame to frame here, and the processor overlaps one channel's chain with the
// other's.
template <Isa kIsa, int kChannels>
[[gnu::always_inline]] inline void RecirculatingLine4(ChannelWalk* walks, const ChunkControls& k,
                                                      double (*su)[kChunkFrames],
                                                      const TailLowpass* tail) {
    constexpr int kWide = kGroupFrames<kIsa>;
    int groupFrames = kWide;
    for (int c = 0; c < kChannels; ++c) groupFrames = std::min(groupFrames, walks[c].rings[4].groupFrames);
    RingSegment segments[kChannels];
    for (ptrdiff_t f = 0; f < k.frames;) {
        ptrdiff_t frames = k.frames - f;
        for (int c = 0; c < kChannels; ++c) {
            segments[c] = StartSegment(walks[c].rings[4], frames);
            frames = std::min(frames, segments[c].frames);
        }
        ptrdiff_t j = 0;
        if (tail != nullptr) {
            // The tail runs ahead only where the slots lie at least kLanes apart.
            if constexpr (kWide != kLanes) {
                if (groupFrames >= kWide) {
                    j = Line4AheadInGroups<kIsa, kWide, kChannels>(segments, j, frames, f, k, tail, su);
                }
            }
            j = Line4AheadInGroups<kIsa, kLanes, kChannels>(segments, j, frames, f, k, tail, su);
            for (; j < frames; ++j) {
                for (int c = 0; c < kChannels; ++c) {
                    OneFrameOfLine4Ahead(segments[c], j, Latest(k, f + j), k, tail[c], su[c]);
                }
            }
        } else {
            for (; groupFrames >= kLanes && j + kLanes <= frames; j += kLanes) {
                for (int c = 0; c < kChannels; ++c) {
                    FourFramesOfLine4<kIsa>(segments[c], j, LatestOfGroup<kLanes>(k, f + j), k, su[c]);
                }
            }
            for (; j < frames; ++j) {
                for (int c = 0; c < kChannels; ++c) {
                    OneFrameOfLine4(segments[c], j, Latest(k, f + j), k, su[c]);
                }
            }
        }
        for (int c = 0; c < kChannels; ++c) EndSegment(walks[c].rings[4], frames);
        f += frames;
    }
}

// Lines 3 and 4 with rings of one slot (Reverb Time 0): every step of a frame works on what the
// step before wrote, a chain from frame to frame that no grouping shortens. The slots stay in
// registers, and the chains of both lines and every channel overlap.
template <int kChannels>
[[gnu::always_inline]] inline void OneSlotLines3And4(ChannelWalk* walks, const ChunkControls& k,
                                                     double (*su)[kChunkFrames]) {
    float slot3[kChannels];
    float slot4[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        slot3[c] = walks[c].rings[3].first[0];
        slot4[c] = walks[c].rings[4].first[0];
    }
    for (int f = 0; f < k.frames; ++f) {
        const int r = Latest(k, f);
        const double g = k[control::kDiffusion][r];
        const double decay = k[control::kDecay][r];
#pragma GCC unroll 2
        for (int c = 0; c < kChannels; ++c) {
            const double s = su[c][r];
            const double d = slot3[c];
            float line3 = ToSlot(d * decay + s);
            line3 = OneSlotAllpass(line3, kLine3SectionGains[0] * g);
            line3 = OneSlotAllpass(line3, kLine3SectionGains[1] * g);
            slot3[c] = OneSlotAllpass(line3, kLine3SectionGains[2] * g);
            const double u = s + d;
            const double o = slot4[c];
            float line4 = ToSlot(o * decay + u);
            line4 = OneSlotAllpass(line4, kLine4SectionGains[0] * g);
            line4 = OneSlotAllpass(line4, kLine4SectionGains[1] * g);
            const double lp = line4 * k[control::kBrightness][r] + k.oneMinusCoef[r] * line4;
            slot4[c] = ToSlot(ToSlot(lp) - lp * decay);
            su[c][r] = u - lp;
        }
    }
    for (int c = 0; c < kChannels; ++c) {
        walks[c].rings[3].first[0] = slot3[c];
        walks[c].rings[4].first[0] = slot4[c];
    }
}

template <Isa kIsa, typename Format, int kChannels>
[[gnu::always_inline]] inline void RunChannelsBody(
    ChannelWalk* walks, const ChunkControls& k, const ChannelIo<typename Format::Sample>* io) {
    double x[kChannels][kChunkFrames];
    HeldInput y[kChannels];
    double su[kChannels][kChunkFrames];  // s, then u, then u - lp
    TailLowpass tail[kChannels];
    bool tailAhead = true;
    for (int c = 0; c < kChannels; ++c) tailAhead = tailAhead && walks[c].aheadFrames >= k.frames;

    // The input low-pass, a chain from frame to frame; the channels' chains overlap, and with
    // line 4's tail chains where those run ahead.
    const auto inputs = [&]<bool kTail>() {
        double memory[kChannels];
        TailChain chains[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            memory[c] = *walks[c].filterMemory;
            if (kTail) chains[c].Start(walks[c].rings[4]);
        }
        for (int f = 0; f < k.frames; ++f) {
            const int r = Latest(k, f);
            // Unrolled, so each chain's values stay in registers.
#pragma GCC unroll 2
            for (int c = 0; c < kChannels; ++c) {
                x[c][r] = Format::ToNetwork(io[c].src[f * kChannels]);
                memory[c] = ToFilterMemory(x[c][r] * k.oneMinusCoef[r] + k[control::kBrightness][r] * memory[c]);
                y[c].slot[r] = ToSlot(memory[c]);
                y[c].value[r] = y[c].slot[r];
                if (kTail) chains[c].Step(k, r, tail[c]);
            }
        }
        for (int c = 0; c < kChannels; ++c) *walks[c].filterMemory = memory[c];
    };
    if (tailAhead) {
        inputs.template operator()<true>();
    } else {
        inputs.template operator()<false>();
    }

    // Every channel's rings of a line have one length.
    const bool oneSlotLoops = walks[0].rings[3].length == 1 && walks[0].rings[4].length == 1;
    for (int c = 0; c < kChannels; ++c) {
        DiffuserLine<kIsa, 0>(walks[c].rings[0], k, y[c], su[c]);
        DiffuserLine<kIsa, 1>(walks[c].rings[1], k, y[c], su[c]);
        DiffuserLine<kIsa, 2>(walks[c].rings[2], k, y[c], su[c]);
        if (!oneSlotLoops) RecirculatingLine3<kIsa>(walks[c].rings[3], k, su[c]);
    }
    if (oneSlotLoops) {
        OneSlotLines3And4<kChannels>(walks, k, su);
    } else {
        RecirculatingLine4<kIsa, kChannels>(walks, k, su, tailAhead ? tail : nullptr);
    }

    WriteOutput<kIsa, Format, kChannels>(k, x, su, io);
}

}  // namespace network
