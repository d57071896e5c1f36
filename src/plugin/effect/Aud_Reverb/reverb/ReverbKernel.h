// The kernel as the render driver calls it, one routine for three sample types: the checks of
// CheckedKernel.h around the fast network (network/NetworkRun.h), run through each channel's
// walk. What it computes reads frame by frame in network/ReferenceNetwork.h.
#pragma once

#include <cstdint>

#include "../host/HostAbi.h"
#include "CheckedKernel.h"
#include "ReverbState.h"
#include "network/ControlSet.h"
#include "network/SampleFormats.h"

// The fast network over each channel's walk, loaded from the state and stored back.
struct WalkedNetwork {
    template <typename Format, int kChannels>
    static int32_t Run(const NetworkNeeds& needs, const ControlSet& controls, ReverbState& state,
                       const typename Format::Sample* src, typename Format::Sample* dst);
};

// Runs every frame of the input span through the state's network and writes the frames from the
// output's start; the controls are their values at the span's first frame and per-frame steps.
// src and dst hold Format's samples, as the records' buffers do.
template <typename Format>
inline constexpr auto ReverbKernel = RunCheckedKernel<WalkedNetwork, Format>;

// Compiled once, in ReverbKernel.cpp.
extern template QvxErrorCode RunCheckedKernel<WalkedNetwork, Pcm16Samples>(
    QvxHostInRecord*, QvxHostOutRecord*, bool, const ControlSet&, ReverbState*, const void*, void*);
extern template QvxErrorCode RunCheckedKernel<WalkedNetwork, Pcm8Samples>(
    QvxHostInRecord*, QvxHostOutRecord*, bool, const ControlSet&, ReverbState*, const void*, void*);
extern template QvxErrorCode RunCheckedKernel<WalkedNetwork, FloatSamples>(
    QvxHostInRecord*, QvxHostOutRecord*, bool, const ControlSet&, ReverbState*, const void*, void*);

// The one-pole low-pass coefficient for a brightness fraction, through the host's Cos and Sqrt.
double ComputeBrightnessCoef(const QvxHostInRecord* in, double brightness);
