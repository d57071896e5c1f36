// The six sliders as data: parameter set-up defines them from this table, and the audio
// commands read their valid ranges from it.
#pragma once

#include <cstdint>

enum SliderPosition : int32_t {
    kSliderReverbTime = 1,
    kSliderDiffusion = 2,
    kSliderDecay = 3,
    kSliderBrightness = 4,
    kSliderDryOut = 5,
    kSliderWetOut = 6,
};

inline constexpr int kSliderCount = 6;
// In the audio commands, a slider's value at the end of the span sits this far after it.
inline constexpr int32_t kEndOfSpanOffset = 7;
// Position 0, which the host supplies, plus the six sliders.
inline constexpr int32_t kParamCount = 7;

struct SliderDefinition {
    int32_t position;
    int32_t textIndex;
    int32_t flags;
    float defaultValue;
    float validMin;
    float validMax;
    float sliderMin;
    float sliderMax;
    int16_t precision;
    int16_t displayFlags;  // 1 for a percentage
    float sliderTuning;
};

inline constexpr SliderDefinition kSliderDefinitions[kSliderCount] = {
    {kSliderReverbTime, 1, 2, 100.0f, 0.0f, 5000.0f, 0.0f, 300.0f, 2, 0, 0.1f},
    {kSliderDiffusion, 2, 0, 75.0f, 0.0f, 100.0f, 0.0f, 100.0f, 2, 1, 0.1f},
    {kSliderDecay, 3, 0, 25.0f, 0.0f, 100.0f, 0.0f, 100.0f, 2, 1, 0.1f},
    {kSliderBrightness, 4, 0, 10.0f, 0.0f, 100.0f, 0.0f, 100.0f, 2, 1, 10.0f},
    {kSliderDryOut, 5, 0, 90.0f, 0.0f, 400.0f, 0.0f, 100.0f, 2, 1, 0.1f},
    {kSliderWetOut, 7, 0, 10.0f, 0.0f, 400.0f, 0.0f, 100.0f, 2, 1, 0.1f},
};
