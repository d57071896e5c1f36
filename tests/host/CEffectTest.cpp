// An effect written in plain C from the ABI header alone: the host loads it, lists it and
// renders through it in every sample format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <quorvane/qvx.h>
#include <qvhost/Effect.h>
#include <qvhost/EffectInstance.h>
#include "ProbeEffect.h"
#include <qvhost/RenderPass.h>

namespace {

using qvhost::SampleType;

// Buffers are plain bytes, so the sample goes in through memcpy, which needs no alignment at the
// target address. A type other than Int16 or Int8 is stored as a float. The integer casts drop
// fractions, and the value must fit the type: the test below writes -38 to 36, which fits even
// eight bits.
void WriteSample(unsigned char* at, SampleType type, double value) {
    if (type == SampleType::Int16) {
        const auto sample = static_cast<int16_t>(value);
        std::memcpy(at, &sample, sizeof sample);
    } else if (type == SampleType::Int8) {
        const auto sample = static_cast<int8_t>(value);
        std::memcpy(at, &sample, sizeof sample);
    } else {
        const auto sample = static_cast<float>(value);
        std::memcpy(at, &sample, sizeof sample);
    }
}

// Picks its branch by the same type test as WriteSample, so the two must change together. A double
// holds the values of these three types exactly, which lets the test compare with plain equality.
double ReadSample(const unsigned char* at, SampleType type) {
    if (type == SampleType::Int16) {
        int16_t sample;
        std::memcpy(&sample, at, sizeof sample);
        return sample;
    }
    if (type == SampleType::Int8) {
        int8_t sample;
        std::memcpy(&sample, at, sizeof sample);
        return sample;
    }
    float sample;
    std::memcpy(&sample, at, sizeof sample);
    return sample;
}

TEST(CEffect, IsListedDefinesItsSliderAndRendersEveryFormat) {
    qvhost::Host host;
    std::string error;
    auto effect = qvhost::Effect::Load(host, FixturePath("c-gain.qvx"), error);
    ASSERT_NE(effect, nullptr) << error;
    EXPECT_EQ(effect->GetRegistration().matchName, "QVX C Gain");
    EXPECT_EQ(effect->GetRegistration().kind, QVX_EFFECT_KIND);
    ASSERT_TRUE(effect->GlobalSetup().Ok());
    EXPECT_EQ(effect->About().message, "C Gain, v1.0#{cr}Scales the sound.");

    qvhost::EffectInstance instance(*effect);
    ASSERT_TRUE(instance.ParamsSetup().Ok());
    ASSERT_EQ(instance.Definitions().size(), 1u);
    EXPECT_STREQ(instance.Definitions()[0].name, "Gain");
    // The count includes the entries ahead of the first slider, so one definition gives the first
    // slider's index plus one.
    EXPECT_EQ(instance.Out().numParams, QVX_PARAM_FIRST_SLIDER + 1);
    instance.SetSliderValue(QVX_PARAM_FIRST_SLIDER, 50.0);

    // Frames 2 to 9 of ten stereo frames, in blocks of three: every sample at half its value.
    for (SampleType type : {SampleType::Int16, SampleType::Int8, SampleType::Float32}) {
        const qvhost::SoundFormat sound = qvhost::MakeSoundFormat(type, 8000.0, 2, 10);
        const size_t bytesPerSample = static_cast<size_t>(sound.bytesPerSample);
        std::vector<unsigned char> input(20 * bytesPerSample);
        for (size_t i = 0; i < 20; ++i) {
            // Even whole numbers of alternating sign: sample 4 is 8 and sample 5 is -10. Their
            // halves are whole too, so the integer formats need no rounding.
            WriteSample(&input[i * bytesPerSample], type, (i % 2 == 0 ? 2.0 : -2.0) * i);
        }
        std::vector<unsigned char> output;
        // Eight frames in blocks of three do not divide evenly, so a short block of two is left at
        // the end.
        const qvhost::RenderPassResult pass = qvhost::RunRenderPass(
            instance, sound, {2, 8, 3}, qvhost::InputFromMemory(input.data(), sound),
            qvhost::OutputToMemory(output, 2, sound));
        ASSERT_TRUE(pass.result.Ok()) << pass.result.message;
        ASSERT_EQ(output.size(), 16 * bytesPerSample);
        for (size_t i = 0; i < 16; ++i) {
            // The pass starts at frame 2 and a frame has two samples, so output sample i comes
            // from input sample i + 4. Output sample 1, for example, is input sample 5 halved: -10
            // becomes -5.
            EXPECT_EQ(ReadSample(&output[i * bytesPerSample], type),
                      ReadSample(&input[(i + 4) * bytesPerSample], type) / 2)
                << "sample type " << static_cast<int>(type) << ", sample " << i;
        }
    }
}

}  // namespace
