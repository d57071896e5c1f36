// Slider values the tests choose: random ones inside a definition's ranges, set on an instance.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <qvhost/EffectInstance.h>
#include "Random.h"

namespace qvvalidate {

using SliderValues = std::array<double, qvhost::EffectInstance::kSliderCount>;

enum class SliderRange { Slider, Valid };

// One value a defined slider, uniformly inside the chosen range; the rest stay 0.
SliderValues RandomSliderValues(const qvhost::EffectInstance& instance, Random& random, SliderRange range);
// Each defined slider's default.
SliderValues DefaultSliderValues(const qvhost::EffectInstance& instance);
// "Name=value, ..." for every defined slider.
std::string SliderValuesText(const qvhost::EffectInstance& instance, const SliderValues& values);
// The values of every defined slider, with no keyframes.
void SetSliderValues(qvhost::EffectInstance& instance, const SliderValues& values);

}  // namespace qvvalidate
