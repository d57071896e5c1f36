// The built reverb loaded into our host as Quorvane loads it, instances set up as Quorvane sets
// them up, and render passes over a sound held in memory. Shared by the session tests and the
// playback benchmark.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/Effect.h"
#include "host/EffectInstance.h"
#include "host/Host.h"
#include "host/RenderPass.h"
#include "host/SoundFormat.h"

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

// Deterministic noise in the sound's sample type, the whole sound.
inline std::vector<unsigned char> NoiseFrames(const qvhost::SoundFormat& sound, uint32_t seed) {
    const size_t samples = static_cast<size_t>(sound.frames) * sound.channels;
    std::vector<unsigned char> frames(samples * sound.bytesPerSample);
    for (size_t i = 0; i < samples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const auto top = static_cast<int16_t>(seed >> 16);
        unsigned char* at = frames.data() + i * sound.bytesPerSample;
        if (sound.format == 2) {
            const float value = static_cast<float>(top) / 32768.0f;
            std::memcpy(at, &value, sizeof value);
        } else if (sound.bytesPerSample == 2) {
            std::memcpy(at, &top, sizeof top);
        } else {
            *at = static_cast<unsigned char>(top >> 8);
        }
    }
    return frames;
}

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
