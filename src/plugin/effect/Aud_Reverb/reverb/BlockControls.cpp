#include "BlockControls.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "../entry/SliderTable.h"

namespace {

constexpr double kPercent = 0.01;
constexpr double kMilliseconds = 0.001;

// A slider's value at both ends of a span, as the audio commands read it from the QvxParamList.
struct SliderSpan {
    double start;  // entry at the slider's position
    double end;    // entry at the position plus 7
};

double SanitisedValue(const QvxParamList params, int32_t index, const SliderDefinition& slider) {
    if (params == nullptr || params[index] == nullptr) return slider.defaultValue;
    const double value = params[index]->value;
    if (std::isnan(value)) return slider.defaultValue;
    return std::clamp(value, static_cast<double>(slider.validMin),
                      static_cast<double>(slider.validMax));
}

// Values are held inside the slider's valid range, and a NaN, a missing list or a missing entry
// reads as the slider's default, so nothing a host passes can size a delay line or feed the
// network with a value the sliders could never produce.
SliderSpan ReadSlider(const QvxParamList params, int32_t position) {
    const SliderDefinition& slider = kSliderDefinitions[position - 1];
    return {SanitisedValue(params, position, slider),
            SanitisedValue(params, position + kEndOfSpanOffset, slider)};
}

// The slider of each kernel control, in the list's order.
constexpr std::array<int32_t, control::kCount> kControlSliders = {
    kSliderDiffusion, kSliderDecay, kSliderBrightness, kSliderDryOut, kSliderWetOut};

Control PercentControl(const QvxParamList params, int32_t position, double reciprocal) {
    const SliderSpan span = ReadSlider(params, position);
    return {span.start * kPercent, (span.end * kPercent - span.start * kPercent) * reciprocal};
}

}  // namespace

BlockControls ComputeBlockControls(const QvxParamList params, int32_t durationSamples) {
    const double reciprocal =
        durationSamples > 0 ? 1.0 / static_cast<double>(durationSamples) : 0.0;
    BlockControls controls;
    for (int id = 0; id < control::kCount; ++id) {
        controls.kernel[id] = PercentControl(params, kControlSliders[id], reciprocal);
    }
    controls.longestReverbSeconds = LongestReverbSeconds(params);
    return controls;
}

double LongestReverbSeconds(const QvxParamList params) {
    const SliderSpan reverbTime = ReadSlider(params, kSliderReverbTime);
    return std::max(reverbTime.start * kMilliseconds, reverbTime.end * kMilliseconds);
}
