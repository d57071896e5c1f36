// qvhost presets PLUGIN: lists the effect's built-in presets with their sliders and their
// measured EDT, T30 and C80, broadband and per octave band, each channel's T30 beside both
// channels', the correlation between them and the mixing time, as tables or JSON, and draws
// their decay curves on one chart; or, with --save, writes a preset file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qvcli {

struct PresetsOptions {
    std::string plugin;
    std::string effectName;
    bool json = false;
    int channels = 2;  // the layout the presets are measured in
    std::string png;
    std::string svg;
    std::string save;                   // the preset file to write
    std::string preset;                 // with --save: the values to start from
    std::vector<std::string> settings;  // with --save: --set arguments over them
    bool catchInterruptions = true;     // false where the caller keeps its own signal handlers
};

// Throws CliError on failure; a file that was not finished is not left behind.
void RunPresets(const PresetsOptions& options);

// The presets measured, as --json prints them, the pictures written; no --save.
nlohmann::ordered_json PresetsMeasuresJson(const PresetsOptions& options);

}  // namespace qvcli
