// A pass kept open and fed in pieces renders what one pass over the whole span renders.
#include <gtest/gtest.h>

#include "Noise.h"
#include "ReverbSession.h"

namespace {


// The pass over [0, 30000) in blocks of 1024, advanced to each of `cuts` in turn.
std::vector<unsigned char> RenderInPieces(qvhost::EffectInstance& instance,
                                          const qvhost::SoundFormat& sound,
                                          const std::vector<unsigned char>& frames,
                                          const std::vector<int32_t>& cuts) {
    std::vector<unsigned char> output;
    qvhost::RenderStream stream(instance, sound, {0, sound.frames, 1024});
    // The gtest ASSERT macros return without a value, so a function that returns the output has to
    // use EXPECT.
    EXPECT_TRUE(stream.Open());
    const auto input = qvhost::InputFromMemory(frames.data(), sound);
    const auto toMemory = qvhost::OutputToMemory(output, 0, sound);
    // Positions are absolute frame numbers, not lengths. A repeated one, such as the second 5000,
    // must succeed and add no output.
    for (const int32_t until : cuts) {
        EXPECT_TRUE(stream.Advance(until, input, toMemory));
        // A target past the end stops at the end: 40000 leaves the position at 30000.
        EXPECT_EQ(stream.Position(), std::min(until, sound.frames));
    }
    // The pass is closed before its result is read, so that a failure in closing would show as
    // well.
    stream.Close();
    EXPECT_TRUE(stream.Result().result.Ok()) << stream.Result().result.message;
    return output;
}

TEST(RenderStream, PiecesRenderWhatOnePassRenders) {
    qvhost::Host host;
    ReverbEffect effect(host);
    ASSERT_EQ(effect.Error(), "");
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Float32, 44100.0, 2, 30000);
    const std::vector<unsigned char> frames = NoiseFrames(sound, 7);
    for (const int32_t quality : {0, QVX_QUALITY_HIGH}) {
        auto instance = effect.NewInstance(quality);
        ASSERT_NE(instance, nullptr);
        std::vector<unsigned char> whole;
        ASSERT_TRUE(RenderSpan(*instance, sound, frames, 0, sound.frames, whole, 1024).result.Ok());
        // Cut anywhere with the sliders held; on the block grid while they move.
        EXPECT_EQ(RenderInPieces(*instance, sound, frames, {1, 999, 5000, 5000, 40000}), whole);
        // The ramp ends at 0.6 s, which is frame 26460, so the slider moves through most of the
        // pass.
        instance->SetKeyframes(3, {{0.0, 10.0}, {0.6, 90.0}});
        // RenderSpan appends to the vector, so the earlier pass has to be cleared away first.
        whole.clear();
        ASSERT_TRUE(RenderSpan(*instance, sound, frames, 0, sound.frames, whole, 1024).result.Ok());
        // These cuts fall after 1 and 9 whole blocks. A cut elsewhere would shorten a block and
        // change the slider values loaded for its ends, so the output could differ.
        EXPECT_EQ(RenderInPieces(*instance, sound, frames, {1024, 9216, 30000}), whole);
    }
}

TEST(RenderStream, AStreamThatFailsIsClosedAndStaysClosed) {
    qvhost::Host host;
    ReverbEffect effect(host);
    ASSERT_EQ(effect.Error(), "");
    auto instance = effect.NewInstance(QVX_QUALITY_HIGH);
    ASSERT_NE(instance, nullptr);
    const qvhost::SoundFormat sound =
        qvhost::MakeSoundFormat(qvhost::SampleType::Float32, 44100.0, 3, 5000);
    qvhost::RenderStream stream(*instance, sound, {0, sound.frames, 1024});
    // Opening succeeds with three channels, because the effect refuses them at its first block and
    // not at set-up.
    ASSERT_TRUE(stream.Open());
    EXPECT_FALSE(stream.Advance(2000, {}, {}));  // three channels: the effect refuses
    EXPECT_EQ(stream.Result().failedCommand, QVX_CMD_AUDIO_RENDER);
    // The pass data is already gone although Close was not called: the failing advance closed the
    // pass itself.
    EXPECT_EQ(instance->In().frameData, nullptr);
    EXPECT_FALSE(stream.Advance(4000, {}, {}));
    // The one block counted is the one that failed; the second advance rendered nothing.
    EXPECT_EQ(stream.Result().blocks, 1);
}

}  // namespace
