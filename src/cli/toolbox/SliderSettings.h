// --set NAME=VALUE and --set NAME=V0@T0,V1@T1,...: a slider held at one value or automated by
// keyframes, checked against the slider's valid range before anything is rendered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <qvhost/EffectInstance.h>
#include "toolbox/SliderCatalog.h"
#include "toolbox/TimeAmount.h"

namespace qvcli {

struct SliderKey {
    TimeAmount time;
    double value;
};

struct SliderSetting {
    std::string typedName;
    std::vector<SliderKey> keys;  // one key without a time when `constant`
    bool constant = false;
};

// Syntax only; names and ranges are checked by ApplySliderSettings. Throws a usage error.
SliderSetting ParseSliderSetting(std::string_view argument);

// Sets each named slider's value or keyframes on `instance`; later settings of a slider
// replace earlier ones. Throws a usage error for an unknown name, a value out of range or
// keyframes out of time order.
void ApplySliderSettings(qvhost::EffectInstance& instance, const std::vector<SliderInfo>& sliders,
                         const std::vector<SliderSetting>& settings, double rate);

}  // namespace qvcli
