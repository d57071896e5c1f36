// The signal path: one routine run for three sample types.
#pragma once

#include <cstdint>

#include "ReverbState.h"

// Computes a state's tap offsets from the lengths of its lines 3 and 4.
void ComputeTapOffsets(ReverbState* state);

// The one-pole low-pass coefficient for a brightness fraction, through the host's Cos and Sqrt.
double ComputeBrightnessCoef(const HostInRecord* in, double brightness);

#define REVERB_KERNEL_ARGS                                                                   \
    HostInRecord *inRecord, HostOutRecord *outRecord, bool firstCall, double diffusion,      \
        double decay, double brightness, double wetOut, double dryOut, double diffusionStep, \
        double decayStep, double brightnessStep, double wetOutStep, double dryOutStep,       \
        ReverbState *state

ErrorCode ReverbKernel16(REVERB_KERNEL_ARGS, const int16_t* src, int16_t* dst);
ErrorCode ReverbKernel8(REVERB_KERNEL_ARGS, const int8_t* src, int8_t* dst);
ErrorCode ReverbKernelFloat(REVERB_KERNEL_ARGS, const float* src, float* dst);

#undef REVERB_KERNEL_ARGS
