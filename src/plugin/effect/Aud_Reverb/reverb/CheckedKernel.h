// What every run of the kernel does around its network: it checks the host's records against
// the state and hands the network the host's cosine, square root and progress callback. The
// shipped kernel (ReverbKernel.cpp) runs the fast network through each channel's walk; the tests'
// oracle runs the frame-by-frame one (network/ReferenceNetwork.h) behind the same checks.
#pragma once

#include <algorithm>
#include <cstdint>

#include "../host/HostAbi.h"
#include "ReverbState.h"
#include "TapOffsets.h"
#include "network/ControlSet.h"
#include "network/NetworkRun.h"

// The host's progress callback and the effect it reports for.
struct ProgressTarget {
    QvxReportProgressFn report;
    QvxEffectRef effect;
};

inline int32_t ReportToHost(const void* context, int32_t done, int32_t total) {
    const auto& target = *static_cast<const ProgressTarget*>(context);
    return target.report(target.effect, done, total);
}

// The tap tables have a row for two channel indices only.
inline constexpr int kMaxChannels = kTapRows;

// The state's lines and filter memory must hold a ring and an element for every channel the
// kernel touches; anything else would read and write outside the state's blocks.
inline bool NetworkFitsSound(const ReverbState& state, int channels) {
    if (channels == 0) return true;
    if (state.linesReady == 0 || state.filterMemory == nullptr) return false;
    for (const DelayLine& line : state.lines) {
        if (line.channels != channels || line.length < 1 || line.pointerTable == nullptr) {
            return false;
        }
    }
    return true;
}

// Network::Run<Format, kChannels>(needs, controls, state, src, dst) runs the checked span; src and
// dst hold Format's samples.
template <typename Network, typename Format>
QvxErrorCode RunCheckedKernel(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall,
                              const ControlSet& controls, ReverbState* state, const void* src,
                              void* dst) {
    if (firstCall) ComputeTapOffsets(state);
    // The source's count is checked too: it decides how many rings each frame walks.
    if (out->destSound.channels > kMaxChannels || in->sourceSound.channels > kMaxChannels) {
        return QVX_ERR_TOO_MANY_CHANNELS;
    }
    // A negative channel count from the host is taken as no channels: the frames are counted
    // and reported, and no sample is read or written.
    const int channels = std::max<int>(0, in->sourceSound.channels);
    if (!NetworkFitsSound(*state, channels)) return QVX_ERR_BAD_STATE;

    const int64_t first = in->startSample;
    // The host's utilities are read only while Brightness moves (NaN counts as moving).
    const bool coefMoves = controls[control::kBrightness].step != 0.0;
    const ProgressTarget target{in->ReportProgress, in->effectRef};
    // A host that takes no progress reports may leave the callback out.
    const NetworkNeeds needs{
        coefMoves ? in->utilities->Cos : nullptr, coefMoves ? in->utilities->Sqrt : nullptr,
        target.report != nullptr ? ReportToHost : nullptr, &target,
        FrameSpan{first, first + in->durationSamples, out->startSample, in->durationSamples}};
    using Sample = typename Format::Sample;
    const auto* samples = static_cast<const Sample*>(src);
    auto* written = static_cast<Sample*>(dst);
    switch (channels) {
        case 0:
            return Network::template Run<Format, 0>(needs, controls, *state, samples, written);
        case 1:
            return Network::template Run<Format, 1>(needs, controls, *state, samples, written);
        default:
            return Network::template Run<Format, 2>(needs, controls, *state, samples, written);
    }
}
