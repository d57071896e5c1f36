// The kernel's controls as one list: an id per control and one array of them, each control as
// its value at a run's first frame and the step that moves it after every frame. A new control
// is a row here, its slider in reverb/BlockControls.cpp and its use in a stage.
#pragma once

#include <array>

namespace control {

enum Id : int {
    kDiffusion,
    kDecay,
    kBrightness,
    kDryOut,
    kWetOut,
    kCount,
};

}  // namespace control

struct Control {
    double value;
    double step;
};

using ControlSet = std::array<Control, control::kCount>;
