#include "NetworkRun.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "StageGains.h"
#include "ChannelRun.h"
#include "SampleFormats.h"

namespace {

// The controls of each frame of a chunk, as repeated sums; while brightness moves, the
// coefficient of every frame through the caller's cosine and square root, in frame order.
class ControlRamp {
public:
    // spanFrames: the most frames a chunk of the call can have.
    ControlRamp(const NetworkNeeds& needs, const ControlSet& c, double coef, int spanFrames)
        : controls_(c),
          // NaN counts as a changing brightness, as any step that is not exactly zero.
          brightnessChanges_(c[control::kBrightness].step != 0.0),
          cosine_(brightnessChanges_ ? needs.cosine : nullptr),
          squareRoot_(brightnessChanges_ ? needs.squareRoot : nullptr),
          held_(!brightnessChanges_ && AllHold(c)),
          heldFrames_(spanFrames),
          coef_(coef) {}

    void Fill(ChunkControls& chunk, int frames) {
        chunk.frames = frames;
        if (held_) {
            // Held controls are the same in every frame: one frame's entries are worked out
            // and copied to every frame the call's chunks can have, once.
            if (!filled_ && heldFrames_ > 0) {
                WriteFrame(chunk, 0);
                for (auto& row : chunk.rows) std::fill(row + 1, row + heldFrames_, row[0]);
                std::fill(chunk.oneMinusCoef + 1, chunk.oneMinusCoef + heldFrames_,
                          chunk.oneMinusCoef[0]);
            }
            filled_ = true;
            return;
        }
        for (int r = frames - 1; r >= 0; --r) {
            if (brightnessChanges_) {
                coef_ = BrightnessCoef(cosine_, squareRoot_, controls_[control::kBrightness].value);
            }
            WriteFrame(chunk, r);
#pragma GCC unroll 8
            for (Control& c : controls_) c.value += c.step;
        }
    }

    double Coef() const { return coef_; }

private:
    void WriteFrame(ChunkControls& chunk, int r) const {
        // Unrolled, so that each control's form is picked while compiling.
#pragma GCC unroll 8
        for (int id = 0; id < control::kCount; ++id) {
            chunk.rows[id][r] = StageValue(control::Id(id), controls_[id].value);
        }
        chunk.oneMinusCoef[r] = 1 - coef_;
    }

    // Adding the step leaves the value as it is, to the bit, so it does after every frame.
    static bool Holds(const Control& c) {
        return std::bit_cast<uint64_t>(c.value + c.step) == std::bit_cast<uint64_t>(c.value);
    }
    static bool AllHold(const ControlSet& set) {
        return std::all_of(set.begin(), set.end(), Holds);
    }

    // A control's value as the stages take it; the levels go as they are.
    double StageValue(control::Id id, double value) const {
        switch (id) {
            case control::kDiffusion:
                return AllpassGain(value);
            case control::kDecay:
                return LoopDecay(value, coef_);
            case control::kBrightness:
                return coef_;
            default:
                return value;
        }
    }

    ControlSet controls_;
    const bool brightnessChanges_;
    double (*const cosine_)(double);
    double (*const squareRoot_)(double);
    const bool held_;
    const int heldFrames_;
    bool filled_ = false;
    double coef_;
};

// Chunks end at every frame that reports progress, so a stop from the host ends the call
// right after that frame, as it would frame by frame.
int64_t ChunkEnd(int64_t f, int64_t end, int chunkFrames) {
    const int64_t nextReport = (f + kProgressMask) & ~kProgressMask;
    return std::min({end, nextReport + 1, f + chunkFrames});
}

// Full chunks, or chunks short enough for line 4's tail to run ahead in every channel where
// that needs no fewer than kShortestAheadChunk frames.
template <int kChannels>
int ChunkFrames(const ChannelWalk* walks) {
    int ahead = kChunkFrames;
    for (int ch = 0; ch < kChannels; ++ch) ahead = std::min(ahead, walks[ch].aheadFrames);
    return ahead >= kShortestAheadChunk ? ahead : kChunkFrames;
}

}  // namespace

template <typename Format, int kChannels>
int32_t RunNetwork(const NetworkNeeds& needs, const ControlSet& c, double& coef,
                   ChannelWalk* walks, const typename Format::Sample* src,
                   typename Format::Sample* dst) {
    const FrameSpan& span = needs.span;
    ControlRamp ramp(needs, c, coef,
                     static_cast<int>(std::clamp<int64_t>(span.end - span.start, 0, kChunkFrames)));
    ChunkControls chunk;
    const int chunkFrames = ChunkFrames<kChannels>(walks);
    ChunkRun<Format, kChannels> runChunk = nullptr;
    if constexpr (kChannels > 0) runChunk = ChunkOnChosenPath<Format, kChannels>();

    int32_t result = 0;
    for (int64_t f = span.start; f < span.end && result == 0;) {
        const int64_t end = ChunkEnd(f, span.end, chunkFrames);
        const auto frames = static_cast<int>(end - f);
        ramp.Fill(chunk, frames);
        // Samples written before this chunk, and its first frame that is written.
        const int64_t written = std::max<int64_t>(0, f - std::max(span.start, span.firstWritten));
        const auto firstWritten =
            static_cast<int>(std::clamp<int64_t>(span.firstWritten - f, 0, frames));
        // Buffer order runs from the highest channel index down: in stereo the first sample of
        // a frame runs through ring 1 and row 1.
        ChannelIo<typename Format::Sample> io[kChannels > 0 ? kChannels : 1];
        for (int ch = 0; ch < kChannels; ++ch) {
            const int k = kChannels - 1 - ch;
            io[ch] = {src + (f - span.start) * kChannels + k,
                      firstWritten < frames ? dst + written * kChannels + k : nullptr,
                      firstWritten};
        }
        if constexpr (kChannels > 0) runChunk(walks, chunk, io);
        const int64_t last = end - 1;
        if ((last & kProgressMask) == 0 && needs.progress != nullptr) {
            result = needs.progress(needs.progressContext, static_cast<int32_t>(last - span.start),
                                    span.total);
        }
        f = end;
    }
    coef = ramp.Coef();
    return result;
}

#define QV_RUN_NETWORK(Format)                                                              \
    template int32_t RunNetwork<Format, 0>(const NetworkNeeds&, const ControlSet&, double&, \
                                           ChannelWalk*, const Format::Sample*,             \
                                           Format::Sample*);                                \
    template int32_t RunNetwork<Format, 1>(const NetworkNeeds&, const ControlSet&, double&, \
                                           ChannelWalk*, const Format::Sample*,             \
                                           Format::Sample*);                                \
    template int32_t RunNetwork<Format, 2>(const NetworkNeeds&, const ControlSet&, double&, \
                                           ChannelWalk*, const Format::Sample*,             \
                                           Format::Sample*);
QV_RUN_NETWORK(Pcm16Samples)
QV_RUN_NETWORK(Pcm8Samples)
QV_RUN_NETWORK(FloatSamples)
#undef QV_RUN_NETWORK
