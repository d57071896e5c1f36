/*
 * Reads the JSON list of presets that lies beside an effect's library and turns the entries meant
 * for one effect into presets that set all of its sliders. ReadEffectPresets drives the work: it
 * parses the file, then takes each entry through its keys, name, character, effect, duplicates,
 * sliders and measured decay, in that order. The helpers report a slip by throwing a usage error
 * that starts with the `where` they are given, so the first slip ends the read and no partial list
 * comes back. Entries for another effect of the library are dropped midway, with their sliders and
 * decay unchecked.
 */
#include "toolbox/EffectPresets.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include <qvhost/PluginLibrary.h>

#include "toolbox/CliError.h"
#include "toolbox/NumberText.h"
#include "toolbox/PresetJson.h"
#include "toolbox/ShownText.h"
#include "toolbox/SmallFile.h"

namespace qvcli {

namespace {

using Json = nlohmann::ordered_json;

// The reverb's eight presets take 3 KB; anything near this is no presets file.
constexpr size_t kMaxPresetsFileBytes = 1 << 20;

constexpr const char* kForm =
    "expected a JSON array of presets, each {\"name\", \"character\", \"sliders\"}";
// Must hold each key the functions below look up: RefuseUnknownKeys runs before them, so a key
// missing here is refused before it can be read.
constexpr std::array<std::string_view, 5> kPresetKeys = {"effect", "name", "character",
                                                         "sliders", "measured_t30_s"};
// The order matters: MeasuredT30 fills its array by index in this order and passes it to
// PresetDecay by position.
constexpr std::array<std::string_view, 4> kDecayKeys = {"stereo", "left", "right", "mono"};

template <size_t N>
std::string Listed(const std::array<std::string_view, N>& keys) {
    std::string text;
    for (std::string_view key : keys) {
        if (!text.empty()) text += ", ";
        text += key;
    }
    return text;
}

template <size_t N>
void RefuseUnknownKeys(const Json& object, const std::array<std::string_view, N>& keys,
                       const std::string& where) {
    for (const auto& [key, value] : object.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            throw UsageError(where + ": unknown key '" + ShownText(key) + "' (keys: " +
                             Listed(keys) + ")");
        }
    }
}

// A listing shows it on one line: no control bytes.
std::string OneLine(const Json& preset, const char* key, const std::string& where) {
    const auto found = preset.find(key);
    if (found == preset.end() || !found->is_string()) {
        throw UsageError(where + ": \"" + key + "\" must be a string");
    }
    const std::string text = found->get<std::string>();
    // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 letters, would be
    // negative there and count as control bytes.
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (text.empty() || control) {
        throw UsageError(where + ": \"" + key + "\" must be one line of text, not \"" +
                         ShownText(text) + "\"");
    }
    return text;
}

// Whether the preset is the effect's: it names it, or no effect. One for an effect the library
// does not register is a slip, not another effect's.
bool IsEffects(const Json& preset, const qvhost::Effect& effect, const std::string& where) {
    // The effect's own name is tried before the library's list, so an entry that names it passes
    // even when the effect has no library. Any other name is then looked up among the
    // registrations: found there, the entry is skipped by the caller; not found, or with no
    // library to ask, it is an error.
    const auto named = preset.find("effect");
    if (named == preset.end()) return true;
    if (!named->is_string()) throw UsageError(where + ": \"effect\" must be a string");
    const std::string name = named->get<std::string>();
    if (NamesEffect(name, effect.GetRegistration().matchName)) return true;
    const qvhost::PluginLibrary* library = effect.Library();
    if (library != nullptr) {
        for (const qvhost::Registration& other : library->Registrations()) {
            if (NamesEffect(name, other.matchName)) return false;
        }
    }
    throw UsageError(where + ": is for \"" + ShownText(name) + "\", which " +
                     (library != nullptr ? library->Path() : "the library") +
                     " does not register");
}

// Collects the values in one slot per slider, so that the file may give them in any order while
// the result follows `sliders`.
PresetValues EverySlider(const Json& preset, const std::vector<SliderInfo>& sliders,
                         const std::string& where) {
    const auto values = preset.find("sliders");
    if (values == preset.end() || !values->is_object()) {
        throw UsageError(where + ": \"sliders\" must be an object of NAME: VALUE");
    }
    // Optional, so that a slider set to 0 differs from one not set at all.
    std::vector<std::optional<double>> bySlider(sliders.size());
    for (const auto& [name, value] : values->items()) {
        if (!value.is_number()) {
            throw UsageError(where + ": the value of '" + ShownText(name) + "' is no number");
        }
        const auto checked = CheckPresetValue(where, sliders, name, value.get<double>());
        // CheckPresetValue has already thrown for an unknown name, so the lookup by short name
        // finds the slider. The subtraction relies on FindSlider pointing into `sliders` itself,
        // and gives the slider's index there.
        const size_t k = static_cast<size_t>(FindSlider(sliders, checked.first) - sliders.data());
        // The parser has refused a key repeated letter for letter; this catches two spellings of
        // one slider, such as "decay" and "Decay".
        if (bySlider[k]) throw UsageError(where + ": sets " + checked.first + " twice");
        bySlider[k] = checked.second;
    }
    PresetValues every;
    for (size_t k = 0; k < sliders.size(); ++k) {
        if (!bySlider[k]) throw UsageError(where + ": sets no value for " + sliders[k].shortName);
        every.emplace_back(sliders[k].shortName, *bySlider[k]);
    }
    return every;
}

// Leaving the object out is fine and gives nothing; once it is there, all four numbers are
// required.
std::optional<PresetDecay> MeasuredT30(const Json& preset, const std::string& where) {
    const auto found = preset.find("measured_t30_s");
    if (found == preset.end()) return std::nullopt;
    const std::string form = where + ": \"measured_t30_s\" must be an object of seconds, {" +
                             Listed(kDecayKeys) + "}";
    if (!found->is_object()) throw UsageError(form);
    RefuseUnknownKeys(*found, kDecayKeys, where + ": measured_t30_s");
    std::array<double, kDecayKeys.size()> seconds{};
    for (size_t k = 0; k < kDecayKeys.size(); ++k) {
        const auto value = found->find(kDecayKeys[k]);
        // Zero passes. The comparison is negated so that a NaN, for which it is false, would be
        // refused along with negative numbers.
        if (value == found->end() || !value->is_number() || !(value->get<double>() >= 0.0)) {
            throw UsageError(form);
        }
        seconds[k] = value->get<double>();
    }
    return PresetDecay{seconds[0], seconds[1], seconds[2], seconds[3]};
}

}  // namespace

bool NamesEffect(std::string_view name, std::string_view matchName) {
    return LowerCase(name) == LowerCase(matchName);
}

std::string EffectPresetsPath(const qvhost::Effect& effect) {
    return effect.Library() == nullptr ? std::string()
                                       : qvhost::PresetsPathBeside(effect.Library()->Path());
}

std::vector<Preset> ReadEffectPresets(const std::string& path, const qvhost::Effect& effect,
                                      const std::vector<SliderInfo>& sliders) {
    const Json document =
        ParsePresetsFileJson(ReadSmallFile(path, kMaxPresetsFileBytes, "presets file"), path);
    if (!document.is_array()) throw UsageError(path + ": is no presets file (" + kForm + ")");
    std::vector<Preset> presets;
    std::vector<size_t> numbers;  // each preset's place in the file, from 1
    // `n` counts from 1 for the messages and includes skipped entries, which is why `numbers` is
    // kept beside `presets`. If entry 1 is another effect's and entries 2 and 3 share a name,
    // presets[0] came from place 2, and the message says "presets 2 and 3".
    for (size_t n = 1; n <= document.size(); ++n) {
        const Json& entry = document[n - 1];
        const std::string where = path + ": preset " + std::to_string(n);
        if (!entry.is_object()) throw UsageError(where + " is no JSON object (" + kForm + ")");
        RefuseUnknownKeys(entry, kPresetKeys, where);
        const std::string name = OneLine(entry, "name", where);
        // Until the name has been checked, messages can only give the entry's number; from here on
        // they give its name.
        const std::string named = path + ": preset \"" + ShownText(name) + "\"";
        // FindPreset tests for a file name before it looks at the built-in presets, so a preset
        // named this way could never be picked.
        if (NamesPresetFile(name)) {
            throw UsageError(named + ": --preset would read this name as a preset file's; it "
                                     "must not end in .json nor hold a '/'");
        }
        const std::string character = OneLine(entry, "character", named);
        // Comes before the duplicate check, so two effects of one library may each have a preset
        // of the same name.
        if (!IsEffects(entry, effect, named)) continue;
        for (size_t k = 0; k < presets.size(); ++k) {
            // Compared as FindPreset compares them: it returns the first match, so the second of
            // two such presets would be out of reach.
            if (NormaliseName(presets[k].name) == NormaliseName(name)) {
                throw UsageError(path + ": presets " + std::to_string(numbers[k]) + " and " +
                                 std::to_string(n) + " are both named '" +
                                 NormaliseName(name) + "'");
            }
        }
        presets.push_back(
            {name, character, EverySlider(entry, sliders, named), MeasuredT30(entry, named)});
        numbers.push_back(n);
    }
    return presets;
}

}  // namespace qvcli
