/*
 * Reads one slider's two ParamList entries and bounds both by the same table row.
 */
#include "SliderValues.h"

#include <algorithm>
#include <cmath>

#include "../entry/SliderTable.h"

namespace {

double SanitisedValue(const ParamList params, int32_t index, const SliderDefinition& slider) {
    if (params == nullptr || params[index] == nullptr) return slider.defaultValue;
    const double value = params[index]->value;
    // Tested before the clamp, whose comparisons are all false for a NaN and would let it through.
    if (std::isnan(value)) return slider.defaultValue;
    return std::clamp(value, static_cast<double>(slider.validMin),
                      static_cast<double>(slider.validMax));
}

}  // namespace

SliderSpan ReadSlider(const ParamList params, int32_t position) {
    // Positions start at 1: position 1 takes row 0 here but params[1] below.
    const SliderDefinition& slider = kSliderDefinitions[position - 1];
    return {SanitisedValue(params, position, slider),
            SanitisedValue(params, position + kEndOfSpanOffset, slider)};
}
