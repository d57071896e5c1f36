/*
 * Takes a --set argument from text to the effect instance in two steps. Parsing checks only the
 * form and keeps the name as typed, with either one constant value or a list of timed keys.
 * Applying then looks the name up among the effect's sliders, checks ranges and key order, and
 * passes the result to the instance. Problems in either step are thrown as usage errors.
 */
#include "toolbox/SliderSettings.h"

#include <algorithm>

#include "toolbox/CliError.h"
#include "toolbox/NumberText.h"

namespace qvcli {

namespace {

CliError BadSetting(std::string_view argument, const std::string& why) {
    return UsageError("--set " + std::string(argument) + ": " + why);
}

SliderKey ParseKey(std::string_view argument, std::string_view text) {
    // Splits at the first '@', so in "5@1@2" the value is 5 and the time text is "1@2".
    const auto at = text.find('@');
    if (at == std::string_view::npos) {
        throw BadSetting(argument, "each keyframe needs VALUE@TIME");
    }
    const auto value = ParseNumber(text.substr(0, at));
    if (!value)
        throw BadSetting(argument, "'" + std::string(text.substr(0, at)) + "' is no number");
    const auto time = TimeAmount::Parse(text.substr(at + 1));
    if (!time) throw BadSetting(argument, NoTimeText(text.substr(at + 1)));
    return {*time, *value};
}

}  // namespace

SliderSetting ParseSliderSetting(std::string_view argument) {
    const auto equals = argument.find('=');
    if (equals == std::string_view::npos || Trim(argument.substr(0, equals)).empty()) {
        throw BadSetting(argument, "expected NAME=VALUE or NAME=VALUE@TIME,...");
    }
    SliderSetting setting;
    setting.typedName = std::string(Trim(argument.substr(0, equals)));
    const std::string_view values = argument.substr(equals + 1);
    if (values.find('@') == std::string_view::npos) {
        const auto value = ParseNumber(values);
        if (!value) throw BadSetting(argument, "'" + std::string(values) + "' is no number");
        // A constant is stored as a single key; ApplySliderSettings reads only its value, so the
        // time 0 merely fills the field.
        setting.keys.push_back({*TimeAmount::Parse("0"), *value});
        setting.constant = true;
        return setting;
    }
    size_t begin = 0;
    // The bound includes the end so that an empty last piece is still parsed: "40@0," yields
    // "40@0" and then "", which ParseKey refuses for want of an '@'. Without a trailing comma,
    // begin ends at size + 1 and the loop stops.
    while (begin <= values.size()) {
        const size_t comma = std::min(values.find(',', begin), values.size());
        setting.keys.push_back(ParseKey(argument, values.substr(begin, comma - begin)));
        begin = comma + 1;
    }
    return setting;
}

void ApplySliderSettings(qvhost::EffectInstance& instance, const std::vector<SliderInfo>& sliders,
                         const std::vector<SliderSetting>& settings, double rate) {
    // Settings take effect one by one in the order given. When one is refused, those before it
    // have already reached the instance and are not undone.
    for (const SliderSetting& setting : settings) {
        const SliderInfo* slider = FindSlider(sliders, setting.typedName);
        if (slider == nullptr) {
            throw UsageError("unknown slider '" + setting.typedName +
                             "' (sliders: " + ListShortNames(sliders) + ")");
        }
        // All the keys are range-checked before this setting touches the instance.
        for (const SliderKey& key : setting.keys) {
            // Written so that NaN is out of range too.
            if (!(key.value >= slider->validMin && key.value <= slider->validMax)) {
                throw UsageError(slider->shortName + " " + FormatNumber(key.value) +
                                 " is out of range (" + FormatNumber(slider->validMin) + " to " +
                                 FormatNumber(slider->validMax) + ")");
            }
        }
        if (setting.constant) {
            // The empty list comes first, so that keyframes from an earlier setting of the same
            // slider do not compete with the held value.
            instance.SetKeyframes(slider->position, {});
            instance.SetSliderValue(slider->position, setting.keys.front().value);
            continue;
        }
        std::vector<qvhost::Keyframe> keys;
        for (const SliderKey& key : setting.keys) {
            // Key times can be compared only as seconds, which needs the rate, so their order is
            // checked here and not while parsing.
            const double seconds = key.time.ToSeconds(rate);
            // Out of order is a typing slip more often than a wish to have them sorted.
            if (!keys.empty() && seconds < keys.back().time) {
                // The message counts keys from 1, and keys holds those accepted so far: a third
                // key at 1 s after a second at 2 s is reported as keyframe 3 before keyframe 2.
                throw UsageError(slider->shortName + ": keyframe " +
                                 std::to_string(keys.size() + 1) + " (at " +
                                 FormatNumber(seconds) + " s) comes before keyframe " +
                                 std::to_string(keys.size()) + " (at " +
                                 FormatNumber(keys.back().time) + " s); give them in time order");
            }
            // Two keys at one time leave the value between them undefined.
            if (!keys.empty() && seconds == keys.back().time) {
                throw UsageError(slider->shortName + " has two keyframes at " +
                                 FormatNumber(seconds) + " s");
            }
            keys.push_back({seconds, key.value});
        }
        instance.SetKeyframes(slider->position, std::move(keys));
    }
}

}  // namespace qvcli
