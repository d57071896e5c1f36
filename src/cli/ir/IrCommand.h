// qvhost ir PLUGIN: renders a unit impulse through an effect and measures the response: decay
// times and clarity, broadband and per octave band, each channel's and both together, the
// echo density and how alike the channels are, as a table, JSON, a sound file and pictures;
// or, with --sweep, the same measures for a series of one slider's values.
// qvhost ir FILE: the same measures of an impulse response read from a sound file.
#pragma once

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qvcli {

// What a number option holds when it was not given.
inline constexpr int kNotGiven = std::numeric_limits<int>::min();

struct IrOptions {
    std::string plugin;  // an effect library (.qvx), or a response file to measure
    std::string effectName;
    std::string preset;                 // a built-in preset or a preset file; may be empty
    std::vector<std::string> settings;  // --set arguments, over the preset's values
    int rate = kNotGiven;               // 48000 for the effect
    int channels = kNotGiven;           // stereo for the effect
    std::string length;  // empty: render until the response has died away
    std::string png;
    std::string svg;
    std::string wav;
    bool json = false;
    std::string quality;  // empty: high
    std::string sweep;    // NAME=V1,V2,...
    bool catchInterruptions = true;  // false where the caller keeps its own signal handlers
};

// Throws CliError on failure; files that were not finished are not left behind.
void RunIr(const IrOptions& options);

// The same, with what --json prints returned instead of printed.
nlohmann::ordered_json IrJson(const IrOptions& options);

}  // namespace qvcli
