#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Noise.h"
#include "ReverbSession.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kHigh = QVX_QUALITY_HIGH;
constexpr int32_t kSliderReverbTime = 1;

const qvhost::SoundFormat kSound =
    qvhost::MakeSoundFormat(qvhost::SampleType::Int16, kRate, 2, 3 * kRate);

// One-second high-quality passes over the sound; every pass after the first continues from a
// restored state, so it runs on taps set up by an earlier pass.
std::vector<unsigned char> RenderInPasses(qvhost::EffectInstance& instance,
                                          const std::vector<unsigned char>& frames,
                                          qvhost::EffectInstance* between = nullptr) {
    std::vector<unsigned char> output;
    for (int32_t start = 0; start < kSound.frames; start += kRate) {
        EXPECT_TRUE(RenderSpan(instance, kSound, frames, start, kRate, output).result.Ok());
        if (between != nullptr) {
            std::vector<unsigned char> ignored;
            EXPECT_TRUE(RenderSpan(*between, kSound, frames, 0, kRate / 2, ignored).result.Ok());
        }
    }
    return output;
}

// A pass of another instance with another Reverb Time, slipped in between the passes of the
// first, must not change what the first renders.
TEST(IndependentInstancesTest, AnotherInstancesReverbTimeChangesNothing) {
    qvhost::Host host;
    ReverbEffect effect(host);
    ASSERT_EQ(effect.Error(), "");
    const std::vector<unsigned char> frames = NoiseFrames(kSound, 11);

    auto alone = effect.NewInstance(kHigh);
    auto first = effect.NewInstance(kHigh);
    auto other = effect.NewInstance(kHigh);
    ASSERT_TRUE(alone && first && other);
    other->SetSliderValue(kSliderReverbTime, 2500.0);
    other->LoadCurrentParams();

    const std::vector<unsigned char> reference = RenderInPasses(*alone, frames);
    EXPECT_TRUE(RenderInPasses(*first, frames, other.get()) == reference);
}

// Two instances with their own hosts render at the same time on two threads, each exactly as
// it renders alone.
TEST(IndependentInstancesTest, TwoThreadsRenderAsEachDoesAlone) {
    const std::vector<unsigned char> frames = NoiseFrames(kSound, 5);
    const double reverbTimes[2] = {100.0, 3000.0};

    auto render = [&](double reverbTime) {
        qvhost::Host host;
        qvhost::Host::Scope scope(host);
        std::vector<unsigned char> output;
        ReverbEffect effect(host);
        EXPECT_EQ(effect.Error(), "");
        auto instance = effect.NewInstance(kHigh);
        if (instance == nullptr) return output;
        instance->SetSliderValue(kSliderReverbTime, reverbTime);
        instance->LoadCurrentParams();
        output = RenderInPasses(*instance, frames);
        return output;
    };

    std::vector<unsigned char> serial[2];
    for (int i = 0; i < 2; ++i) serial[i] = render(reverbTimes[i]);
    std::vector<unsigned char> parallel[2];
    std::thread other([&] { parallel[1] = render(reverbTimes[1]); });
    parallel[0] = render(reverbTimes[0]);
    other.join();

    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(serial[i].empty());
        EXPECT_TRUE(parallel[i] == serial[i]) << "instance " << i;
    }
}

}  // namespace
