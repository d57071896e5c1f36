/*
 * Renders a sound in one pass and again in one-second pieces, and expects the same bytes. The
 * pieces go through a single instance, because each continues from the state the previous one
 * saved there. The output buffer collects them in order, so they must be rendered from first to
 * last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Noise.h"
#include "ReverbSession.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kHigh = QVX_QUALITY_HIGH;
constexpr int32_t kSliderDecay = 3;

class HighQualityContinuationTest : public ::testing::TestWithParam<int16_t> {};

// Consecutive one-second passes each continue from the state the pass before saved, so
// together they sound exactly like one pass over the whole sound.
TEST_P(HighQualityContinuationTest, OneSecondPassesMatchOnePassOverTheWholeSound) {
    qvhost::Host host;
    ReverbEffect effect(host);
    ASSERT_EQ(effect.Error(), "");
    // Four seconds and 1234 frames, so the fifth and last piece is a short one.
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Int16, kRate, GetParam(), 4 * kRate + 1234);
    const std::vector<unsigned char> frames = NoiseFrames(sound, 7);

    std::vector<unsigned char> whole;
    {
        // A separate instance, so that no state saved by the long pass can help the pieces.
        auto reference = effect.NewInstance(kHigh);
        ASSERT_NE(reference, nullptr);
        ASSERT_TRUE(RenderSpan(*reference, sound, frames, 0, sound.frames, whole).result.Ok());
    }

    auto instance = effect.NewInstance(kHigh);
    ASSERT_NE(instance, nullptr);
    std::vector<unsigned char> pieces;
    for (int32_t start = 0; start < sound.frames; start += kRate) {
        SCOPED_TRACE(start);
        const int32_t duration = std::min(kRate, sound.frames - start);
        const qvhost::RenderPassResult pass =
            RenderSpan(*instance, sound, frames, start, duration, pieces);
        ASSERT_TRUE(pass.result.Ok()) << pass.result.message;
        // An unchanged start shows that the effect continued from its saved state and did not ask
        // for earlier sound.
        EXPECT_EQ(pass.answeredStart, start);
        EXPECT_EQ(pass.answeredDuration, duration);
    }
    EXPECT_TRUE(pieces == whole);

    // New parameters make every saved state useless.
    instance->SetSliderValue(kSliderDecay, 40.0);
    std::vector<unsigned char> ignored;
    const qvhost::RenderPassResult changed =
        RenderSpan(*instance, sound, frames, 2 * kRate, kRate, ignored);
    ASSERT_TRUE(changed.result.Ok());
    // Two seconds in were requested, but with no usable state the effect goes back to the
    // beginning of the sound.
    EXPECT_EQ(changed.answeredStart, 0);
}

INSTANTIATE_TEST_SUITE_P(Channels, HighQualityContinuationTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Mono" : "Stereo"; });

}  // namespace
