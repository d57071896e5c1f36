// qvhost fit PLUGIN: settings found from a target. --t30/--edt: the Reverb Time and Decay whose
// reverberation decays in that time; --match IR.wav: every slider, so that the effect's
// impulse response matches a given one; --match-recording CLIP.wav: the decay time estimated
// from a reverberant recording's pauses, then as --t30.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qvcli {

struct FitOptions {
    std::string plugin;
    std::string effectName;
    std::string t30;  // times as --length takes them
    std::string edt;
    std::string brightness;  // numbers; empty: the default
    std::string diffusion;
    std::string band;  // "1k", "125", "2kHz"; empty: broadband
    std::optional<int> rate;      // --t30/--edt only; 48000 when not given
    std::optional<int> channels;  // 1 or 2; stereo when not given; a --match takes the file's
    std::string match;           // an impulse response to match
    std::string matchRecording;  // a reverberant recording whose decay time to match
    std::string png;
    std::string svg;
    std::vector<std::string> render;  // IN OUT: apply the settings found
    std::string tail;                 // for --render
    bool json = false;
    bool quiet = false;  // no progress line
    // Messages name the options as Python's keywords ("t30") instead of "--t30".
    bool keywordNames = false;
};

// The fit's answer as the JSON `--json` prints; a target out of reach has "reached": false.
// Throws CliError for bad options or input.
nlohmann::ordered_json Fit(const FitOptions& options);

// Prints the fit (a table or JSON) and renders with it when asked. Returns the exit status: 0,
// or 2 when the target is out of reach or the response was clipped.
int RunFit(const FitOptions& options);

}  // namespace qvcli
