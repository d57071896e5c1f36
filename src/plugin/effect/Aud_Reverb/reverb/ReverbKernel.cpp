/*
 * Runs the fast network on per-channel walks taken from the reverb state and put back afterwards,
 * and compiles the checked kernel once for each sample format.
 */
#include "ReverbKernel.h"

#include <cstdint>

#include "WalkLoadAndStore.h"
#include "network/NetworkRun.h"
#include "network/StageGains.h"

template <typename Format, int kChannels>
int32_t WalkedNetwork::Run(const NetworkNeeds& needs, const ControlSet& controls,
                           ReverbState& state, const typename Format::Sample* src,
                           typename Format::Sample* dst) {
    // A C++ array cannot have zero elements, so with kChannels at 0 one element is declared and
    // both loops skip it.
    ChannelWalk walks[kChannels > 0 ? kChannels : 1];
    for (int ch = 0; ch < kChannels; ++ch) LoadChannelWalk(state, ch, walks[ch]);
    const int32_t result =
        RunNetwork<Format, kChannels>(needs, controls, state.brightnessCoef, walks, src, dst);
    // Stored back whatever the result, since the network advanced the local walks and the next
    // block loads from the state.
    for (int ch = 0; ch < kChannels; ++ch) StoreChannelWalk(walks[ch], state, ch);
    return result;
}

// Run's body is visible only in this source, so a new sample format needs its own instantiation
// here for callers elsewhere to link.
template QvxErrorCode RunCheckedKernel<WalkedNetwork, Pcm16Samples>(
    QvxHostInRecord*, QvxHostOutRecord*, bool, const ControlSet&, ReverbState*, const void*, void*);
template QvxErrorCode RunCheckedKernel<WalkedNetwork, Pcm8Samples>(
    QvxHostInRecord*, QvxHostOutRecord*, bool, const ControlSet&, ReverbState*, const void*, void*);
template QvxErrorCode RunCheckedKernel<WalkedNetwork, FloatSamples>(
    QvxHostInRecord*, QvxHostOutRecord*, bool, const ControlSet&, ReverbState*, const void*, void*);

double ComputeBrightnessCoef(const QvxHostInRecord* in, double brightness) {
    return BrightnessCoef(in->utilities->Cos, in->utilities->Sqrt, brightness);
}
