// Presets: a setting of every slider, carried by the effect in a file beside its library
// (EffectPresets.h) or a small JSON file of the user's, {"effect": "KELO Aud Reverb",
// "sliders": {"reverb-time": 300, "decay": 40, ...}}, slider names as `qvhost info --json`
// gives them. The render, ir and presets commands, the Python module and the LV2 bundle all
// read them from here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <qvhost/Effect.h>

#include "toolbox/SliderCatalog.h"
#include "toolbox/SliderSettings.h"

namespace qvcli {

using PresetValues = std::vector<std::pair<std::string, double>>;  // short name, value

// T30 in seconds as `qvhost presets` measures it: both channels' energy, each channel alone,
// and the mono render.
struct PresetDecay {
    double stereo = 0.0;
    double left = 0.0;
    double right = 0.0;
    double mono = 0.0;
};

struct Preset {
    std::string name;       // as listed, or the file's path
    std::string character;  // one line; empty for a file
    PresetValues values;
    std::optional<PresetDecay> measuredT30;  // where the effect's file gives it
};

// The value under the slider's short name, or a usage error "SOURCE: ..." for an unknown
// slider or a value out of its range.
std::pair<std::string, double> CheckPresetValue(const std::string& source,
                                                const std::vector<SliderInfo>& sliders,
                                                const std::string& typedName, double value);

// The presets the effect carries, each setting every slider in the order of `sliders`; none
// when its library has no presets file. Throws a usage error naming the file for one that is
// malformed.
std::vector<Preset> BuiltInPresets(const qvhost::Effect& effect,
                                   const std::vector<SliderInfo>& sliders);

// `typed` is read as a preset file, not a built-in preset's name: it ends in ".json" or holds
// a '/'.
bool NamesPresetFile(std::string_view typed);

// A built-in preset by name in any case (blanks, '-' and '_' alike), or a preset file when
// `typed` ends in ".json" or holds a '/'. Values come back under the sliders' short names,
// checked against their ranges. Throws a usage error that names a near miss, or the presets
// there are.
Preset FindPreset(const std::string& typed, const qvhost::Effect& effect,
                  const std::vector<SliderInfo>& sliders);

// Each value as a slider held at it, as --set NAME=VALUE gives it.
std::vector<SliderSetting> HeldSettings(const PresetValues& values);

// The preset's values and then `settings`, so that a --set after --preset overrides it; only
// `settings` when `preset` is empty.
std::vector<SliderSetting> SettingsWithPreset(const std::string& preset,
                                              const qvhost::Effect& effect,
                                              const std::vector<SliderInfo>& sliders,
                                              const std::vector<SliderSetting>& settings);

// The text of a preset file holding `values`.
std::string PresetFileText(std::string_view matchName, const PresetValues& values);

}  // namespace qvcli
