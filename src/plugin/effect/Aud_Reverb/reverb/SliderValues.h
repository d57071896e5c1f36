// A slider's value at both ends of a span, as the audio commands read it from the ParamList.
#pragma once

#include <cstdint>

#include "../host/HostAbi.h"

struct SliderSpan {
    double start;  // entry at the slider's position
    double end;    // entry at the position plus 7
};

// Values are held inside the slider's valid range, and a NaN, a missing list or a missing entry
// reads as the slider's default, so nothing a host passes can size a delay line or feed the
// network with a value the sliders could never produce.
SliderSpan ReadSlider(const ParamList params, int32_t position);
