// The six sliders as data: parameter set-up defines them from this table, and the audio
// commands read their valid ranges from it.
#pragma once

#include <cstdint>

#include "../host/HostAbi.h"
#include "Texts.h"

enum SliderPosition : int32_t {
    kSliderReverbTime = 1,
    kSliderDiffusion = 2,
    kSliderDecay = 3,
    kSliderBrightness = 4,
    kSliderDryOut = 5,
    kSliderWetOut = 6,
};

inline constexpr int kSliderCount = 6;
static_assert(kSliderCount <= QVX_PARAM_MAX_SLIDERS);
// In the audio commands, a slider's value at the end of the span sits this far after it.
inline constexpr int32_t kEndOfSpanOffset = QVX_PARAM_END_OFFSET;
// Position 0, which the host supplies, plus the six sliders.
inline constexpr int32_t kParamCount = kSliderCount + 1;

// QvxParamDef.flags: Reverb Time carries the flag the host expects with it; its meaning is the
// host's. The others carry none.
inline constexpr int32_t kParamFlagsNone = 0;
inline constexpr int32_t kParamFlagsReverbTime = 2;
// QvxParamDef.displayFlags.
inline constexpr int16_t kDisplayPlain = 0;
inline constexpr int16_t kDisplayPercent = QVX_PARAM_DISPLAY_PERCENT;
// QvxParamDef.sliderTuning: the 32-bit float nearest one tenth, and Brightness's own.
inline constexpr float kTuningDefault = 0.1f;
inline constexpr float kTuningBrightness = 10.0f;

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
    int16_t displayFlags;
    float sliderTuning;
};

inline constexpr SliderDefinition kSliderDefinitions[kSliderCount] = {
    {.position = kSliderReverbTime, .textIndex = kTextReverbTime, .flags = kParamFlagsReverbTime,
     .defaultValue = 100.0f, .validMin = 0.0f, .validMax = 5000.0f,
     .sliderMin = 0.0f, .sliderMax = 300.0f,
     .precision = 2, .displayFlags = kDisplayPlain, .sliderTuning = kTuningDefault},
    {.position = kSliderDiffusion, .textIndex = kTextDiffusion, .flags = kParamFlagsNone,
     .defaultValue = 75.0f, .validMin = 0.0f, .validMax = 100.0f,
     .sliderMin = 0.0f, .sliderMax = 100.0f,
     .precision = 2, .displayFlags = kDisplayPercent, .sliderTuning = kTuningDefault},
    {.position = kSliderDecay, .textIndex = kTextDecay, .flags = kParamFlagsNone,
     .defaultValue = 25.0f, .validMin = 0.0f, .validMax = 100.0f,
     .sliderMin = 0.0f, .sliderMax = 100.0f,
     .precision = 2, .displayFlags = kDisplayPercent, .sliderTuning = kTuningDefault},
    {.position = kSliderBrightness, .textIndex = kTextBrightness, .flags = kParamFlagsNone,
     .defaultValue = 10.0f, .validMin = 0.0f, .validMax = 100.0f,
     .sliderMin = 0.0f, .sliderMax = 100.0f,
     .precision = 2, .displayFlags = kDisplayPercent, .sliderTuning = kTuningBrightness},
    {.position = kSliderDryOut, .textIndex = kTextDryOut, .flags = kParamFlagsNone,
     .defaultValue = 90.0f, .validMin = 0.0f, .validMax = 400.0f,
     .sliderMin = 0.0f, .sliderMax = 100.0f,
     .precision = 2, .displayFlags = kDisplayPercent, .sliderTuning = kTuningDefault},
    {.position = kSliderWetOut, .textIndex = kTextWetOut, .flags = kParamFlagsNone,
     .defaultValue = 10.0f, .validMin = 0.0f, .validMax = 400.0f,
     .sliderMin = 0.0f, .sliderMax = 100.0f,
     .precision = 2, .displayFlags = kDisplayPercent, .sliderTuning = kTuningDefault},
};
