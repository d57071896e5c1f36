#include "ReverbKernel.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "../host/Commands.h"
#include "BrightnessCoef.h"
#include "network/ChannelRun.h"
#include "ChannelWalk.h"
#include "network/SampleFormats.h"

namespace {

// The tap tables have a row for two channel indices only.
constexpr int kMaxChannels = kTapRows;
// Progress goes to the host on absolute frames whose low ten bits are clear.
constexpr int64_t kProgressMask = 0x3FF;

// Frames in 64 bits, so start + duration cannot wrap; a negative duration runs nothing.
struct FrameSpan {
    int64_t start;
    int64_t end;
    int64_t firstWritten;
    int32_t total;
};

// The state's lines and filter memory must hold a ring and an element for every channel the
// kernel touches; anything else would read and write outside the state's blocks.
bool NetworkFitsSound(const ReverbState& state, int channels) {
    if (channels == 0) return true;
    if (state.linesReady == 0 || state.filterMemory == nullptr) return false;
    for (const DelayLine& line : state.lines) {
        if (line.channels != channels || line.length < 1 || line.pointerTable == nullptr) {
            return false;
        }
    }
    return true;
}

// The controls of each frame of a chunk, as repeated sums; while brightness moves, the
// coefficient of every frame through the host's Cos and Sqrt, in frame order.
class ControlRamp {
public:
    // spanFrames: the most frames a chunk of the call can have.
    ControlRamp(const HostInRecord& in, const ControlSet& c, double coef, int spanFrames)
        : controls_(c),
          // NaN counts as a changing brightness, as any step that is not exactly zero.
          brightnessChanges_(c[control::kBrightness].step != 0.0),
          cosine_(brightnessChanges_ ? in.utilities->Cos : nullptr),
          squareRoot_(brightnessChanges_ ? in.utilities->Sqrt : nullptr),
          held_(!brightnessChanges_ && AllHold(c)),
          heldFrames_(spanFrames),
          coef_(coef) {}

    void Fill(ChunkControls& chunk, int frames) {
        chunk.frames = frames;
        // Held controls are the same in every frame: the chunk's entries are written once.
        if (held_ && filled_) return;
        filled_ = true;
        for (int r = (held_ ? heldFrames_ : frames) - 1; r >= 0; --r) {
            if (brightnessChanges_) {
                coef_ = BrightnessCoef(cosine_, squareRoot_, controls_[control::kBrightness].value);
            }
            // Unrolled, so that each control's form is picked while compiling.
#pragma GCC unroll 8
            for (int id = 0; id < control::kCount; ++id) {
                chunk.rows[id][r] = StageValue(control::Id(id), controls_[id].value);
            }
            chunk.oneMinusCoef[r] = 1 - coef_;
#pragma GCC unroll 8
            for (Control& c : controls_) c.value += c.step;
        }
    }

    double Coef() const { return coef_; }

private:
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

template <typename Format, int kChannels>
ErrorCode RunFrames(const HostInRecord& in, const FrameSpan& span, const ControlSet& c,
                    ReverbState& state, const typename Format::Sample* src,
                    typename Format::Sample* dst) {
    ChannelWalk walks[kChannels > 0 ? kChannels : 1];
    for (int ch = 0; ch < kChannels; ++ch) LoadChannelWalk(state, ch, walks[ch]);
    ControlRamp ramp(in, c, state.brightnessCoef,
                     static_cast<int>(std::clamp<int64_t>(span.end - span.start, 0, kChunkFrames)));
    const ReportProgressFn progress = in.ReportProgress;
    ChunkControls chunk;
    const int chunkFrames = ChunkFrames<kChannels>(walks);

    ErrorCode result = kErrNone;
    for (int64_t f = span.start; f < span.end && result == kErrNone;) {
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
        if constexpr (kChannels > 0) RunChannels<Format, kChannels>(walks, chunk, io);
        const int64_t last = end - 1;
        // A host that takes no progress reports may leave the callback out.
        if ((last & kProgressMask) == 0 && progress != nullptr) {
            result = progress(in.effectRef, static_cast<int32_t>(last - span.start), span.total);
        }
        f = end;
    }

    state.brightnessCoef = ramp.Coef();
    for (int ch = 0; ch < kChannels; ++ch) StoreChannelWalk(walks[ch], state, ch);
    return result;
}

template <typename Format>
ErrorCode ReverbKernel(HostInRecord* in, HostOutRecord* out, bool firstCall,
                       const ControlSet& controls, ReverbState* state,
                       const typename Format::Sample* src, typename Format::Sample* dst) {
    if (firstCall) ComputeTapOffsets(state);
    // The source's count is checked too: it decides how many rings each frame walks.
    if (out->destSound.channels > kMaxChannels || in->sourceSound.channels > kMaxChannels) {
        return kErrTooManyChannels;
    }
    // A negative channel count from the host is taken as no channels: the frames are counted
    // and reported, and no sample is read or written.
    const int channels = std::max<int>(0, in->sourceSound.channels);
    if (!NetworkFitsSound(*state, channels)) return kErrBadState;

    const int64_t first = in->startSample;
    const FrameSpan span{first, first + in->durationSamples, out->startSample, in->durationSamples};
    switch (channels) {
        case 0:
            return RunFrames<Format, 0>(*in, span, controls, *state, src, dst);
        case 1:
            return RunFrames<Format, 1>(*in, span, controls, *state, src, dst);
        default:
            return RunFrames<Format, 2>(*in, span, controls, *state, src, dst);
    }
}

}  // namespace

ErrorCode ReverbKernel16(HostInRecord* in, HostOutRecord* out, bool firstCall,
                         const ControlSet& controls, ReverbState* state, const int16_t* src,
                         int16_t* dst) {
    return ReverbKernel<Pcm16Samples>(in, out, firstCall, controls, state, src, dst);
}

ErrorCode ReverbKernel8(HostInRecord* in, HostOutRecord* out, bool firstCall,
                        const ControlSet& controls, ReverbState* state, const int8_t* src,
                        int8_t* dst) {
    return ReverbKernel<Pcm8Samples>(in, out, firstCall, controls, state, src, dst);
}

ErrorCode ReverbKernelFloat(HostInRecord* in, HostOutRecord* out, bool firstCall,
                            const ControlSet& controls, ReverbState* state, const float* src,
                            float* dst) {
    return ReverbKernel<FloatSamples>(in, out, firstCall, controls, state, src, dst);
}
