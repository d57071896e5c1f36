// One instance of the built effect, set up as a host sets it up (global, parameters, sequence),
// with helpers that send single audio commands and read the effect's records through their
// layouts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "entry/SequenceData.h"
#include "host/HostAbi.h"
#include <qvhost/Effect.h>
#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>
#include "ReverbTexts.h"
#include "reverb/ReverbState.h"

inline constexpr int32_t kLow = QVX_QUALITY_DRAFT;
inline constexpr int32_t kHigh = QVX_QUALITY_HIGH;

class AudioPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        effect = qvhost::Effect::Load(host, QV_REVERB_QVX, error);
        ASSERT_NE(effect, nullptr) << error;
        ASSERT_TRUE(effect->GlobalSetup().Ok());
        instance = std::make_unique<qvhost::EffectInstance>(*effect);
        ASSERT_TRUE(instance->ParamsSetup().Ok());
        ASSERT_TRUE(instance->SequenceSetup().Ok());
        SetSound(44100.0, 1, QVX_FORMAT_PCM, 2);
        instance->LoadCurrentParams();
    }

    void TearDown() override {
        instance.reset();
        effect.reset();
        EXPECT_EQ(host.Heap().LiveHandles(), 0u);
        EXPECT_TRUE(host.Heap().Faults().empty());
    }

    QvxHostInRecord& In() { return instance->In(); }
    QvxHostOutRecord& Out() { return instance->Out(); }

    void SetSound(double rate, int16_t channels, int16_t format, int16_t bytesPerSample) {
        In().sourceSound = QvxSoundBuffer{rate, channels, format, bytesPerSample, 0, nullptr};
        Out().destSound = In().sourceSound;
    }

    // Every slider at its current value at both ends of the span.
    void SetSlider(int32_t position, double value) {
        instance->SetSliderValue(position, value);
        instance->LoadCurrentParams();
    }
    void SetSliderEnds(int32_t position, double start, double end) {
        instance->Entry(position).value = start;
        instance->Entry(position + qvhost::EffectInstance::kEndOffset).value = end;
    }

    qvhost::CommandResult SetupPass(int32_t start, int32_t duration, int32_t quality) {
        In().startSample = start;
        In().durationSamples = duration;
        In().quality = quality;
        return instance->Run(QVX_CMD_AUDIO_SETUP);
    }

    // A block of the input span [inStart, inStart + frames) whose output starts at outStart
    // and ends with the input, over the buffers given (as a host hands them over).
    qvhost::CommandResult Render(int32_t inStart, int32_t frames, int32_t outStart, const void* src,
                                 void* dst) {
        In().startSample = inStart;
        In().durationSamples = frames;
        In().sourceSound.sampleCount = frames;
        In().sourceSound.data = const_cast<void*>(src);
        Out().startSample = outStart;
        Out().durationSamples = inStart + frames - outStart;
        Out().destSound = In().sourceSound;
        Out().destSound.sampleCount = Out().durationSamples;
        Out().destSound.data = dst;
        return instance->Run(QVX_CMD_AUDIO_RENDER);
    }
    // A block without frames that ends at `end`: the pass's last block, at no cost.
    qvhost::CommandResult RenderEmptyBlockAt(int32_t end) {
        return Render(end, 0, end, nullptr, nullptr);
    }

    qvhost::CommandResult Setdown() { return instance->Run(QVX_CMD_AUDIO_SETDOWN); }

    ReverbState* State() {
        return In().frameData == nullptr ? nullptr : static_cast<ReverbState*>(*In().frameData);
    }
    SequenceData* Sequence() { return static_cast<SequenceData*>(*In().sequenceData); }
    const CacheSlot& Slot(int s) { return Sequence()->cache.slots[s]; }

    qvhost::Host host;
    std::unique_ptr<qvhost::Effect> effect;
    std::unique_ptr<qvhost::EffectInstance> instance;
};
