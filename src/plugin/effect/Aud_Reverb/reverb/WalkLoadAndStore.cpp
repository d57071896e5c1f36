#include "WalkLoadAndStore.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "network/ChunkControls.h"

namespace {

// A stored offset may come from other lines than these (or from nowhere, in a state that never
// had them computed); reducing it to the ring keeps every stage inside its ring.
ptrdiff_t ReduceToRing(int64_t slot, ptrdiff_t length) {
    if (slot >= 0 && slot < length) return static_cast<ptrdiff_t>(slot);
    const ptrdiff_t reduced = static_cast<ptrdiff_t>(slot % length);
    return reduced < 0 ? reduced + length : reduced;
}

// Slot pairs that several frames of one run may share, because the lanes take them in the
// order the frames would: a line's oldest slot is the next frame's newest, and in line 4 the
// slot before the oldest becomes the oldest, then the newest two frames on.
constexpr bool MayShare(int line, int a, int b) {
    const auto pair = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
    if (pair(kNewest, kOldest)) return true;
    return line == 4 && (pair(kOldest, kBeforeOldest) || pair(kNewest, kBeforeOldest));
}

// Line 3's stages in the order a frame runs them: its oldest slot is read, its newest written,
// then its three sections, each reading and writing its pair of slots.
constexpr int Line3Stage(int role) {
    return role == kOldest ? 0 : role == kNewest ? 1 : 2 + (role - kLine3Taps) / 2;
}

// The order a group may run them in instead, the last section first: at short Reverb Times that
// section's far slot lies a few frames before the oldest, which a later frame reads.
constexpr int Line3StageLastSectionFirst(int role) {
    const int stage = Line3Stage(role);
    return stage == 4 ? 0 : stage + 1;
}

// The most frames a group may have for two slots of line 3 when it runs the stages in the order
// `Stage`. A group runs each stage for all its frames before the next stage, and within a stage
// reads every lane before it writes any. Frame i's slot of role a is frame j's of role b when
// i - j = offset a - offset b (mod length). In one stage, any two frames meeting so would see
// each other's slots in the wrong order, and two sections on one slot in one frame would lose
// the re-read of its first store. In two stages, a frame's earlier stage runs before a later
// frame's later stage as frame by frame; only a later frame's earlier stage meeting an earlier
// frame's later stage, i - j from 1 to the group's frames - 1, would be out of order, and in one
// frame two stages on one slot must run in the frame's own order.
template <int (*Stage)(int)>
ptrdiff_t Line3Apart(const RingWalk& ring, int a, int b) {
    if (Stage(a) == Stage(b)) {
        const ptrdiff_t apart = std::max(ring.offsets[a], ring.offsets[b]) -
                                std::min(ring.offsets[a], ring.offsets[b]);
        return std::min(apart, ring.length - apart);
    }
    if (Stage(a) > Stage(b)) std::swap(a, b);
    ptrdiff_t earlierFirst = ring.offsets[a] - ring.offsets[b];
    if (earlierFirst < 0) earlierFirst += ring.length;
    if (earlierFirst != 0) return earlierFirst;
    return Line3Stage(a) < Line3Stage(b) ? ring.length : 0;
}

// Line 4's groups write their newest slots, in their final form, before the sections: frame
// i's newest is frame i + t's tap t, which that later frame's section then meets as frame by
// frame. Only a tap within the group's frames of the ring's end (an earlier frame's tap on a
// later frame's newest) or on the newest itself (its slot not yet final) would be out of order.
ptrdiff_t Line4NewestApart(const RingWalk& ring, int tap) {
    return ring.offsets[tap] == 0 ? 0 : ring.length - ring.offsets[tap];
}

constexpr int GroupOf(ptrdiff_t closest) { return closest >= 8 ? 8 : closest >= kLanes ? kLanes : 1; }

// The most consecutive frames (1, kLanes or 8) of which no two touch the same slot, but for the
// pairs above; within one frame, every offset of lines 0 to 2 and 4 is a slot of its own. A
// group of frames spans at most a quarter of line 4's ring. In lines 0 to 2 it may span all but
// one slot of the ring: a frame's newest slot is then no oldest slot of the group but the next
// frame's, which the group writes last.
// Per line, so the pairs are known when compiling and the loops unroll into plain code.
template <int kLine>
int GroupFrames(const RingWalk& ring) {
    constexpr int kCount = kLine == 4 ? kLine4Taps + kTaps4 : 2;
    ptrdiff_t closest = kLine == 4 ? ring.length / 4 : ring.length - 1;
#pragma GCC unroll 8
    for (int a = 0; a < kCount; ++a) {
#pragma GCC unroll 8
        for (int b = a + 1; b < kCount; ++b) {
            if (MayShare(kLine, a, b)) continue;
            if (kLine == 4 && a == kNewest && b >= kLine4Taps) {
                closest = std::min(closest, Line4NewestApart(ring, b));
                continue;
            }
            const ptrdiff_t apart = ring.offsets[a] > ring.offsets[b] ? ring.offsets[a] - ring.offsets[b]
                                                                      : ring.offsets[b] - ring.offsets[a];
            closest = std::min({closest, apart, ring.length - apart});
        }
    }
    return GroupOf(closest);
}

// Line 3's group size in the order of its stages `Stage`.
template <int (*Stage)(int)>
int Line3GroupFrames(const RingWalk& ring) {
    constexpr int kCount = kLine3Taps + kTaps3;
    ptrdiff_t closest = ring.length / 4;
#pragma GCC unroll 8
    for (int a = 0; a < kCount; ++a) {
#pragma GCC unroll 8
        for (int b = a + 1; b < kCount; ++b) closest = std::min(closest, Line3Apart<Stage>(ring, a, b));
    }
    return GroupOf(closest);
}

// Line 3 runs its last section first where that makes for larger groups.
void ChooseLine3Order(RingWalk& line3) {
    const int inOrder = Line3GroupFrames<Line3Stage>(line3);
    const int lastFirst = Line3GroupFrames<Line3StageLastSectionFirst>(line3);
    line3.lastSectionFirst = lastFirst > inOrder;
    line3.groupFrames = std::max(inOrder, lastFirst);
}

// The tail reads the oldest slot and writes the one before it; frame n's slot before the oldest
// is frame m's tap t when n - m = length - 2 - t, and its newest when n - m = length - 2. Over a
// chunk of frames no more than every such distance, each slot the tail meets is touched by the
// rest of the line only in later frames, so working the tail out first keeps every slot's order
// of reads and writes. The most frames that holds for, up to kChunkFrames; 0 where the line
// runs frame by frame.
int TailAheadFrames(const RingWalk& line4) {
    if (line4.groupFrames < kLanes) return 0;
    ptrdiff_t frames = std::min<ptrdiff_t>(kChunkFrames, line4.length - 2);
    for (int role = kLine4Taps; role < line4.offsetCount; ++role) {
        frames = std::min(frames, line4.length - 2 - line4.offsets[role]);
    }
    return static_cast<int>(std::max<ptrdiff_t>(frames, 0));
}

// The shape of channel ch's walk, from the lengths and offsets already in `walk`.
WalkShape WorkOutShape(ChannelWalk walk, const ReverbState& state, int ch) {
    WalkShape shape;
    for (int k = 0; k < kLineCount; ++k) shape.lengths[k] = state.lines[k].length;
    RingWalk& line3 = walk.rings[3];
    for (int e = 0; e < kTaps3; ++e) {
        shape.taps3[e] = state.taps.line3[ch][e];
        line3.offsets[kLine3Taps + e] = ReduceToRing(shape.taps3[e], line3.length);
        shape.offsets3[e] = static_cast<int32_t>(line3.offsets[kLine3Taps + e]);
    }
    line3.offsetCount = kLine3Taps + kTaps3;
    RingWalk& line4 = walk.rings[4];
    line4.offsets[kBeforeOldest] = ReduceToRing(-2, line4.length);
    shape.beforeOldest = static_cast<int32_t>(line4.offsets[kBeforeOldest]);
    for (int e = 0; e < kTaps4; ++e) {
        shape.taps4[e] = state.taps.line4[ch][e];
        line4.offsets[kLine4Taps + e] = ReduceToRing(shape.taps4[e], line4.length);
        shape.offsets4[e] = static_cast<int32_t>(line4.offsets[kLine4Taps + e]);
    }
    line4.offsetCount = kLine4Taps + kTaps4;
    shape.groupFrames[0] = static_cast<uint8_t>(GroupFrames<0>(walk.rings[0]));
    shape.groupFrames[1] = static_cast<uint8_t>(GroupFrames<1>(walk.rings[1]));
    shape.groupFrames[2] = static_cast<uint8_t>(GroupFrames<2>(walk.rings[2]));
    ChooseLine3Order(line3);
    shape.groupFrames[3] = static_cast<uint8_t>(line3.groupFrames);
    shape.line3LastSectionFirst = line3.lastSectionFirst;
    line4.groupFrames = GroupFrames<4>(line4);
    shape.groupFrames[4] = static_cast<uint8_t>(line4.groupFrames);
    shape.aheadFrames = TailAheadFrames(line4);
    return shape;
}

bool ShapeHolds(const WalkShape& shape, const ReverbState& state, int ch) {
    for (int k = 0; k < kLineCount; ++k) {
        if (shape.lengths[k] != state.lines[k].length) return false;
    }
    for (int e = 0; e < kTaps3; ++e) {
        if (shape.taps3[e] != state.taps.line3[ch][e]) return false;
    }
    for (int e = 0; e < kTaps4; ++e) {
        if (shape.taps4[e] != state.taps.line4[ch][e]) return false;
    }
    return true;
}

}  // namespace

void LoadChannelWalk(ReverbState& state, int ch, ChannelWalk& walk) {
    walk.filterMemory = &state.filterMemory[ch];
    for (int k = 0; k < kLineCount; ++k) {
        const DelayLine& line = state.lines[k];
        RingWalk& ring = walk.rings[k];
        ring.first = line.pointerTable[line.channels + ch];
        ring.length = line.length;
        ring.position = line.pointerTable[ch] - ring.first;
        ring.offsets[kNewest] = 0;
        ring.offsets[kOldest] = ring.length - 1;
        ring.offsetCount = 2;
    }
    WalkShape& shape = state.walkShapes[ch];
    if (!ShapeHolds(shape, state, ch)) shape = WorkOutShape(walk, state, ch);
    RingWalk& line3 = walk.rings[3];
    for (int e = 0; e < kTaps3; ++e) line3.offsets[kLine3Taps + e] = shape.offsets3[e];
    line3.offsetCount = kLine3Taps + kTaps3;
    RingWalk& line4 = walk.rings[4];
    line4.offsets[kBeforeOldest] = shape.beforeOldest;
    for (int e = 0; e < kTaps4; ++e) line4.offsets[kLine4Taps + e] = shape.offsets4[e];
    line4.offsetCount = kLine4Taps + kTaps4;
    for (int k = 0; k < kLineCount; ++k) {
        walk.rings[k].groupFrames = shape.groupFrames[k];
        walk.rings[k].lastSectionFirst = false;
    }
    line3.lastSectionFirst = shape.line3LastSectionFirst;
    walk.aheadFrames = shape.aheadFrames;
}

void StoreChannelWalk(const ChannelWalk& walk, const ReverbState& state, int ch) {
    for (int k = 0; k < kLineCount; ++k) {
        const RingWalk& ring = walk.rings[k];
        state.lines[k].pointerTable[ch] = ring.first + ring.position;
    }
}
