#include "ReverbKernel.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "../host/Commands.h"
#include "ChannelWalk.h"
#include "network/StageGains.h"
#include "network/NetworkRun.h"
#include "network/SampleFormats.h"

namespace {

// The tap tables have a row for two channel indices only.
constexpr int kMaxChannels = kTapRows;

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

// The host's progress callback and the effect it reports for.
struct ProgressTarget {
    ReportProgressFn report;
    EffectRef effect;
};

int32_t ReportToHost(const void* context, int32_t done, int32_t total) {
    const auto& target = *static_cast<const ProgressTarget*>(context);
    return target.report(target.effect, done, total);
}

template <typename Format, int kChannels>
ErrorCode RunFrames(const HostInRecord& in, const FrameSpan& span, const ControlSet& c,
                    ReverbState& state, const typename Format::Sample* src,
                    typename Format::Sample* dst) {
    ChannelWalk walks[kChannels > 0 ? kChannels : 1];
    for (int ch = 0; ch < kChannels; ++ch) LoadChannelWalk(state, ch, walks[ch]);
    // The host's utilities are read only while Brightness moves (NaN counts as moving).
    const bool coefMoves = c[control::kBrightness].step != 0.0;
    const ProgressTarget target{in.ReportProgress, in.effectRef};
    // A host that takes no progress reports may leave the callback out.
    const NetworkNeeds needs{coefMoves ? in.utilities->Cos : nullptr,
                             coefMoves ? in.utilities->Sqrt : nullptr,
                             target.report != nullptr ? ReportToHost : nullptr, &target, span};
    const ErrorCode result =
        RunNetwork<Format, kChannels>(needs, c, state.brightnessCoef, walks, src, dst);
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

double ComputeBrightnessCoef(const HostInRecord* in, double brightness) {
    return BrightnessCoef(in->utilities->Cos, in->utilities->Sqrt, brightness);
}
