// qvhost render PLUGIN IN OUT: runs a sound file through an effect, in one or more render
// passes, streaming block by block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qvhost/RenderStream.h>

#include "toolbox/SliderSettings.h"

namespace qvcli {

inline constexpr int kMaxBlockFrames = 1 << 20;
// Beyond this the effect's delay lines grow to gigabytes and nothing is audible any more.
inline constexpr int kMaxRate = 768000;

struct RenderOptions {
    std::string plugin;
    std::string input;
    std::string output;
    std::string effectName;             // match name; empty for the library's first effect
    std::string preset;                 // a built-in preset's name or a preset file; may be empty
    std::vector<std::string> settings;  // --set arguments, over the preset's values
    std::vector<SliderSetting> sliders;  // set after them, by callers that hold no text
    std::string quality = "high";
    int blockFrames = 4096;
    std::string range;   // START:END, either side may be empty
    std::string tail;    // time after the end of the range
    std::string passes;  // length of one pass; empty for a single pass
    std::string container;
    std::string sampleType;
    bool quiet = false;
    // Off where the caller owns the signals: a batch that catches them once, an interpreter.
    bool catchInterruptions = true;
};

// draft or high, as --quality takes them; throws a usage error for anything else.
int32_t ParseQuality(const std::string& name);
// The render command's name for messages, "audio render".
const char* CommandName(int32_t command);
// Throws a usage error for a pass the host refused, the effect's failure (EffectFailed)
// otherwise.
[[noreturn]] void ThrowPassFailure(const qvhost::RenderPassResult& pass);

// Throws CliError on failure; the output file then does not exist or is as it was.
void RunRender(const RenderOptions& options);

}  // namespace qvcli
