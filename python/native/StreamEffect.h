// An effect loaded for processing sound in memory: one instance whose render pass stays open
// from one call to the next, so a sound handed over in pieces runs through the network as one
// stream, exactly as if it had come in one piece.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolbox/EffectSession.h"
#include <qvhost/RenderStream.h>
#include "SliderArguments.h"
#include "toolbox/SliderCatalog.h"
#include <qvhost/SoundFormat.h>

namespace qvpy {

// A slider name the effect does not define.
class UnknownSlider : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Keyframes of each slider by name: (time from the start of the stream, value).
using Automation = std::map<std::string, KeyframeTexts>;

struct ProcessRequest {
    qvhost::SampleType type = qvhost::SampleType::Float32;
    int channels = 1;
    double rate = 44100.0;
    bool reset = true;
    std::string tail = "0";  // qvhost's time text
    std::string quality = "high";
    int blockFrames = 4096;
    const Automation* automation = nullptr;  // null keeps the stream's keyframes
};

class StreamEffect {
public:
    // Loads the effect (the library's first when `matchName` is empty) and sets up one instance.
    // Throws qvcli::CliError.
    StreamEffect(const std::string& path, const std::string& matchName);

    const std::vector<qvcli::SliderInfo>& Sliders() const { return sliders_; }
    // The slider's value; throws UnknownSlider.
    double Value(const std::string& name);
    // Holds the slider at `value` and drops its keyframes; throws UnknownSlider, or a usage
    // error for a value out of range.
    void SetValue(const std::string& name, double value);
    // The effect's built-in presets, in the order they are listed.
    std::vector<std::string> PresetNames() const;
    // Holds every slider the preset sets (a built-in name, or a preset file) at its value, all
    // at once; throws a usage error for an unknown preset or a file that is none.
    void ApplyPreset(const std::string& preset);

    // Frames of output for `frames` frames of input under `request`: the input plus the tail.
    // Throws a usage error for a request that cannot run (rate, tail, quality, block, channels).
    int64_t OutputFrames(const ProcessRequest& request, int64_t frames) const;
    // Renders `frames` interleaved frames of `input` into `output`, which holds OutputFrames.
    // With `reset` the stream starts anew at frame 0, otherwise it continues where the last
    // call ended. One call at a time: others wait. Throws qvcli::CliError (EffectFailed for the
    // effect's own failures); the stream then starts anew with the next call.
    void Process(const ProcessRequest& request, const void* input, int64_t frames, void* output);

private:
    const qvcli::SliderInfo& Find(const std::string& name) const;
    void StartStream(const ProcessRequest& request, int32_t quality);
    void ApplyAutomation(const Automation& automation);
    void CheckContinues(const ProcessRequest& request, int32_t quality) const;

    std::mutex mutex_;
    qvcli::EffectSession session_;
    std::unique_ptr<qvhost::EffectInstance> instance_;
    std::vector<qvcli::SliderInfo> sliders_;
    // The open stream and what it was opened with; a stream of another format starts anew.
    std::unique_ptr<qvhost::RenderStream> stream_;
    qvhost::SoundFormat format_;
    int32_t quality_ = 0;
    int blockFrames_ = 0;
};

}  // namespace qvpy
