// The network's stages over one chunk (the signal flow is sketched in NetworkRun.h, and reads
// frame by frame in ReferenceNetwork.h, which these stages match bit for bit).
// The network runs a chunk stage by stage: the input low-pass of every frame, then lines 0 to 2,
// line 3 and line 4 each over every frame, then the output. The lines share nothing but the
// per-frame values s and u, so each ring still sees its frames in order, and each stage loops
// over few slots. Per-frame values are kept latest frame first, as the controls are.
//
// Each line's step is written once, for kFrames frames side by side (1, kLanes or 8; a single
// frame's lanes are plain values). One frame runs in the reference's order, reading back what
// it stored, as in a short ring its slots may meet; a group runs where its slots lie apart
// (ChannelWalk.h), in an order that keeps every slot's reads and writes as frame by frame.
#pragma once

#include <algorithm>
#include <cstddef>

#include "ChannelIo.h"
#include "ChannelWalk.h"
#include "ChunkControls.h"
#include "FrameLanes.h"
#include "LaneOps.h"
#include "NetworkShape.h"
#include "OutputShuffle.h"
#include "RingSegments.h"
#include "SlotValue.h"

namespace network {

// The slots of `role` as doubles.
template <Isa kIsa, int kFrames, typename Segment>
[[gnu::always_inline]] inline auto Held(const Segment& segment, int role, ptrdiff_t j) {
    return Widen<kIsa>(LoadSlots<kFrames>(SlotsOf<kFrames>(segment, role, j)));
}

// A Schroeder all-pass section embedded in the ring between the slots of nearRole and the role
// after it, far; nearIn is what near holds. Returns far as stored. In frame order near is read
// again after far's store: in a short ring the two may be one slot.
template <Isa kIsa, int kFrames, bool kInFrameOrder = kFrames == 1, typename Segment,
          typename Doubles>
[[gnu::always_inline]] inline auto Allpass(const Segment& segment, ptrdiff_t j, int nearRole,
                                           Doubles gain, Doubles nearIn) {
    float* near = SlotsOf<kFrames>(segment, nearRole, j);
    float* far = SlotsOf<kFrames>(segment, nearRole + 1, j);
    const auto farSlot = ToSlot<kIsa>(Widen<kIsa>(LoadSlots<kFrames>(far)) - gain * nearIn);
    StoreSlots(far, farSlot);
    if constexpr (kInFrameOrder) nearIn = Widen<kIsa>(LoadSlots<kFrames>(near));
    StoreSlots(near, ToSlot<kIsa>(Widen<kIsa>(farSlot) * gain + nearIn));
    return farSlot;
}

// The low-passed input y of each frame as a slot holds it, and read back; it enters lines 0
// to 2 alike.
struct HeldInput {
    float slot[kChunkFrames];
    double value[kChunkFrames];
};

// Line kLine of 0 to 2: y enters the newest slot, passes the all-pass between it and the oldest,
// and the oldest slot joins s with the line's weight.
template <Isa kIsa, int kLine>
struct DiffuserStep {
    static constexpr int kWidest = kGroupFrames<kIsa>;
    // Each frame's step starts from its own y alone (WalkRings' ring of one slot).
    static constexpr bool kApartInOneSlot = true;
    const ChunkControls& k;
    const HeldInput* y;
    double (*s)[kChunkFrames];

    template <int kFrames, bool kInFrameOrder = kFrames == 1, typename Segment>
    [[gnu::always_inline]] void operator()(int c, const Segment& segment, ptrdiff_t j,
                                           ptrdiff_t frame) const {
        const int r = LatestOfGroup<kFrames>(k, frame);
        const auto g = LoadLanes<kFrames>(&k[control::kDiffusion][r]);
        const auto in = LoadLanes<kFrames>(&y[c].value[r]);
        typename Group<kFrames>::Doubles a;
        if constexpr (kInFrameOrder) {
            // In a ring of one slot the section then reads y back as the oldest slot.
            StoreSlots(SlotsOf<kFrames>(segment, kNewest, j), LoadSlots<kFrames>(&y[c].slot[r]));
            Allpass<kIsa, kFrames, true>(segment, j, kNewest, g, in);
            a = Held<kIsa, kFrames>(segment, kOldest, j);
        } else {
            // A frame's oldest slot is the next frame's newest: y stays in registers, and the
            // newest stores come last.
            a = Widen<kIsa>(Allpass<kIsa, kFrames, false>(segment, j, kNewest, g, in));
        }
        double* sum = &s[c][r];
        StoreLanes(sum, kLine == 0 ? a : LoadLanes<kFrames>(sum) + kDiffuserWeights[kLine] * a);
    }
};

// Line 3: its oldest slot d returns through decay with s into the newest, then its three all-pass
// sections run; s becomes u = s + d.
template <Isa kIsa>
struct Line3Step {
    static constexpr int kWidest = kGroupFrames<kIsa>;
    static constexpr bool kApartInOneSlot = false;
    const ChunkControls& k;
    double (*su)[kChunkFrames];
    bool lastSectionFirst;  // for groups (ChannelWalk.h)

    template <int kFrames, typename Segment>
    [[gnu::always_inline]] void operator()(int c, const Segment& segment, ptrdiff_t j,
                                           ptrdiff_t frame) const {
        const int r = LatestOfGroup<kFrames>(k, frame);
        const auto g = LoadLanes<kFrames>(&k[control::kDiffusion][r]);
        const auto s = LoadLanes<kFrames>(&su[c][r]);
        // The sections' near slots, in tap order; each far slot is the role after its near.
        constexpr int kNear0 = kLine3Taps, kNear1 = kLine3Taps + 2, kNear2 = kLine3Taps + 4;
        const bool lastFirst = kFrames > 1 && lastSectionFirst;
        if (lastFirst) {
            Allpass<kIsa, kFrames>(segment, j, kNear2, kLine3SectionGains[2] * g,
                                   Held<kIsa, kFrames>(segment, kNear2, j));
        }
        // Every lane reads its oldest slot before any writes its newest, the next's oldest.
        const auto d = Held<kIsa, kFrames>(segment, kOldest, j);
        StoreSlots(SlotsOf<kFrames>(segment, kNewest, j),
                   ToSlot<kIsa>(d * LoadLanes<kFrames>(&k[control::kDecay][r]) + s));
        Allpass<kIsa, kFrames>(segment, j, kNear0, kLine3SectionGains[0] * g,
                               Held<kIsa, kFrames>(segment, kNear0, j));
        Allpass<kIsa, kFrames>(segment, j, kNear1, kLine3SectionGains[1] * g,
                               Held<kIsa, kFrames>(segment, kNear1, j));
        if (!lastFirst) {
            Allpass<kIsa, kFrames>(segment, j, kNear2, kLine3SectionGains[2] * g,
                                   Held<kIsa, kFrames>(segment, kNear2, j));
        }
        StoreLanes(&su[c][r], s + d);
    }
};

// Line 4's tail low-pass of each frame of a chunk, worked out before the rest of the line where
// the tail's slots meet no other slot of the line within a chunk (ChannelWalk::aheadFrames): the
// slot each frame reads before the tail writes it, and the low-pass output.
struct TailLowpass {
    double oldest[kChunkFrames];
    double lowpass[kChunkFrames];
};

// The tail low-pass of frame r: the oldest slot's value against the slot before the oldest,
// which takes the output as a slot holds it; so does `oldest`, the next frame's oldest slot.
// Returns the output.
[[gnu::always_inline]] inline double TailStep(float& oldest, float* beforeOldest,
                                              const ChunkControls& k, int r) {
    const double lp = oldest * k[control::kBrightness][r] + k.oneMinusCoef[r] * *beforeOldest;
    oldest = ToSlot(lp);
    *beforeOldest = oldest;
    return lp;
}

// Where one channel's tail chain stands when it runs ahead: the ring and the index of the slot
// before the oldest.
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
        tail.oldest[r] = oldest;
        tail.lowpass[r] = TailStep(oldest, first + beforeOldest, k, r);
        beforeOldest = (beforeOldest == 0 ? length : beforeOldest) - 1;
    }
};

// Line 4: it recirculates as line 3 does, holds two all-pass sections and low-passes its tail as
// it leaves the ring; u becomes u - lp, the reverberated signal. The tail is worked out ahead
// (kTailAhead, from `tail`) or here: after the sections for one frame, first for a group of
// kLanes, whose frames' slots lie apart but for the tail's: each frame's oldest slot is the frame
// before's low-pass output.
template <Isa kIsa, int kChannels, bool kTailAhead>
struct Line4Step {
    static constexpr int kWidest = kTailAhead ? kGroupFrames<kIsa> : kLanes;
    static constexpr bool kApartInOneSlot = false;
    const ChunkControls& k;
    double (*su)[kChunkFrames];
    const TailLowpass* tail;  // with the tail ahead, one per channel

    template <int kFrames, typename Segment>
    [[gnu::always_inline]] void operator()(int c, const Segment& segment, ptrdiff_t j,
                                           ptrdiff_t frame) const {
        const int r = LatestOfGroup<kFrames>(k, frame);
        const auto g = LoadLanes<kFrames>(&k[control::kDiffusion][r]);
        const auto decay = LoadLanes<kFrames>(&k[control::kDecay][r]);
        const auto u = LoadLanes<kFrames>(&su[c][r]);
        float* newest = SlotsOf<kFrames>(segment, kNewest, j);
        typename Group<kFrames>::Doubles o{};
        typename Group<kFrames>::Doubles lp{};
        if constexpr (kTailAhead) {
            o = LoadLanes<kFrames>(&tail[c].oldest[r]);
            lp = LoadLanes<kFrames>(&tail[c].lowpass[r]);
        } else if constexpr (kFrames == 1) {
            o = Held<kIsa, 1>(segment, kOldest, j);
        } else {
            static_assert(kFrames == kLanes);
            float* before = SlotsOf<kFrames>(segment, kBeforeOldest, j);
            float oldest = SlotsOf<kFrames>(segment, kOldest, j)[kFrames - 1];
            double frameOldest[kFrames];
            double frameLowpass[kFrames];
#pragma GCC unroll 4
            for (int i = kFrames - 1; i >= 0; --i) {
                frameOldest[i] = oldest;
                frameLowpass[i] = TailStep(oldest, before + i, k, r + i);
            }
            o = DoubleLanes{frameOldest[0], frameOldest[1], frameOldest[2], frameOldest[3]};
            lp = JoinLanes(frameLowpass[0], frameLowpass[1], frameLowpass[2], frameLowpass[3]);
        }
        const auto first = ToSlot<kIsa>(o * decay + u);
        if constexpr (kFrames == 1) {
            StoreSlots(newest, first);
        } else {
            // The newest slots are written once, in their final form, before the sections: no
            // tap is the newest, and a later frame's section meets an earlier frame's newest
            // slot as frame by frame.
            StoreSlots(newest, ToSlot<kIsa>(Widen<kIsa>(first) - lp * decay));
        }
        for (int i = 0; i < kTaps4 / 2; ++i) {
            const int near = kLine4Taps + 2 * i;
            Allpass<kIsa, kFrames>(segment, j, near, kLine4SectionGains[i] * g,
                                   Held<kIsa, kFrames>(segment, near, j));
        }
        if constexpr (kFrames == 1) {
            if constexpr (!kTailAhead) {
                float oldest = *SlotsOf<1>(segment, kOldest, j);
                lp = TailStep(oldest, SlotsOf<1>(segment, kBeforeOldest, j), k, r);
            }
            StoreSlots(newest, ToSlot<kIsa>(Held<kIsa, 1>(segment, kNewest, j) - lp * decay));
        }
        StoreLanes(&su[c][r], u - lp);
    }
};

// Lines 3 and 4 with rings of one slot (Reverb Time 0): every step of a frame works on what the
// step before wrote, a chain from frame to frame that no grouping shortens. The slots stay in
// registers, and the chains of both lines and every channel overlap.
template <Isa kIsa, int kChannels>
[[gnu::always_inline]] inline void OneSlotLines3And4(ChannelWalk* walks, const ChunkControls& k,
                                                     double (*su)[kChunkFrames]) {
    float slot3[kChannels];
    float slot4[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        slot3[c] = walks[c].rings[3].first[0];
        slot4[c] = walks[c].rings[4].first[0];
    }
    const Line3Step<kIsa> line3{k, su, false};
    const Line4Step<kIsa, kChannels, false> line4{k, su, nullptr};
    for (int f = 0; f < k.frames; ++f) {
#pragma GCC unroll 2
        for (int c = 0; c < kChannels; ++c) {
            line3.template operator()<1>(c, OneSlot{&slot3[c]}, 0, f);
            line4.template operator()<1>(c, OneSlot{&slot4[c]}, 0, f);
        }
    }
    for (int c = 0; c < kChannels; ++c) {
        walks[c].rings[3].first[0] = slot3[c];
        walks[c].rings[4].first[0] = slot4[c];
    }
}

// The input low-pass, a chain from frame to frame; the channels' chains overlap, and with line
// 4's tail chains where those run ahead (kTailAhead).
template <typename Format, int kChannels, bool kTailAhead>
[[gnu::always_inline]] inline void InputLowpass(ChannelWalk* walks, const ChunkControls& k,
                                                const ChannelIo<typename Format::Sample>* io,
                                                double (*x)[kChunkFrames], HeldInput* y,
                                                TailLowpass* tail) {
    double memory[kChannels];
    TailChain chains[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        memory[c] = *walks[c].filterMemory;
        if (kTailAhead) chains[c].Start(walks[c].rings[4]);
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
            if (kTailAhead) chains[c].Step(k, r, tail[c]);
        }
    }
    for (int c = 0; c < kChannels; ++c) *walks[c].filterMemory = memory[c];
}

// The network's stages over one chunk of kChannels channels, on the lane operations of kIsa.
template <Isa kIsa, typename Format, int kChannels>
[[gnu::always_inline]] inline void RunChunk(ChannelWalk* walks, const ChunkControls& k,
                                            const ChannelIo<typename Format::Sample>* io) {
    double x[kChannels][kChunkFrames];
    HeldInput y[kChannels];
    double su[kChannels][kChunkFrames];  // s, then u, then u - lp
    TailLowpass tail[kChannels];
    bool tailAhead = true;
    for (int c = 0; c < kChannels; ++c) tailAhead = tailAhead && walks[c].aheadFrames >= k.frames;
    if (tailAhead) {
        InputLowpass<Format, kChannels, true>(walks, k, io, x, y, tail);
    } else {
        InputLowpass<Format, kChannels, false>(walks, k, io, x, y, tail);
    }

    // Every channel's rings of a line have one length.
    const bool oneSlotLoops = walks[0].rings[3].length == 1 && walks[0].rings[4].length == 1;
    for (int c = 0; c < kChannels; ++c) {
        WalkRings<kIsa, 1>(walks + c, 0, k.frames, DiffuserStep<kIsa, 0>{k, y + c, su + c});
        WalkRings<kIsa, 1>(walks + c, 1, k.frames, DiffuserStep<kIsa, 1>{k, y + c, su + c});
        WalkRings<kIsa, 1>(walks + c, 2, k.frames, DiffuserStep<kIsa, 2>{k, y + c, su + c});
        if (!oneSlotLoops) {
            WalkRings<kIsa, 1>(walks + c, 3, k.frames,
                               Line3Step<kIsa>{k, su + c, walks[c].rings[3].lastSectionFirst});
        }
    }
    // Line 4 of every channel side by side: without the tail ahead its low-pass is a chain from
    // frame to frame, and the processor overlaps one channel's chain with the other's.
    if (oneSlotLoops) {
        OneSlotLines3And4<kIsa, kChannels>(walks, k, su);
    } else if (tailAhead) {
        WalkRings<kIsa, kChannels>(walks, 4, k.frames, Line4Step<kIsa, kChannels, true>{k, su, tail});
    } else {
        WalkRings<kIsa, kChannels>(walks, 4, k.frames, Line4Step<kIsa, kChannels, false>{k, su, nullptr});
    }

    WriteOutput<kIsa, Format, kChannels>(k, x, su, io);
}

}  // namespace network
