// The built reverb loaded into our host as Quorvane loads it, instances set up as Quorvane sets
// them up, and render passes over a sound held in memory. Shared by the host tests and the
// playback benchmark.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qvhost/Effect.h>
#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>
#include <qvhost/RenderPass.h>
#include <qvhost/SoundFormat.h>

class ReverbEffect {
public:
    // Loads the library and runs global set-up; Error() tells what failed.
    explicit ReverbEffect(qvhost::Host& host) {
        effect_ = qvhost::Effect::Load(host, QV_REVERB_QVX, error_);
        if (effect_ == nullptr) return;
        const qvhost::CommandResult setup = effect_->GlobalSetup();
        if (!setup.Ok()) error_ = "global set-up failed: " + setup.message;
    }

    const std::string& Error() const { return error_; }
    qvhost::Effect& Get() { return *effect_; }

    // An instance with its sliders defined and its sequence data made, or null (with Error()).
    // Every instance must go before the effect does.
    std::unique_ptr<qvhost::EffectInstance> NewInstance(int32_t quality) {
        auto instance = std::make_unique<qvhost::EffectInstance>(*effect_);
        instance->SetQuality(quality);
        if (!instance->ParamsSetup().Ok() || !instance->SequenceSetup().Ok()) {
            error_ = "instance set-up failed";
            return nullptr;
        }
        instance->LoadCurrentParams();
        return instance;
    }

private:
    std::string error_;
    std::unique_ptr<qvhost::Effect> effect_;
};

// One pass over [start, start + duration); the output of that span is appended to `output`.
inline qvhost::RenderPassResult RenderSpan(qvhost::EffectInstance& instance,
                                           const qvhost::SoundFormat& sound,
                                           const std::vector<unsigned char>& frames, int32_t start,
                                           int32_t duration, std::vector<unsigned char>& output,
                                           int32_t blockFrames = 4096) {
    std::vector<unsigned char> span;
    const qvhost::RenderPassResult result = qvhost::RunRenderPass(
        instance, sound, {start, duration, blockFrames},
        qvhost::InputFromMemory(frames.data(), sound), qvhost::OutputToMemory(span, start, sound));
    output.insert(output.end(), span.begin(), span.end());
    return result;
}
