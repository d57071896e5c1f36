#include "StreamEffect.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "Presets.h"
#include "RenderCommand.h"
#include "SliderSettings.h"
#include "TimeAmount.h"

namespace qvpy {

namespace {

// A stream is one pass over the whole addressable time line; it ends only by a reset.
constexpr int32_t kStreamFrames = std::numeric_limits<int32_t>::max();

// The shortest text that reads back as exactly `value`, so numbers from Python reach the
// effect through the same parsers as qvhost's options, and to the same bit.
std::string ExactText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

}  // namespace

StreamEffect::StreamEffect(const std::string& path, const std::string& matchName)
    : session_(path, matchName) {
    instance_ = session_.NewInstance();
    sliders_ = qvcli::DescribeSliders(instance_->Definitions());
    matchName_ = session_.GetEffect().GetRegistration().matchName;
    const qvhost::CommandResult sequence = instance_->SequenceSetup();
    if (!sequence.Ok()) throw qvcli::EffectFailure("sequence set-up", sequence);
}

const qvcli::SliderInfo& StreamEffect::Find(const std::string& name) const {
    const qvcli::SliderInfo* slider = qvcli::FindSlider(sliders_, name);
    if (slider == nullptr) {
        throw UnknownSlider("unknown slider '" + name + "' (sliders: " +
                            qvcli::ListShortNames(sliders_) + ")");
    }
    return *slider;
}

double StreamEffect::Value(const std::string& name) {
    const std::lock_guard lock(mutex_);
    return instance_->SliderValue(Find(name).position);
}

void StreamEffect::SetValue(const std::string& name, double value) {
    const std::lock_guard lock(mutex_);
    const std::string setting = Find(name).shortName + "=" + ExactText(value);
    qvcli::ApplySliderSettings(*instance_, sliders_, {qvcli::ParseSliderSetting(setting)},
                               format_.rate);
}

std::vector<std::string> StreamEffect::PresetNames() const {
    std::vector<std::string> names;
    for (const qvcli::Preset& preset : qvcli::BuiltInPresets(matchName_)) {
        names.push_back(preset.name);
    }
    return names;
}

void StreamEffect::ApplyPreset(const std::string& preset) {
    const std::lock_guard lock(mutex_);
    qvcli::ApplySliderSettings(*instance_, sliders_,
                               qvcli::SettingsWithPreset(preset, matchName_, sliders_, {}),
                               format_.rate);
}

int64_t StreamEffect::OutputFrames(const ProcessRequest& request, int64_t frames) const {
    qvcli::ParseQuality(request.quality);
    if (request.blockFrames < 1 || request.blockFrames > qvcli::kMaxBlockFrames) {
        throw qvcli::UsageError("block must be 1 to " + std::to_string(qvcli::kMaxBlockFrames) +
                                " frames");
    }
    if (request.channels < 1 || request.channels > std::numeric_limits<int16_t>::max()) {
        throw qvcli::UsageError("audio must have 1 to 32767 channels");
    }
    if (!(request.rate > 0.0) || !std::isfinite(request.rate)) {
        throw qvcli::UsageError("the sample rate must be a positive number, not " +
                                ExactText(request.rate));
    }
    const auto tail = qvcli::TimeAmount::Parse(ExactText(request.tailSeconds) + "s");
    if (!tail) {
        throw qvcli::UsageError("the tail must be 0 or more seconds, not " +
                                ExactText(request.tailSeconds));
    }
    const int64_t total = frames + tail->ToFrames(request.rate);
    if (total > kStreamFrames) {
        throw qvcli::UsageError("a stream holds at most " + std::to_string(kStreamFrames) +
                                " frames");
    }
    return total;
}

void StreamEffect::StartStream(const ProcessRequest& request, int32_t quality) {
    stream_.reset();
    format_ = qvhost::MakeSoundFormat(request.type, request.rate,
                                      static_cast<int16_t>(request.channels), kStreamFrames);
    quality_ = quality;
    blockFrames_ = request.blockFrames;
    for (const qvcli::SliderInfo& slider : sliders_) instance_->SetKeyframes(slider.position, {});
    if (request.automation != nullptr) ApplyAutomation(*request.automation);
    instance_->SetQuality(quality);
    auto stream = std::make_unique<qvhost::RenderStream>(
        *instance_, format_, qvhost::RenderRequest{0, kStreamFrames, request.blockFrames});
    if (!stream->Open()) qvcli::ThrowPassFailure(stream->Result());
    stream_ = std::move(stream);
}

void StreamEffect::ApplyAutomation(const Automation& automation) {
    std::vector<qvcli::SliderSetting> settings;
    for (const auto& [name, keys] : automation) {
        const qvcli::SliderInfo& slider = Find(name);
        if (keys.empty()) throw qvcli::UsageError("the automation of " + name + " has no keyframes");
        std::string text = slider.shortName + "=";
        for (const auto& [seconds, value] : keys) {
            if (text.back() != '=') text += ',';
            text += ExactText(value) + "@" + ExactText(seconds) + "s";
        }
        settings.push_back(qvcli::ParseSliderSetting(text));
    }
    qvcli::ApplySliderSettings(*instance_, sliders_, settings, format_.rate);
}

void StreamEffect::CheckContinues(const ProcessRequest& request, int32_t quality) const {
    const qvhost::SoundFormat asked = qvhost::MakeSoundFormat(
        request.type, request.rate, static_cast<int16_t>(request.channels), kStreamFrames);
    std::string differs;
    if (asked.rate != format_.rate) differs = "sample rate " + ExactText(format_.rate);
    if (asked.channels != format_.channels) {
        differs = std::to_string(format_.channels) + " channel(s)";
    }
    if (asked.bytesPerSample != format_.bytesPerSample) {
        differs = "samples of another type";
    }
    if (quality != quality_) differs = "another quality";
    if (request.blockFrames != blockFrames_) differs = "block " + std::to_string(blockFrames_);
    if (!differs.empty()) {
        throw qvcli::UsageError("reset=False continues a stream of " + differs +
                                "; reset=True starts a new one");
    }
}

void StreamEffect::Process(const ProcessRequest& request, const void* input, int64_t frames,
                           void* output) {
    const int64_t total = OutputFrames(request, frames);
    const int32_t quality = qvcli::ParseQuality(request.quality);

    const std::lock_guard lock(mutex_);
    if (request.reset || stream_ == nullptr) {
        StartStream(request, quality);
    } else {
        CheckContinues(request, quality);
        if (request.automation != nullptr) ApplyAutomation(*request.automation);
    }
    const int64_t first = stream_->Position();
    if (first + total > kStreamFrames) {
        throw qvcli::UsageError("the stream would pass frame " + std::to_string(kStreamFrames) +
                                "; reset=True starts a new one");
    }
    const size_t bytesPerFrame = format_.BytesPerFrame();
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    const int64_t inputEnd = first + frames;
    // Frames past the input are the tail: the pass has already filled its block with silence.
    const qvhost::InputFn pull = [&](int32_t begin, int32_t end, void* dest) -> QvxErrorCode {
        const int64_t stop = std::min<int64_t>(end, inputEnd);
        if (begin < first) return qvhost::kHostErrBadArgument;
        if (begin < stop) {
            std::memcpy(dest, in + static_cast<size_t>(begin - first) * bytesPerFrame,
                        static_cast<size_t>(stop - begin) * bytesPerFrame);
        }
        return 0;
    };
    const qvhost::OutputFn push = [&](int32_t begin, int32_t end,
                                      const void* frames) -> QvxErrorCode {
        if (begin < first || end > first + total) return qvhost::kHostErrBadArgument;
        std::memcpy(out + static_cast<size_t>(begin - first) * bytesPerFrame, frames,
                    static_cast<size_t>(end - begin) * bytesPerFrame);
        return 0;
    };
    if (!stream_->Advance(static_cast<int32_t>(first + total), pull, push)) {
        const qvhost::RenderPassResult failed = stream_->Result();
        stream_.reset();
        qvcli::ThrowPassFailure(failed);
    }
}

}  // namespace qvpy
