/*
 * Drives the audio render command through a test host and checks what comes back: codes, messages,
 * samples, heap calls and the state kept between blocks. Most tests describe the sound and
 * sliders, open a pass, render blocks and close the pass. The order matters, because the first
 * block sizes and allocates the delay lines from the sound and sliders it finds, and later blocks
 * reuse them. Several tests therefore compare a pass disturbed by a fault or a refusal with a
 * clean one. The slider conversion is also tested by itself, without a host.
 */
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "HostFloatingPointMode.h"
#include "AudioPassFixture.h"
#include "Noise.h"
#include "entry/SliderTable.h"
#include "reverb/BlockControls.h"
#include <qvhost/testing/FaultInjection.h>

namespace {

// Fill for destination buffers before a render. A sample that still holds it afterwards was not
// written, which tells a refused block from one that wrote silence.
constexpr int16_t kGuard = 0x5A5A;

using qvhost::HandleCall;
using qvhost::HandleOp;

class RenderAudioTest : public AudioPassTest {
protected:
    // Opens a low-quality pass and runs one block of `frames` frames of noise from `start`,
    // every frame written; the output lands in `output`.
    qvhost::CommandResult RenderNoise(int32_t start, int32_t frames, std::vector<int16_t>& output) {
        // The count comes from the host record, so a change made there before the call decides how
        // many samples a frame has. The buffers are 16-bit, so the sound has to be 2-byte PCM.
        const int16_t channels = In().sourceSound.channels;
        input = Noise(static_cast<size_t>(frames) * channels);
        output.assign(input.size(), kGuard);
        return Render(start, frames, start, input.data(), output.data());
    }

    std::vector<int16_t> input;
};

// The expected lengths fit a base, the longer time multiplied by the rate and rounded up to whole
// frames, then 0.32, 0.64, 0.86, 1 and 1.74 times that base, cut to an integer, plus 1. For 1 ms
// at 44100 Hz the base is 44.1 rounded up to 45, and 0.32 * 45 = 14.4 gives 15. With 0 ms the
// added 1 still leaves each ring one slot.
TEST_F(RenderAudioTest, FirstBlockSizesTheLinesFromTheLongerReverbTime) {
    const struct {
        const char* name;
        double rate;
        int16_t channels;
        double timeAtStart, timeAtEnd;
        int32_t lengths[kLineCount];
    } cases[] = {
        {"100 ms", 44100.0, 1, 100.0, 100.0, {1412, 2823, 3793, 4411, 7674}},
        {"1 ms rounds up to 45", 44100.0, 2, 1.0, 1.0, {15, 29, 39, 46, 79}},
        {"300 ms at the end decides", 48000.0, 2, 100.0, 300.0, {4609, 9217, 12385, 14401, 25057}},
        {"0 ms", 44100.0, 1, 0.0, 0.0, {1, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSound(c.rate, c.channels, QVX_FORMAT_PCM, 2);
        SetSliderEnds(kSliderReverbTime, c.timeAtStart, c.timeAtEnd);
        ASSERT_EQ(SetupPass(1000, 0, kLow).code, QVX_ERR_NONE);
        // A block without frames still does all the allocation, so the lengths can be checked
        // before any audio has passed through.
        ASSERT_EQ(RenderEmptyBlockAt(1000).code, QVX_ERR_NONE);
        const ReverbState* state = State();
        EXPECT_EQ(state->linesReady, 1);
        EXPECT_EQ(state->filterReady, 1);
        EXPECT_EQ(state->channels, c.channels);
        for (int k = 0; k < kLineCount; ++k) {
            EXPECT_EQ(state->lines[k].length, c.lengths[k]) << "line " << k;
            EXPECT_EQ(state->lines[k].channels, c.channels) << "line " << k;
        }
        for (int ch = 0; ch < c.channels; ++ch) EXPECT_EQ(state->filterMemory[ch], 0.0);
        // Brightness 10 %.
        EXPECT_EQ(state->brightnessCoef, 0.7322694683406877);
        ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
    }
}

TEST_F(RenderAudioTest, OnlyTheFirstBlockAllocates) {
    ASSERT_EQ(SetupPass(0, 2048, kLow).code, QVX_ERR_NONE);
    std::vector<int16_t> output;
    uint64_t before = host.Heap().NewHandleCalls();
    ASSERT_EQ(RenderNoise(0, 1024, output).code, QVX_ERR_NONE);
    // Two handles per line and one for the filter memory, all kept locked.
    EXPECT_EQ(host.Heap().NewHandleCalls() - before, 11u);
    EXPECT_EQ(host.Heap().LiveLocks(), 11u);
    const QvxMemHandle rings0 = State()->lines[0].samplesHandle;

    before = host.Heap().NewHandleCalls();
    ASSERT_EQ(RenderNoise(1024, 1024, output).code, QVX_ERR_NONE);
    EXPECT_EQ(host.Heap().NewHandleCalls(), before);
    // Rings that were replaced here would lose the reverb tail that the first block left in them.
    EXPECT_EQ(State()->lines[0].samplesHandle, rings0);
}

// Checks the conversion from slider values to kernel controls by itself. Percentages become
// factors, 75 becoming 0.75, each paired with the step per frame that leads from the start value
// to the end value over the block.
TEST(BlockControlsTest, SlidersBecomeControlsAndPerFrameSteps) {
    // Slider k has its start value at entry k + 1 and its end value kEndOfSpanOffset entries after
    // that. Entry 0 belongs to no slider here.
    QvxParamDef entries[14] = {};
    QvxParamDef* params[14];
    for (int i = 0; i < 14; ++i) params[i] = &entries[i];
    const double starts[] = {100.0, 75.0, 25.0, 10.0, 90.0, 10.0};
    const double ends[] = {300.0, 25.0, 25.0, 50.0, 200.0, 0.0};
    for (int k = 0; k < kSliderCount; ++k) {
        entries[k + 1].value = starts[k];
        entries[k + 1 + kEndOfSpanOffset].value = ends[k];
    }

    const BlockControls c = ComputeBlockControls(params, 1000);
    EXPECT_EQ(c.kernel[control::kDiffusion].value, 0.75);
    // Compared bit for bit, so the order of operations counts: scale both ends, subtract, then
    // multiply by the reciprocal of the frame count. Here (0.25 - 0.75) / 1000 is -0.0005;
    // dividing directly could change the last bit.
    EXPECT_EQ(c.kernel[control::kDiffusion].step, (25.0 * 0.01 - 75.0 * 0.01) * (1.0 / 1000));
    EXPECT_DOUBLE_EQ(c.kernel[control::kDiffusion].step, -0.0005);
    EXPECT_EQ(c.kernel[control::kDecay].step, 0.0);
    EXPECT_EQ(c.kernel[control::kBrightness].value, 10.0 * 0.01);
    EXPECT_EQ(c.kernel[control::kDryOut].value, 90.0 * 0.01);
    EXPECT_EQ(c.kernel[control::kDryOut].step, (200.0 * 0.01 - 90.0 * 0.01) * (1.0 / 1000));
    EXPECT_EQ(c.kernel[control::kWetOut].value, 10.0 * 0.01);
    EXPECT_EQ(c.longestReverbSeconds, 300.0 * 0.001);

    // A block without frames has no steps to take.
    EXPECT_EQ(ComputeBlockControls(params, 0).kernel[control::kDiffusion].step, 0.0);
    EXPECT_EQ(ComputeBlockControls(params, -5).kernel[control::kDiffusion].step, 0.0);

    // What no slider can produce is held in the valid range; NaN reads as the default.
    entries[2].value = std::numeric_limits<double>::quiet_NaN();
    // Entry 5 is the dry level at the start and entry 12 the same slider at the end. They are held
    // at 0 and 400 percent, so the step over 1000 frames becomes 4.0 / 1000 = 0.004.
    entries[5].value = -1.0;
    entries[12].value = std::numeric_limits<double>::infinity();
    entries[1].value = 1e300;
    const BlockControls held = ComputeBlockControls(params, 1000);
    EXPECT_EQ(held.kernel[control::kDiffusion].value, 75.0 * 0.01);
    EXPECT_EQ(held.kernel[control::kDryOut].value, 0.0);
    EXPECT_EQ(held.kernel[control::kDryOut].step, (400.0 * 0.01 - 0.0) * (1.0 / 1000));
    EXPECT_EQ(held.longestReverbSeconds, 5000.0 * 0.001);

    // No list at all: every slider at its default.
    const BlockControls defaults = ComputeBlockControls(nullptr, 1000);
    EXPECT_EQ(defaults.kernel[control::kDecay].value, 25.0 * 0.01);
    EXPECT_EQ(defaults.kernel[control::kWetOut].step, 0.0);
    EXPECT_EQ(defaults.longestReverbSeconds, 100.0 * 0.001);
}

TEST_F(RenderAudioTest, KernelFollowsTheSourceFormat) {
    SetSlider(kSliderDryOut, 100.0);
    SetSlider(kSliderWetOut, 0.0);
    const int16_t in16[] = {16384, -16384, 32767, -32768};
    const int16_t out16[] = {16384, -16383, 32766, -32767};
    const int8_t in8[] = {64, -64, 127, -128};
    const int8_t out8[] = {64, -63, 126, -127};
    const float inFloat[] = {0.5f, -2.0f, 3.0f, 0.25f};
    const struct {
        int16_t format, bytesPerSample;
        const void* input;
        const void* expected;
    } kernels[] = {{QVX_FORMAT_PCM, 2, in16, out16},
                   {QVX_FORMAT_PCM, 1, in8, out8},
                   {QVX_FORMAT_FLOAT, 4, inFloat, inFloat}};
    for (const auto& k : kernels) {
        SCOPED_TRACE(k.bytesPerSample);
        SetSound(44100.0, 1, k.format, k.bytesPerSample);
        ASSERT_EQ(SetupPass(0, 4, kLow).code, QVX_ERR_NONE);
        unsigned char output[16] = {};
        ASSERT_EQ(Render(0, 4, 0, k.input, output).code, QVX_ERR_NONE);
        EXPECT_EQ(std::memcmp(output, k.expected, 4u * k.bytesPerSample), 0);
        ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
    }

    // Pairs of format and bytes per sample. Both parts have to match a kernel: float needs 4 bytes
    // and PCM 1 or 2, so a known format with the wrong width is refused as well.
    const int16_t unsupported[][2] = {{QVX_FORMAT_FLOAT, 2}, {QVX_FORMAT_PCM, 4}, {3, 2}, {0, 0}};
    for (const auto& f : unsupported) {
        SCOPED_TRACE(f[0] * 10 + f[1]);
        SetSound(44100.0, 1, f[0], f[1]);
        ASSERT_EQ(SetupPass(0, 4, kLow).code, QVX_ERR_NONE);
        unsigned char output[16] = {};
        const qvhost::CommandResult result = Render(0, 4, 0, in16, output);
        EXPECT_EQ(result.code, QVX_ERR_UNSUPPORTED_FORMAT);
        EXPECT_FALSE(result.IsErrorReport());
        EXPECT_EQ(result.message, "");
        // What this block allocated stays with the state.
        EXPECT_EQ(State()->linesReady, 1);
        EXPECT_EQ(State()->filterReady, 1);
        EXPECT_EQ(std::memcmp(output, "\0\0\0\0\0\0\0\0", 8), 0);
        ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
    }
}

// Source and destination that disagree make the block return without error, allocation or output.
// If they agree with each other but not with the lines made earlier, the block is refused with
// QVX_ERR_BAD_STATE.
TEST_F(RenderAudioTest, ChannelCountsThatDisagreeRenderNothing) {
    ASSERT_EQ(SetupPass(0, 64, kLow).code, QVX_ERR_NONE);
    std::vector<int16_t> output;
    const uint64_t before = host.Heap().NewHandleCalls();
    In().sourceSound.channels = 1;
    const std::vector<int16_t> mono = Noise(64);
    std::vector<int16_t> stereo(128, kGuard);
    In().startSample = 0;
    In().durationSamples = 64;
    In().sourceSound.sampleCount = 64;
    In().sourceSound.data = const_cast<int16_t*>(mono.data());
    Out().startSample = 0;
    Out().durationSamples = 64;
    // Copied whole first and then changed; the other way round, the copy would overwrite the
    // channel count and the data pointer.
    Out().destSound = In().sourceSound;
    Out().destSound.channels = 2;
    Out().destSound.data = stereo.data();
    qvhost::CommandResult result = instance->Run(QVX_CMD_AUDIO_RENDER);
    EXPECT_EQ(result.code, QVX_ERR_NONE);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(host.Heap().NewHandleCalls(), before);
    EXPECT_EQ(State()->linesReady, 0);
    EXPECT_EQ(stereo, std::vector<int16_t>(128, kGuard));

    // Lines made for mono are never run with stereo frames.
    ASSERT_EQ(RenderNoise(0, 32, output).code, QVX_ERR_NONE);
    SetSound(44100.0, 2, QVX_FORMAT_PCM, 2);
    result = RenderNoise(32, 32, output);
    EXPECT_EQ(result.code, QVX_ERR_BAD_STATE);
    EXPECT_FALSE(result.IsErrorReport());
    EXPECT_EQ(output, std::vector<int16_t>(64, kGuard));
}

TEST_F(RenderAudioTest, MissingStateIsRefused) {
    const qvhost::CommandResult result = RenderEmptyBlockAt(0);
    EXPECT_EQ(result.code, QVX_ERR_BAD_STATE);
    EXPECT_FALSE(result.IsErrorReport());

    // A handle whose block is gone is disposed of and reported as lost memory. Only a foreign
    // handle can have no block in our heap, so the heap notes the dispose as a fault.
    void* noBlock = nullptr;
    // A handle is a pointer to a block pointer, so the address of a null pointer gives a handle
    // that is not null itself but has no block.
    In().frameData = &noBlock;
    const qvhost::CommandResult lost = RenderEmptyBlockAt(0);
    EXPECT_EQ(lost.code, QVX_ERR_OUT_OF_MEMORY);
    EXPECT_TRUE(lost.IsErrorReport());
    EXPECT_EQ(lost.message, kOutOfMemoryText);
    // The record must let go of the handle that was disposed of, or a later command could use it
    // again.
    EXPECT_EQ(In().frameData, nullptr);
    host.Heap().ClearFaults();
}

TEST_F(RenderAudioTest, FailedLineReleasesTheLinesBeforeIt) {
    ASSERT_EQ(SetupPass(0, 0, kLow).code, QVX_ERR_NONE);
    const size_t handles = host.Heap().LiveHandles();
    host.Heap().SetRecordCalls(true);
    qvhost::testing::FaultInjection::FailNewHandleAt(host.Heap(), 5);  // rings of line 2
    const qvhost::CommandResult result = RenderEmptyBlockAt(0);
    host.Heap().SetRecordCalls(false);
    EXPECT_EQ(result.code, QVX_ERR_OUT_OF_MEMORY);
    EXPECT_TRUE(result.IsErrorReport());
    EXPECT_EQ(result.message, kOutOfMemoryText);
    EXPECT_EQ(State()->linesReady, 0);
    EXPECT_EQ(host.Heap().LiveHandles(), handles);

    std::vector<QvxMemHandle> made;
    std::vector<HandleCall> released;
    for (const HandleCall& call : host.Heap().Calls()) {
        if (call.op == HandleOp::New) made.push_back(call.handle);
        if (call.op == HandleOp::Unlock || call.op == HandleOp::Dispose) released.push_back(call);
    }
    ASSERT_EQ(made.size(), 5u);  // rings and table of lines 0 and 1, then the failure
    // Lines are released newest first, but within a line the rings go before the table, and each
    // handle is unlocked before it is disposed of. The whole list is compared, so an extra release
    // or another order fails.
    const std::vector<HandleCall> expected = {
        {HandleOp::Unlock, made[2], 0}, {HandleOp::Dispose, made[2], 0},
        {HandleOp::Unlock, made[3], 0}, {HandleOp::Dispose, made[3], 0},
        {HandleOp::Unlock, made[0], 0}, {HandleOp::Dispose, made[0], 0},
        {HandleOp::Unlock, made[1], 0}, {HandleOp::Dispose, made[1], 0},
    };
    EXPECT_EQ(released, expected);
}

// The eleventh handle is the filter memory, after ten for the five lines. Losing it must leave the
// lines in place and the filter marked as not ready, so that the next block can fetch what is
// missing.
TEST_F(RenderAudioTest, FailedFilterMemoryIsAllocatedByTheNextBlock) {
    std::vector<int16_t> clean;
    ASSERT_EQ(SetupPass(0, 2000, kLow).code, QVX_ERR_NONE);
    ASSERT_EQ(RenderNoise(0, 2000, clean).code, QVX_ERR_NONE);
    ASSERT_EQ(Setdown().code, QVX_ERR_NONE);

    for (const bool failLock : {false, true}) {
        SCOPED_TRACE(failLock ? "LockHandle fails" : "NewHandle fails");
        ASSERT_EQ(SetupPass(0, 2000, kLow).code, QVX_ERR_NONE);
        // Each handle is locked once, so lock 11 also belongs to the filter memory. Here the
        // handle already exists when the failure comes, and filterHandle must still end up null.
        if (failLock) {
            qvhost::testing::FaultInjection::FailLockHandleAt(host.Heap(), 11);
        } else {
            qvhost::testing::FaultInjection::FailNewHandleAt(host.Heap(), 11);
        }
        std::vector<int16_t> retried;
        const qvhost::CommandResult failed = RenderNoise(0, 2000, retried);
        EXPECT_EQ(failed.code, QVX_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(failed.message, kOutOfMemoryText);
        EXPECT_EQ(State()->linesReady, 1);
        EXPECT_EQ(State()->filterReady, 0);
        EXPECT_EQ(State()->filterHandle, nullptr);
        EXPECT_EQ(retried, std::vector<int16_t>(2000, kGuard));

        // The lines have never run, so the retry sounds exactly like an undisturbed pass.
        ASSERT_EQ(RenderNoise(0, 2000, retried).code, QVX_ERR_NONE);
        EXPECT_EQ(State()->filterReady, 1);
        EXPECT_EQ(retried, clean);
        ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
    }
    EXPECT_TRUE(host.Heap().Faults().empty());
}

// Both refusals come after the lines were allocated but before audio went through them. The state
// must survive, and had the refused block pushed noise into the rings, its echoes would show in
// the block that follows.
TEST_F(RenderAudioTest, BlockRefusedAfterAllocationLeavesTheNextOneSoundingClean) {
    std::vector<int16_t> clean;
    ASSERT_EQ(SetupPass(0, 2000, kLow).code, QVX_ERR_NONE);
    ASSERT_EQ(RenderNoise(0, 2000, clean).code, QVX_ERR_NONE);
    ASSERT_EQ(Setdown().code, QVX_ERR_NONE);

    const std::vector<int16_t> noise = Noise(2000);
    std::vector<int16_t> output(2000, kGuard);
    const struct {
        const char* name;
        int16_t format;
        void* dst;
        QvxErrorCode code;
    } refusals[] = {
        {"no destination samples", QVX_FORMAT_PCM, nullptr, QVX_ERR_BAD_SPAN},
        {"unsupported format", 3, output.data(), QVX_ERR_UNSUPPORTED_FORMAT},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(SetupPass(0, 2000, kLow).code, QVX_ERR_NONE);
        SetSound(44100.0, 1, r.format, 2);
        ASSERT_EQ(Render(0, 2000, 0, noise.data(), r.dst).code, r.code);
        ASSERT_EQ(State()->linesReady, 1);

        // The lines have never run, so the next block sounds like an undisturbed pass.
        SetSound(44100.0, 1, QVX_FORMAT_PCM, 2);
        ASSERT_EQ(RenderNoise(0, 2000, output).code, QVX_ERR_NONE);
        EXPECT_EQ(output, clean);
        ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
    }
}

// The state is stored when a block ends where the pass ends, here 48000 + 48000 = 96000, and the
// quality is high. Either condition alone leaves the slot empty.
TEST_F(RenderAudioTest, StateIsOfferedAfterTheBlockThatEndsThePassAtHighQuality) {
    const struct {
        const char* name;
        int32_t quality;
        int32_t blockEnd;
        bool stored;
    } cases[] = {
        {"high quality, last block", kHigh, 96000, true},
        {"high quality, earlier block", kHigh, 48000, false},
        {"low quality, last block", kLow, 96000, false},
    };
    double decay = 25.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetupPass(48000, 48000, c.quality).code, QVX_ERR_NONE);
        ASSERT_EQ(Sequence()->passEnd, 96000);
        ASSERT_EQ(RenderEmptyBlockAt(c.blockEnd).code, QVX_ERR_NONE);
        const CacheEntry& saved = Slot(0).entries[0];
        if (c.stored) {
            EXPECT_EQ(saved.position, 96000);
            EXPECT_NE(saved.state, nullptr);
            // The slot must not share the handle of the running pass, so that closing the pass
            // cannot take the saved state with it.
            EXPECT_NE(saved.state, In().frameData);
        } else {
            EXPECT_EQ(saved.state, nullptr);
        }
        ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
        // New parameters: the next case starts with no saved state.
        SetSlider(kSliderDecay, ++decay);
    }
}

// A code from the kernel ends the command. The block ends where the pass does, at high quality, so
// success would have stored the state; the empty slot shows that the code prevents it. A 4 becomes
// QVX_ERR_OUT_OF_MEMORY with a message, a 7 goes out as it came.
TEST_F(RenderAudioTest, KernelCodesEndTheBlockWithoutStoring) {
    const struct {
        const char* name;
        int16_t channels;
        int32_t progressCode;
        QvxErrorCode code;
        bool outOfMemoryReport;
    } cases[] = {
        {"progress stops with 4", 1, 4, QVX_ERR_OUT_OF_MEMORY, true},
        {"progress stops with 7", 1, 7, 7, false},
        {"three channels", 3, 0, QVX_ERR_TOO_MANY_CHANNELS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSound(44100.0, c.channels, QVX_FORMAT_PCM, 2);
        // Progress goes out at absolute multiples of 1024. The first in this block is frame 45056,
        // 956 frames in, so the callback gets its chance to stop the kernel. In the last case it
        // returns 0 and the channel count ends the call.
        instance->SetProgressCallback([code = c.progressCode](int32_t, int32_t) { return code; });
        ASSERT_EQ(SetupPass(44100, 2048, kHigh).code, QVX_ERR_NONE);
        std::vector<int16_t> output;
        const qvhost::CommandResult result = RenderNoise(44100, 2048, output);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.IsErrorReport(), c.outOfMemoryReport);
        EXPECT_EQ(result.message, c.outOfMemoryReport ? kOutOfMemoryText : "");
        // Lines are allocated for three channels too, since the limit of two is kept by the
        // kernel, which runs afterwards.
        EXPECT_EQ(State()->lines[4].channels, c.channels);
        EXPECT_EQ(Slot(0).entries[0].state, nullptr);
        ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
    }
}

// The block ends the pass at high quality, which would store the state, but the sequence data is
// gone by then. It must succeed all the same; the 11 new handles are the lines and filter memory,
// with no stored copy.
TEST_F(RenderAudioTest, HighQualityWithoutSequenceDataStoresNothing) {
    ASSERT_EQ(SetupPass(44100, 0, kHigh).code, QVX_ERR_NONE);
    ASSERT_TRUE(instance->SequenceSetdown().Ok());
    const size_t handles = host.Heap().LiveHandles();
    EXPECT_EQ(RenderEmptyBlockAt(44100).code, QVX_ERR_NONE);
    EXPECT_EQ(State()->linesReady, 1);
    EXPECT_EQ(host.Heap().LiveHandles(), handles + 11);
}

// Each case starts from records that fit, spoils them in one way just before the command runs, and
// expects a refusal with a message before a sample is written.
TEST_F(RenderAudioTest, SpansOutsideTheBuffersAreRefused) {
    constexpr int32_t kFrames = 100;
    constexpr int32_t kStart = 1000;
    const std::vector<int16_t> source = Noise(2 * kFrames);
    std::vector<int16_t> dest;
    const struct {
        const char* name;
        void (*spoil)(QvxHostInRecord&, QvxHostOutRecord&);
    } cases[] = {
        {"source one frame short",
         [](QvxHostInRecord& in, QvxHostOutRecord&) { --in.sourceSound.sampleCount; }},
        {"destination one frame short",
         [](QvxHostInRecord&, QvxHostOutRecord& out) { --out.destSound.sampleCount; }},
        {"output starts before the input",
         [](QvxHostInRecord&, QvxHostOutRecord& out) {
             out.startSample -= 10;
             out.destSound.sampleCount = 50;
         }},
        {"no source samples",
         [](QvxHostInRecord& in, QvxHostOutRecord&) { in.sourceSound.data = nullptr; }},
        {"no destination samples",
         [](QvxHostInRecord&, QvxHostOutRecord& out) { out.destSound.data = nullptr; }},
        {"destination in float",
         [](QvxHostInRecord&, QvxHostOutRecord& out) {
             out.destSound.format = QVX_FORMAT_FLOAT;
             out.destSound.bytesPerSample = 4;
         }},
        {"destination in 8 bits",
         [](QvxHostInRecord&, QvxHostOutRecord& out) { out.destSound.bytesPerSample = 1; }},
        {"input end past 32 bits",
         [](QvxHostInRecord& in, QvxHostOutRecord& out) {
             // The start plus 100 frames is 2147483737, past the 32-bit maximum of 2147483647.
             // With no room in the destination, an end that wrapped to a negative number would
             // look like nothing to write, so the end has to be worked out without wrapping.
             in.startSample = std::numeric_limits<int32_t>::max() - 10;
             out.startSample = in.startSample;
             out.destSound.sampleCount = 0;
         }},
        {"negative source count",
         [](QvxHostInRecord& in, QvxHostOutRecord&) { in.sourceSound.sampleCount = -1; }},
    };
    SetSound(44100.0, 2, QVX_FORMAT_PCM, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SetupPass(kStart, kFrames, kLow).code, QVX_ERR_NONE);
        dest.assign(2 * kFrames, kGuard);
        In().startSample = kStart;
        In().durationSamples = kFrames;
        In().sourceSound.sampleCount = kFrames;
        In().sourceSound.data = const_cast<int16_t*>(source.data());
        Out().startSample = kStart;
        Out().durationSamples = kFrames;
        Out().destSound = In().sourceSound;
        Out().destSound.data = dest.data();
        c.spoil(In(), Out());
        const qvhost::CommandResult result = instance->Run(QVX_CMD_AUDIO_RENDER);
        EXPECT_EQ(result.code, QVX_ERR_BAD_SPAN);
        EXPECT_TRUE(result.IsErrorReport());
        EXPECT_EQ(result.message, "Reverb was given an audio span that does not fit its buffers.");
        EXPECT_EQ(dest, std::vector<int16_t>(2 * kFrames, kGuard));
        ASSERT_EQ(Setdown().code, QVX_ERR_NONE);
    }

    // A lead-in block whose output begins late needs room only for what it writes, and a
    // negative duration is a block without frames.
    ASSERT_EQ(SetupPass(kStart, kFrames, kLow).code, QVX_ERR_NONE);
    dest.assign(2 * kFrames, kGuard);
    // Frames 940 to 1039 go in and 1000 to 1039 come out: 40 stereo frames, or 80 samples. So
    // dest[79] is the last sample written and dest[80] must keep its guard.
    EXPECT_EQ(Render(kStart - 60, 60 + 40, kStart, source.data(), dest.data()).code, QVX_ERR_NONE);
    EXPECT_EQ(dest[80], kGuard);
    EXPECT_NE(dest[79], kGuard);
    EXPECT_EQ(Render(kStart + 40, -30, kStart + 40, nullptr, nullptr).code, QVX_ERR_NONE);
}

// A rate that is not a number is an unsupported format, while a length too large for an integer
// counts as lost memory. Both leave the state without lines and the heap as it was.
TEST_F(RenderAudioTest, RatesThatCannotSizeTheLinesAreRefused) {
    ASSERT_EQ(SetupPass(0, 0, kLow).code, QVX_ERR_NONE);
    const size_t handles = host.Heap().LiveHandles();

    SetSound(std::numeric_limits<double>::quiet_NaN(), 1, QVX_FORMAT_PCM, 2);
    qvhost::CommandResult result = RenderEmptyBlockAt(0);
    EXPECT_EQ(result.code, QVX_ERR_UNSUPPORTED_FORMAT);
    EXPECT_FALSE(result.IsErrorReport());

    // 5000 ms at 1e9 Hz: a line longer than any 32-bit length.
    SetSound(1e9, 1, QVX_FORMAT_PCM, 2);
    SetSlider(kSliderReverbTime, 5000.0);
    result = RenderEmptyBlockAt(0);
    EXPECT_EQ(result.code, QVX_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(result.message, kOutOfMemoryText);
    EXPECT_EQ(State()->linesReady, 0);
    EXPECT_EQ(host.Heap().LiveHandles(), handles);
}

}  // namespace

// Hosts keep floating-point modes of their own (flush to zero and subnormals as zero for audio,
// another rounding): none of them changes a sample, and each is the host's again after the
// block (the exception flags aside, which any arithmetic may raise).
TEST_F(RenderAudioTest, TheHostsFloatingPointModeChangesNoSample) {
    constexpr int32_t kFrames = 6000;
    SetSound(44100.0, 2, QVX_FORMAT_FLOAT, 4);
    SetSliderEnds(kSliderBrightness, 20.0, 90.0);  // the host's cosine and square root each frame
    NoiseGenerator noise(7);
    std::vector<float> input(2 * kFrames);
    for (float& s : input) s = static_cast<float>(noise.NextUnit() * 0.7);

    using host_fp_mode::Mode;
    // Renders one whole pass with the given mode set around the render command alone. It uses
    // EXPECT instead of ASSERT because a fatal assertion returns without a value, which a lambda
    // returning a vector cannot do.
    const auto renderIn = [&](Mode hostMode) {
        std::vector<float> output(input.size());
        EXPECT_EQ(SetupPass(0, kFrames, kLow).code, QVX_ERR_NONE);
        const Mode own = host_fp_mode::Read();
        host_fp_mode::Write(hostMode);
        const QvxErrorCode code = Render(0, kFrames, 0, input.data(), output.data()).code;
        // Read before the test's own mode is put back. That in turn happens before the checks, so
        // the test framework runs in the mode it started with.
        const Mode after = host_fp_mode::Read();
        host_fp_mode::Write(own);
        EXPECT_EQ(code, QVX_ERR_NONE);
        EXPECT_EQ(after & ~host_fp_mode::kFlags, hostMode & ~host_fp_mode::kFlags);
        EXPECT_EQ(Setdown().code, QVX_ERR_NONE);
        return output;
    };
    const std::vector<float> expected = renderIn(host_fp_mode::kDefault);
    for (const host_fp_mode::NamedMode& m : host_fp_mode::kHostModes) {
        SCOPED_TRACE(m.name);
        // Bytes are compared, so a zero of the other sign, which == would accept, counts as a
        // difference.
        EXPECT_TRUE(std::memcmp(renderIn(m.mode).data(), expected.data(),
                                expected.size() * sizeof(float)) == 0);
    }
}
