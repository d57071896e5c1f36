/*
 * Finds the preset a user names and turns it into slider settings. FindPreset decides by the form
 * of the text between a preset file, read here, and the effect's built-in presets, read by
 * ReadEffectPresets; both routes check values through CheckPresetValue, so they accept the same
 * names and ranges. SettingsWithPreset then puts the preset's values ahead of the user's own
 * settings. PresetFileText goes the other way and writes values in the form that ReadPresetFile
 * takes back.
 */
#include "toolbox/Presets.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <nlohmann/json.hpp>

#include "toolbox/CliError.h"
#include "toolbox/EffectPresets.h"
#include "toolbox/NumberText.h"
#include "toolbox/PresetJson.h"
#include "toolbox/ShownText.h"
#include "toolbox/SmallFile.h"
#include "toolbox/Suggestion.h"

namespace qvcli {

namespace {

// A preset file is a few hundred bytes; anything near this is no preset.
constexpr size_t kMaxPresetFileBytes = 1 << 20;

// Unlike a built-in preset, a file may set only some of the sliders: those it leaves out are
// simply absent from the result. The preset carries its path as its name and has no character
// line.
Preset ReadPresetFile(const std::string& path, std::string_view matchName,
                      const std::vector<SliderInfo>& sliders) {
    const PresetJson parsed =
        ParsePresetJson(ReadSmallFile(path, kMaxPresetFileBytes, "preset file"), path);
    const nlohmann::ordered_json& j = parsed.document;
    if (!j.is_object()) {
        throw UsageError(path + ": is no preset (expected a JSON object with \"sliders\")");
    }
    const auto effect = j.find("effect");
    // A file without "effect" fits any effect; one that has it must give a string naming this
    // effect.
    if (effect != j.end() &&
        !(effect->is_string() && NamesEffect(effect->get<std::string>(), matchName))) {
        throw UsageError(path + ": is a preset for " + ShownText(effect->dump()) + ", not \"" +
                         std::string(matchName) + "\"");
    }
    const auto values = j.find("sliders");
    if (values == j.end() || !values->is_object()) {
        throw UsageError(path + ": is no preset (\"sliders\" must be an object of NAME: VALUE)");
    }
    Preset preset{path, {}, {}, std::nullopt};
    // Keys that name one slider (decay, Decay): the last in the file counts, as with --set.
    std::vector<std::string> typedAs;
    // Goes through the recorded entries and not the document, which has lost repeated keys.
    for (const auto& [name, value] : parsed.sliders) {
        if (!value.is_number()) {
            throw UsageError(path + ": the value of '" + ShownText(name) + "' is no number");
        }
        auto checked = CheckPresetValue(path, sliders, name, value.get<double>());
        // Looks for an earlier entry of the same slider. CheckPresetValue returns the short name
        // whatever the spelling, so "decay" and "Decay" meet here.
        size_t k = 0;
        while (k < preset.values.size() && preset.values[k].first != checked.first) ++k;
        if (k == preset.values.size()) {
            preset.values.push_back(std::move(checked));
            typedAs.push_back(name);
            continue;
        }
        std::fprintf(stderr,
                     "qvhost: warning: %s: '%s' and '%s' both set %s; the last, %s, counts\n",
                     path.c_str(), ShownText(typedAs[k]).c_str(), ShownText(name).c_str(),
                     checked.first.c_str(), FormatNumber(checked.second).c_str());
        // The new value takes over the earlier one's place: "decay": 50 followed by "Decay": 60
        // leaves one entry, 60. The spelling is replaced too, so that a third key is reported
        // against the second and not the first.
        preset.values[k].second = checked.second;
        typedAs[k] = name;
    }
    return preset;
}

}  // namespace

// Returns the slider's short name in place of the typed one, so that callers can tell when two
// keys mean the same slider. Both ends of the range are allowed.
std::pair<std::string, double> CheckPresetValue(const std::string& source,
                                                const std::vector<SliderInfo>& sliders,
                                                const std::string& typedName, double value) {
    const SliderInfo* slider = FindSlider(sliders, typedName);
    if (slider == nullptr) {
        throw UsageError(source + ": unknown slider '" + ShownText(typedName) +
                         "' (sliders: " + ListShortNames(sliders) + ")");
    }
    if (value < slider->validMin || value > slider->validMax) {
        throw UsageError(source + ": " + slider->shortName + " " + FormatNumber(value) +
                         " is out of range (" + FormatNumber(slider->validMin) + " to " +
                         FormatNumber(slider->validMax) + ")");
    }
    return {slider->shortName, value};
}

// Judges by the text alone, without looking at the disk. "hall.json", "HALL.JSON" and "./hall" are
// files; ".json" by itself, with nothing before the ending, is not.
bool NamesPresetFile(std::string_view typed) {
    return typed.find('/') != std::string_view::npos ||
           (typed.size() > 5 && LowerCase(typed.substr(typed.size() - 5)) == ".json");
}

std::vector<Preset> BuiltInPresets(const qvhost::Effect& effect,
                                   const std::vector<SliderInfo>& sliders) {
    const std::string path = EffectPresetsPath(effect);
    // An effect reached without a library has no place to look for a presets file.
    if (path.empty()) return {};
    // Only a file that is not there means none; one that cannot be read is reported.
    std::error_code ec;
    if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found) {
        return {};
    }
    return ReadEffectPresets(path, effect, sliders);
}

Preset FindPreset(const std::string& typed, const qvhost::Effect& effect,
                  const std::vector<SliderInfo>& sliders) {
    const std::string& matchName = effect.GetRegistration().matchName;
    if (typed.empty()) throw UsageError("no preset named: the preset's name is empty");
    // Comes before the built-in presets are read, so a broken presets file does not stop the user
    // from using a file of their own.
    if (NamesPresetFile(typed)) return ReadPresetFile(typed, matchName, sliders);
    const std::vector<Preset> presets = BuiltInPresets(effect, sliders);
    std::vector<std::string> names;
    for (const Preset& preset : presets) {
        // Names are compared in normalised form, and the same form is collected for the suggestion
        // and the list below.
        if (NormaliseName(preset.name) == NormaliseName(typed)) return preset;
        names.push_back(NormaliseName(preset.name));
    }
    // Must come before the suggestion: with no names there is nothing to suggest or list.
    if (presets.empty()) {
        throw UsageError("--preset " + typed + ": " + matchName +
                         " has no built-in presets; give a preset file (NAME.json)");
    }
    const std::string near = ClosestName(NormaliseName(typed), names);
    if (!near.empty()) {
        throw UsageError("unknown preset '" + typed + "'; did you mean '" + near + "'?");
    }
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    throw UsageError("unknown preset '" + typed + "' (presets: " + list +
                     "; a preset file ends in .json)");
}

// Gives each value as a single point at time 0, in the order of `values`. The dereference relies
// on "0" being a time that Parse accepts.
std::vector<SliderSetting> HeldSettings(const PresetValues& values) {
    std::vector<SliderSetting> settings;
    for (const auto& [name, value] : values) {
        settings.push_back({name, {{*TimeAmount::Parse("0"), value}}, true});
    }
    return settings;
}

std::vector<SliderSetting> SettingsWithPreset(const std::string& preset,
                                              const qvhost::Effect& effect,
                                              const std::vector<SliderInfo>& sliders,
                                              const std::vector<SliderSetting>& settings) {
    if (preset.empty()) return settings;
    std::vector<SliderSetting> all = HeldSettings(FindPreset(preset, effect, sliders).values);
    // The user's settings go last because the last setting of a slider counts: with a preset's
    // decay of 50 and a typed decay of 60, 60 holds.
    all.insert(all.end(), settings.begin(), settings.end());
    return all;
}

std::string PresetFileText(std::string_view matchName, const PresetValues& values) {
    nlohmann::ordered_json sliders = nlohmann::ordered_json::object();
    // An ordered object, so the file lists the sliders in the order of `values`.
    for (const auto& [name, value] : values) sliders[name] = value;
    // The library makes an object of this list because each element is a pair that starts with a
    // string.
    const nlohmann::ordered_json j = {{"effect", matchName}, {"sliders", sliders}};
    return j.dump(2) + "\n";
}

}  // namespace qvcli
