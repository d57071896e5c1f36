#include "BlockControls.h"

#include <algorithm>
#include <array>

#include "../entry/SliderTable.h"
#include "SliderValues.h"

namespace {

constexpr double kPercent = 0.01;
constexpr double kMilliseconds = 0.001;

// The slider of each kernel control, in the list's order.
constexpr std::array<int32_t, control::kCount> kControlSliders = {
    kSliderDiffusion, kSliderDecay, kSliderBrightness, kSliderDryOut, kSliderWetOut};

Control PercentControl(const ParamList params, int32_t position, double reciprocal) {
    const SliderSpan span = ReadSlider(params, position);
    return {span.start * kPercent, (span.end * kPercent - span.start * kPercent) * reciprocal};
}

}  // namespace

BlockControls ComputeBlockControls(const ParamList params, int32_t durationSamples) {
    const double reciprocal =
        durationSamples > 0 ? 1.0 / static_cast<double>(durationSamples) : 0.0;
    BlockControls controls;
    for (int id = 0; id < control::kCount; ++id) {
        controls.kernel[id] = PercentControl(params, kControlSliders[id], reciprocal);
    }
    controls.longestReverbSeconds = LongestReverbSeconds(params);
    return controls;
}

double LongestReverbSeconds(const ParamList params) {
    const SliderSpan reverbTime = ReadSlider(params, kSliderReverbTime);
    return std::max(reverbTime.start * kMilliseconds, reverbTime.end * kMilliseconds);
}
