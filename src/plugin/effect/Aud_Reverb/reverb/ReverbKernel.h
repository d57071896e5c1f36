// The kernel as the render driver calls it, one routine for three sample types: the checks of
// CheckedKernel.h around the fast network (network/NetworkRun.h), run through each channel's
// walk. What it computes reads frame by frame in network/ReferenceNetwork.h.
#pragma once

#include <cstdint>

#include "../host/HostAbi.h"
#include "network/ControlSet.h"
#include "ReverbState.h"

// The one-pole low-pass coefficient for a brightness fraction, through the host's Cos and Sqrt.
double ComputeBrightnessCoef(const QvxHostInRecord* in, double brightness);

// Each runs every frame of the input span through the state's network and writes the frames from
// the output's start; the controls are their values at the span's first frame and per-frame steps.
QvxErrorCode ReverbKernel16(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall,
                            const ControlSet& controls, ReverbState* state, const int16_t* src,
                            int16_t* dst);
QvxErrorCode ReverbKernel8(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall,
                           const ControlSet& controls, ReverbState* state, const int8_t* src,
                           int8_t* dst);
QvxErrorCode ReverbKernelFloat(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall,
                               const ControlSet& controls, ReverbState* state, const float* src,
                               float* dst);
