// The controls as one record with a field each, as the tests' run tables name them; both
// kernels get them as their list.
#pragma once

#include "reverb/network/ControlSet.h"

struct KernelControls {
    Control diffusion;
    Control decay;
    Control brightness;
    Control dryOut;
    Control wetOut;

    operator ControlSet() const {
        ControlSet set;
        set[control::kDiffusion] = diffusion;
        set[control::kDecay] = decay;
        set[control::kBrightness] = brightness;
        set[control::kDryOut] = dryOut;
        set[control::kWetOut] = wetOut;
        return set;
    }
};
