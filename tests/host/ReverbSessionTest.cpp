/*
 * Renders the same three passes with the real reverb twice, once with heap blocks that stay put
 * and once with blocks that move while unlocked, and demands identical bytes. The passes share one
 * instance, so the state kept after the first affects the second. When the effect has gone, the
 * heap must hold no live handle and have recorded no fault.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Noise.h"
#include "ReverbSession.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kLow = QVX_QUALITY_DRAFT;
constexpr int32_t kHigh = QVX_QUALITY_HIGH;

// High-quality passes that save and restore states, and a low-quality pass with its lead-in,
// all in stereo float.
std::vector<unsigned char> RenderSession(bool moveUnlockedBlocks) {
    // The host lives outside the inner scope, so that instance and effect are destroyed before the
    // heap is checked for leftovers.
    qvhost::Host host;
    host.Heap().SetMoveUnlockedBlocks(moveUnlockedBlocks);
    std::vector<unsigned char> output;
    {
        ReverbEffect effect(host);
        EXPECT_EQ(effect.Error(), "");
        auto instance = effect.NewInstance(kHigh);
        EXPECT_NE(instance, nullptr);
        // A null instance ends the session here; the empty output then fails the check in the
        // test.
        if (instance == nullptr) return output;
        const qvhost::SoundFormat sound =
            qvhost::MakeSoundFormat(qvhost::SampleType::Float32, kRate, 2, 3 * kRate);
        const std::vector<unsigned char> frames = NoiseFrames(sound, 3);
        EXPECT_TRUE(RenderSpan(*instance, sound, frames, 0, kRate + 500, output).result.Ok());
        const qvhost::RenderPassResult restored =
            RenderSpan(*instance, sound, frames, 2 * kRate, kRate / 2, output);
        EXPECT_TRUE(restored.result.Ok());
        // The request starts at frame 88200, but the effect answers 44600, just where the first
        // pass ended: it carries on from its saved state.
        EXPECT_EQ(restored.answeredStart, kRate + 500);
        instance->SetQuality(kLow);
        EXPECT_TRUE(RenderSpan(*instance, sound, frames, kRate, kRate / 4, output).result.Ok());
    }
    EXPECT_EQ(host.Heap().LiveHandles(), 0u);
    EXPECT_TRUE(host.Heap().Faults().empty());
    return output;
}

TEST(ReverbSessionTest, BlocksMovedBetweenCommandsChangeNothing) {
    const std::vector<unsigned char> still = RenderSession(false);
    const std::vector<unsigned char> moved = RenderSession(true);
    ASSERT_FALSE(still.empty());
    // Compared with == inside EXPECT_TRUE so that a failure does not print the contents of two
    // large buffers.
    EXPECT_TRUE(moved == still);
}

}  // namespace
