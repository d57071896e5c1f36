/*
 * Fills, prints and applies one value per slider of an effect. Index k of the value array belongs
 * to definition k throughout, and each loop stops at the shorter of the two, so surplus
 * definitions are ignored and surplus values stay zero.
 */
#include "SliderChoices.h"

#include <cstdio>

namespace qvvalidate {

// Draws once per defined slider in definition order, so the same generator state and definitions
// give the same values.
SliderValues RandomSliderValues(const qvhost::EffectInstance& instance, Random& random, SliderRange range) {
    SliderValues values{};
    const auto& definitions = instance.Definitions();
    for (size_t k = 0; k < definitions.size() && k < values.size(); ++k) {
        const QvxParamDef& def = definitions[k];
        values[k] = range == SliderRange::Slider ? random.Uniform(def.sliderMin, def.sliderMax)
                                                 : random.Uniform(def.validMin, def.validMax);
    }
    return values;
}

SliderValues DefaultSliderValues(const qvhost::EffectInstance& instance) {
    SliderValues values{};
    const auto& definitions = instance.Definitions();
    for (size_t k = 0; k < definitions.size() && k < values.size(); ++k) values[k] = definitions[k].defaultValue;
    return values;
}

std::string SliderValuesText(const qvhost::EffectInstance& instance, const SliderValues& values) {
    std::string text;
    const auto& definitions = instance.Definitions();
    for (size_t k = 0; k < definitions.size() && k < values.size(); ++k) {
        char value[32];
        // Nine significant digits, so 0.1 prints as 0.1; a double with more digits is rounded in
        // this text.
        std::snprintf(value, sizeof value, "%.9g", values[k]);
        text += (k == 0 ? "" : ", ") + std::string(definitions[k].name) + "=" + value;
    }
    return text;
}

void SetSliderValues(qvhost::EffectInstance& instance, const SliderValues& values) {
    const size_t defined = instance.Definitions().size();
    for (size_t k = 0; k < defined && k < values.size(); ++k) {
        // Slider positions count from 1: values[0] goes to position 1.
        const auto position = static_cast<int32_t>(k) + 1;
        instance.SetKeyframes(position, {});
        instance.SetSliderValue(position, values[k]);
    }
}

}  // namespace qvvalidate
