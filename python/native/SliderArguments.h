// Slider settings as Python hands them over: a held value, or keyframes whose times are already
// qvhost's time text ("0.5", "250ms", "22050f"). Messages name a setting by its origin, the
// words the Python caller used ("automation of decay"), never by an option of qvhost's.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "toolbox/SliderSettings.h"

namespace qvpy {

// (time text, value) in the order given.
using KeyframeTexts = std::vector<std::pair<std::string, double>>;

qvcli::SliderSetting HeldSetting(const std::string& name, double value);
// Throws a usage error for no keyframes or a time that is no time.
qvcli::SliderSetting KeyframeSetting(const std::string& name, const KeyframeTexts& keys,
                                     const std::string& origin);

}  // namespace qvpy
