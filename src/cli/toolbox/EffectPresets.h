// The presets an effect carries: a JSON file beside its library (qvhost::PresetsPathBeside),
// a list of presets, each in the form of a user's preset file with its name and one line of
// character:
//   [{"effect": "KELO Aud Reverb", "name": "Hall", "character": "a concert hall",
//     "sliders": {"reverb-time": 87, "diffusion": 80, ...},
//     "measured_t30_s": {"stereo": 1.98, "left": 2.14, "right": 1.76, "mono": 1.76}}, ...]
// "effect" picks which of the library's effects a preset is for (every one when left out);
// "measured_t30_s", what `qvhost presets` measures, is optional.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <qvhost/Effect.h>

#include "toolbox/Presets.h"
#include "toolbox/SliderCatalog.h"

namespace qvcli {

// Whether a preset's "effect" names the effect of `matchName`: as --effect picks it, in any case.
bool NamesEffect(std::string_view name, std::string_view matchName);

// The presets file beside the effect's library; empty for an effect reached without one.
std::string EffectPresetsPath(const qvhost::Effect& effect);

// The presets of the file at `path` that are `effect`'s, in the file's order, each setting
// every one of `sliders` once, in their order. Throws a usage error naming the file, and the
// preset, for what is wrong: no JSON, another form, an unknown key or slider, a value out of
// range, a slider set twice or not at all, two presets of one name.
std::vector<Preset> ReadEffectPresets(const std::string& path, const qvhost::Effect& effect,
                                      const std::vector<SliderInfo>& sliders);

}  // namespace qvcli
