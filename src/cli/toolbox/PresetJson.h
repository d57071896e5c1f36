// A preset file's JSON: the document, and its "sliders" entries in the order the file gives
// them (a JSON object's own order forgets repeated keys), with a syntax slip reported at its
// line and column; and the presets file an effect carries, read as strictly.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace qvcli {

struct PresetJson {
    nlohmann::ordered_json document;
    // Every key of the last "sliders" object and its value, repeated keys included.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> sliders;
};

// Throws a usage error "SOURCE: is no preset: line L, column C: what is wrong".
PresetJson ParsePresetJson(const std::string& text, const std::string& source);

// The presets file an effect carries. Stricter than a user's file: a key repeated in one object
// is refused, since only one of its values would count. Throws a usage error "SOURCE: is no
// presets file: ...".
nlohmann::ordered_json ParsePresetsFileJson(const std::string& text, const std::string& source);

}  // namespace qvcli
