#include "BlockControls.h"

#include <algorithm>

#include "../entry/SliderTable.h"
#include "SliderValues.h"

namespace {

constexpr double kPercent = 0.01;
constexpr double kMilliseconds = 0.001;

Control PercentControl(const ParamList params, int32_t position, double reciprocal) {
    const SliderSpan span = ReadSlider(params, position);
    return {span.start * kPercent, (span.end * kPercent - span.start * kPercent) * reciprocal};
}

}  // namespace

BlockControls ComputeBlockControls(const ParamList params, int32_t durationSamples) {
    const double reciprocal =
        durationSamples > 0 ? 1.0 / static_cast<double>(durationSamples) : 0.0;
    BlockControls controls;
    controls.diffusion = PercentControl(params, kSliderDiffusion, reciprocal);
    controls.decay = PercentControl(params, kSliderDecay, reciprocal);
    controls.brightness = PercentControl(params, kSliderBrightness, reciprocal);
    controls.dryOut = PercentControl(params, kSliderDryOut, reciprocal);
    controls.wetOut = PercentControl(params, kSliderWetOut, reciprocal);
    controls.longestReverbSeconds = LongestReverbSeconds(params);
    return controls;
}

double LongestReverbSeconds(const ParamList params) {
    const SliderSpan reverbTime = ReadSlider(params, kSliderReverbTime);
    return std::max(reverbTime.start * kMilliseconds, reverbTime.end * kMilliseconds);
}
