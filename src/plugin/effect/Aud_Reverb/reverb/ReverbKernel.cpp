#include "ReverbKernel.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "../host/Commands.h"
#include "BrightnessCoef.h"
#include "ChannelNetwork.h"
#include "SampleFormats.h"

namespace {

// The tap tables have a row for two channel indices only.
constexpr int kMaxChannels = kTapRows;
// Progress goes to the host on absolute frames whose low ten bits are clear.
constexpr int64_t kProgressMask = 0x3FF;

struct Controls {
    double diffusion;
    double decay;
    double brightness;
    double wetOut;
    double dryOut;

    void Advance(const Controls& step) {
        diffusion += step.diffusion;
        decay += step.decay;
        brightness += step.brightness;
        wetOut += step.wetOut;
        dryOut += step.dryOut;
    }
};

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

template <typename Format, int kChannels>
ErrorCode RunFrames(const HostInRecord& in, const FrameSpan& span, Controls value,
                    const Controls& step, ReverbState& state, const typename Format::Sample* src,
                    typename Format::Sample* dst) {
    std::array<ChannelNetwork, kChannels> networks;
    std::array<double, kChannels> filterMemory;
    for (int ch = 0; ch < kChannels; ++ch) {
        networks[ch].Load(state, ch);
        filterMemory[ch] = state.filterMemory[ch];
    }
    // NaN counts as a changing brightness, as any step that is not exactly zero.
    const bool brightnessChanges = step.brightness != 0.0;
    double (*const cosine)(double) = brightnessChanges ? in.utilities->Cos : nullptr;
    double (*const squareRoot)(double) = brightnessChanges ? in.utilities->Sqrt : nullptr;
    const ReportProgressFn progress = in.ReportProgress;
    double coef = state.brightnessCoef;

    ErrorCode result = kErrNone;
    for (int64_t f = span.start; f < span.end; ++f) {
        if (brightnessChanges) coef = BrightnessCoef(cosine, squareRoot, value.brightness);
        const FrameControls frame{value.diffusion, value.decay, coef, 1 - coef};
        const bool written = f >= span.firstWritten;
        // Buffer order runs from the highest channel index down: in stereo the first sample of
        // a frame runs through ring 1 and row 1.
        for (int k = 0; k < kChannels; ++k) {
            const int ch = kChannels - 1 - k;
            const double x = Format::ToNetwork(src[k]);
            const double wet = networks[ch].Process(x, filterMemory[ch], frame);
            if (written) dst[k] = Format::FromNetwork(wet * value.wetOut + x * value.dryOut);
        }
        src += kChannels;
        if (written) dst += kChannels;
        // A host that takes no progress reports may leave the callback out.
        if ((f & kProgressMask) == 0 && progress != nullptr) {
            result = progress(in.effectRef, static_cast<int32_t>(f - span.start), span.total);
        }
        value.Advance(step);
        if (result != kErrNone) break;
    }

    state.brightnessCoef = coef;
    for (int ch = 0; ch < kChannels; ++ch) {
        networks[ch].StorePositions(state, ch);
        state.filterMemory[ch] = filterMemory[ch];
    }
    return result;
}

template <typename Format>
ErrorCode ReverbKernel(HostInRecord* in, HostOutRecord* out, bool firstCall, const Controls& start,
                       const Controls& step, ReverbState* state, const typename Format::Sample* src,
                       typename Format::Sample* dst) {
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
            return RunFrames<Format, 0>(*in, span, start, step, *state, src, dst);
        case 1:
            return RunFrames<Format, 1>(*in, span, start, step, *state, src, dst);
        default:
            return RunFrames<Format, 2>(*in, span, start, step, *state, src, dst);
    }
}

}  // namespace

#define REVERB_KERNEL(name, Format)                                                               \
    ErrorCode name(HostInRecord* in, HostOutRecord* out, bool firstCall, double diffusion,        \
                   double decay, double brightness, double wetOut, double dryOut,                 \
                   double diffusionStep, double decayStep, double brightnessStep,                 \
                   double wetOutStep, double dryOutStep, ReverbState* state,                      \
                   const Format::Sample* src, Format::Sample* dst) {                              \
        return ReverbKernel<Format>(                                                              \
            in, out, firstCall, {diffusion, decay, brightness, wetOut, dryOut},                   \
            {diffusionStep, decayStep, brightnessStep, wetOutStep, dryOutStep}, state, src, dst); \
    }

REVERB_KERNEL(ReverbKernel16, Pcm16Samples)
REVERB_KERNEL(ReverbKernel8, Pcm8Samples)
REVERB_KERNEL(ReverbKernelFloat, FloatSamples)

#undef REVERB_KERNEL
