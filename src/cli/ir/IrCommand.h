// qvhost ir PLUGIN: renders a unit impulse through an effect and measures the response: decay
// times and clarity, broadband and per octave band, as a table, JSON, a sound file and pictures;
// or, with --sweep, the same measures for a series of one slider's values.
#pragma once

#include <string>
#include <vector>

namespace qvcli {

struct IrOptions {
    std::string plugin;
    std::string effectName;
    std::string preset;                 // a built-in preset or a preset file; may be empty
    std::vector<std::string> settings;  // --set arguments, over the preset's values
    int rate = 48000;
    int channels = 1;
    std::string length;  // empty: render until the response has died away
    std::string png;
    std::string svg;
    std::string wav;
    bool json = false;
    std::string quality = "high";
    std::string sweep;  // NAME=V1,V2,...
};

// Throws CliError on failure; files that were not finished are not left behind.
void RunIr(const IrOptions& options);

}  // namespace qvcli
