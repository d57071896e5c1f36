/*
 * Turns slider values given as Python data into the settings that qvcli applies: one held value,
 * or keyframes parsed in the order given, with an unreadable time refused by its position.
 */
#include "SliderArguments.h"

#include "toolbox/CliError.h"
#include "toolbox/TimeAmount.h"

namespace qvpy {

qvcli::SliderSetting HeldSetting(const std::string& name, double value) {
    qvcli::SliderSetting setting;
    setting.typedName = name;
    // A held value is a single key at time 0 plus the constant flag.
    setting.keys.push_back({*qvcli::TimeAmount::Parse("0"), value});
    setting.constant = true;
    return setting;
}

qvcli::SliderSetting KeyframeSetting(const std::string& name, const KeyframeTexts& keys,
                                     const std::string& origin) {
    if (keys.empty()) throw qvcli::UsageError(origin + " has no keyframes");
    qvcli::SliderSetting setting;
    setting.typedName = name;
    for (const auto& [text, value] : keys) {
        const auto time = qvcli::TimeAmount::Parse(text);
        if (!time) {
            // Counted from 1: after two good keys, a bad one is keyframe 3.
            throw qvcli::UsageError(origin + ", keyframe " +
                                    std::to_string(setting.keys.size() + 1) + ": " +
                                    qvcli::NoTimeText(text));
        }
        setting.keys.push_back({*time, value});
    }
    return setting;
}

}  // namespace qvpy
