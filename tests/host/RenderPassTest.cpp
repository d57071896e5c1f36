/*
 * Runs render passes through a probe effect that logs the commands it gets and copies its input to
 * its output, then compares the log and the output with the protocol. A pass is one set-up, a row
 * of blocks and one set-down; the effect's answer to set-up decides where the blocks begin, while
 * the requested span decides what is output. Pass holds the host, probe, instance and input, and
 * its Run collects the output samples and the spans in which they arrived. Further tests cover
 * slider values, failures, refused requests and memory blocks that move.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <quorvane/qvx.h>
#include "ProbeEffect.h"
#include <qvhost/RenderPass.h>

namespace {

using qvhost::EffectInstance;
using qvhost::RenderPassResult;
using qvhost::RenderRequest;
using qvhost::SoundFormat;

// Stereo 16-bit frames that are never silent: frame f holds 2f + 1 and 2f + 2.
std::vector<int16_t> Ramp(int32_t frames) {
    // The longest sound used here has 3000 frames and so ends at 6000, well inside 16 bits. A
    // sound long enough to wrap would hold a zero sample, which could not be told from silence.
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i + 1);
    return samples;
}

// Everything one pass needs, with the instance already set up. The initialisers depend on one
// another: the probe takes the host, and the instance takes the probe's effect.
struct Pass {
    explicit Pass(int32_t frames, double rate = 8000.0)
        : probe(host),
          instance(probe.effect()),
          input(Ramp(frames)),
          sound(qvhost::MakeSoundFormat(qvhost::SampleType::Int16, rate, 2, frames)) {
        EXPECT_TRUE(instance.ParamsSetup().Ok());
        EXPECT_TRUE(instance.SequenceSetup().Ok());
        // Parameter and sequence set-up went through the probe too. Resetting the count makes call
        // 0 the pass's own set-up command.
        probe.log().count = 0;
    }

    // Runs one pass and replaces the results of the previous one. The output function is wrapped
    // so that the spans are noted before the frames go on to memory.
    RenderPassResult Run(const RenderRequest& request) {
        output.clear();
        pushed.clear();
        std::vector<unsigned char> bytes;
        // The memory output is told where the request starts, so that frame S lands at byte 0
        // however early the run begins.
        auto toMemory = qvhost::OutputToMemory(bytes, request.start, sound);
        auto output_ = [&](int32_t begin, int32_t end, const void* frames) {
            pushed.emplace_back(begin, end);
            return toMemory(begin, end, frames);
        };
        RenderPassResult result = qvhost::RunRenderPass(
            instance, sound, request, qvhost::InputFromMemory(input.data(), sound), output_);
        output.resize(bytes.size() / sizeof(int16_t));
        // An empty vector may give a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (!bytes.empty()) std::memcpy(output.data(), bytes.data(), bytes.size());
        return result;
    }

    std::vector<int32_t> Commands() {
        std::vector<int32_t> commands;
        for (int32_t i = 0; i < probe.log().count; ++i) commands.push_back(probe.call(i).command);
        return commands;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the instance goes before its effect, and the effect before the host.
    qvhost::Host host;
    ProbeEffect probe;
    EffectInstance instance;
    std::vector<int16_t> input;
    SoundFormat sound;
    std::vector<int16_t> output;
    // The half-open frame spans handed to the output, in the order of their arrival.
    std::vector<std::pair<int32_t, int32_t>> pushed;
};

void ExpectSameFormat(const QvxSoundBuffer& buffer, const SoundFormat& sound) {
    EXPECT_EQ(buffer.rate, sound.rate);
    EXPECT_EQ(buffer.channels, sound.channels);
    EXPECT_EQ(buffer.format, sound.format);
    EXPECT_EQ(buffer.bytesPerSample, sound.bytesPerSample);
}

// A request and the probe's answer to it. The run start is S plus the offset, but at most the end:
// 300 - 100 gives 200, while 100 + 500 = 600 is cut to the end at 200.
struct SpanCase {
    const char* name;
    int32_t soundFrames;
    int32_t start;
    int32_t duration;
    int32_t block;
    int32_t answerOffset;  // the probe answers S + this
    int32_t runStart;      // where the blocks must begin
};

class RenderPassSpans : public testing::TestWithParam<SpanCase> {};

// Works out the expected commands and spans from the case alone and compares them with the probe's
// log, then checks the output frame by frame.
TEST_P(RenderPassSpans, FollowTheProtocol) {
    const SpanCase& c = GetParam();
    Pass pass(c.soundFrames);
    pass.probe.log().answerOffset = c.answerOffset;
    const int32_t S = c.start;
    const int32_t E = c.start + c.duration;
    const RenderPassResult result = pass.Run({S, c.duration, c.block});
    ASSERT_TRUE(result.result.Ok()) << result.result.message;
    EXPECT_EQ(result.answeredStart, S + c.answerOffset);
    EXPECT_EQ(result.runStart, c.runStart);

    std::vector<int32_t> expectedCommands = {QVX_CMD_AUDIO_SETUP};
    // The blocks cover the run start up to E, the last one cut short: from 200 to 550 in steps of
    // 64 there are six, the last being [520, 550). When the run start equals E there are none, and
    // set-down follows set-up directly.
    for (int32_t b0 = c.runStart; b0 < E; b0 += c.block)
        expectedCommands.push_back(QVX_CMD_AUDIO_RENDER);
    expectedCommands.push_back(QVX_CMD_AUDIO_SETDOWN);
    // Must be fatal, since the loop below reads one logged call for each expected command.
    ASSERT_EQ(pass.Commands(), expectedCommands);
    EXPECT_EQ(result.blocks, static_cast<int32_t>(expectedCommands.size()) - 2);

    const probe::Call& setup = pass.probe.call(0);
    // Set-up gets the requested span without the lead-in, because the effect has not yet answered
    // where it wants to begin.
    EXPECT_EQ(setup.inStart, S);
    EXPECT_EQ(setup.inDuration, c.duration);
    EXPECT_EQ(setup.source.data, nullptr);
    ExpectSameFormat(setup.source, pass.sound);

    int32_t b0 = c.runStart;
    for (size_t i = 1; i + 1 < expectedCommands.size(); ++i) {
        const probe::Call& block = pass.probe.call(static_cast<int32_t>(i));
        const int32_t b1 = std::min(b0 + c.block, E);
        // Output starts at S at the earliest and at the block's end at the latest. With S = 300,
        // block [200, 264) outputs nothing and has its start at 264, while block [264, 328)
        // outputs from 300.
        const int32_t outStart = std::min(std::max(b0, S), b1);
        SCOPED_TRACE(testing::Message() << "block [" << b0 << ", " << b1 << ")");
        EXPECT_EQ(block.inStart, b0);
        EXPECT_EQ(block.inDuration, b1 - b0);
        EXPECT_EQ(block.source.sampleCount, b1 - b0);
        EXPECT_NE(block.source.data, nullptr);
        ExpectSameFormat(block.source, pass.sound);
        EXPECT_EQ(block.outStart, outStart);
        EXPECT_EQ(block.outDuration, b1 - outStart);
        EXPECT_EQ(block.dest.sampleCount, b1 - outStart);
        // The destination is not null even for a lead-in block whose output holds no frames.
        EXPECT_NE(block.dest.data, nullptr);
        ExpectSameFormat(block.dest, pass.sound);
        b0 = b1;
    }

    // The output covers [S, E) once, in order; the probe copies its input, so every frame is
    // the sound's frame where the pass ran over the sound and silence elsewhere.
    int32_t next = S;
    // Comparing each begin with the previous end finds gaps, overlaps and disorder alike. After a
    // late answer the skipped frames have to be pushed as silence, or the first span would not
    // begin at S.
    for (auto [begin, end] : pass.pushed) {
        EXPECT_EQ(begin, next);
        next = end;
    }
    EXPECT_EQ(next, E);
    ASSERT_EQ(pass.output.size(), static_cast<size_t>(c.duration) * 2);
    for (int32_t f = S; f < E; ++f) {
        // Two causes of silence: frames before a late run start, such as 100 to 139 when the
        // answer is 140, and frames past the sound, such as 100 to 179 of a sound with 100 frames.
        const bool heard = f >= c.runStart && f < c.soundFrames;
        for (int32_t ch = 0; ch < 2; ++ch) {
            const int16_t expected = heard ? pass.input[static_cast<size_t>(f) * 2 + ch] : 0;
            ASSERT_EQ(pass.output[static_cast<size_t>(f - S) * 2 + ch], expected)
                << "frame " << f << " channel " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderPassSpans,
    testing::Values(SpanCase{"LeadInInsideTheSound", 1000, 300, 250, 64, -100, 200},
                    SpanCase{"LeadInBeforeFrameZeroRunsOnSilence", 1000, 50, 100, 32, -200, -150},
                    SpanCase{"RequestPastTheSoundsEnd", 100, 80, 100, 16, -30, 50},
                    SpanCase{"NoLeadIn", 1000, 0, 100, 40, 0, 0},
                    SpanCase{"OneShortBlock", 1000, 10, 20, 1000, -5, 5},
                    SpanCase{"LateAnswerLeavesSilence", 1000, 100, 100, 32, 40, 140},
                    SpanCase{"AnswerBeyondTheEnd", 1000, 100, 100, 32, 500, 200}),
    [](const testing::TestParamInfo<SpanCase>& info) { return info.param.name; });

TEST(RenderPass, InterpolatesSlidersAtBothEndsOfEveryBlock) {
    Pass pass(3000, 1000.0);
    // Slider 2 ramps 0 -> 100 over [0.5 s, 1.5 s]; slider 5 has no keyframes.
    pass.instance.SetKeyframes(2, {{0.5, 0.0}, {1.5, 100.0}});
    pass.instance.SetSliderValue(5, 12.5);
    // At 1000 frames a second, frame 1000 is at 1.0 s, halfway up the ramp, which gives 50. Block
    // ends at 1.25 s and 1.5 s give 75 and 100, and after the last keyframe the value holds.
    ASSERT_TRUE(pass.Run({1000, 1000, 250}).result.Ok());

    const std::vector<std::pair<double, double>> expected = {
        {50.0, 75.0}, {75.0, 100.0}, {100.0, 100.0}, {100.0, 100.0}};
    const probe::Call& setup = pass.probe.call(0);
    EXPECT_DOUBLE_EQ(setup.params[2], 50.0);
    // Entry 9 is the end value of slider 2, 7 further on. At set-up it belongs to the end of the
    // whole request, 2.0 s, not to that of the first block.
    EXPECT_DOUBLE_EQ(setup.params[9], 100.0);
    for (size_t i = 0; i < expected.size(); ++i) {
        const probe::Call& block = pass.probe.call(static_cast<int32_t>(i) + 1);
        SCOPED_TRACE(testing::Message() << "block at " << block.inStart);
        EXPECT_DOUBLE_EQ(block.params[2], expected[i].first);
        EXPECT_DOUBLE_EQ(block.params[9], expected[i].second);
        EXPECT_EQ(block.params[5], 12.5);
        EXPECT_EQ(block.params[12], 12.5);
        EXPECT_EQ(block.params[1], 10.0);  // the probe's default, untouched
    }
    // Between passes the list holds the current values again.
    EXPECT_EQ(pass.instance.Params()[2]->value, 20.0);
}

TEST(RenderPass, ClosesThePassAfterAFailingBlock) {
    Pass pass(1000);
    pass.probe.log().failCommand = QVX_CMD_AUDIO_RENDER;
    // The second render call fails, so [0, 100) succeeds and [100, 200) does not. The block count
    // includes the failed one, and set-down is still sent so that the effect can free its pass
    // data.
    pass.probe.log().failAtCall = 2;
    pass.probe.log().failCode = 42;
    const RenderPassResult result = pass.Run({0, 500, 100});
    EXPECT_EQ(result.result.code, 42);
    EXPECT_TRUE(result.result.IsErrorReport());
    EXPECT_EQ(result.result.message, "probe failed command 19");
    EXPECT_EQ(result.failedCommand, QVX_CMD_AUDIO_RENDER);
    EXPECT_EQ(result.blocks, 2);
    const std::vector<int32_t> expected = {QVX_CMD_AUDIO_SETUP, QVX_CMD_AUDIO_RENDER, QVX_CMD_AUDIO_RENDER,
                                           QVX_CMD_AUDIO_SETDOWN};
    EXPECT_EQ(pass.Commands(), expected);
    EXPECT_EQ(pass.instance.In().frameData, nullptr);
    ASSERT_EQ(pass.pushed.size(), 1u);  // only the block that succeeded
}

TEST(RenderPass, StopsAtAFailedSetupOrInput) {
    Pass pass(1000);
    pass.probe.log().failCommand = QVX_CMD_AUDIO_SETUP;
    // A set-up that fails opens no pass, so no set-down follows it.
    pass.probe.log().failAtCall = 1;
    pass.probe.log().failCode = 7;
    RenderPassResult result = pass.Run({0, 500, 100});
    EXPECT_EQ(result.result.code, 7);
    EXPECT_EQ(result.failedCommand, QVX_CMD_AUDIO_SETUP);
    EXPECT_EQ(pass.Commands(), std::vector<int32_t>{QVX_CMD_AUDIO_SETUP});

    pass.probe.log().count = 0;
    // Input fails from frame 200 on, so two blocks render and the third never reaches the effect.
    // The failed command is -1 because the error came from the input, and the open pass is still
    // closed.
    auto failingInput = [](int32_t begin, int32_t, void*) { return begin >= 200 ? 77 : 0; };
    result = qvhost::RunRenderPass(pass.instance, pass.sound, {0, 500, 100}, failingInput, {});
    EXPECT_EQ(result.result.code, 77);
    EXPECT_EQ(result.failedCommand, -1);
    const std::vector<int32_t> expected = {QVX_CMD_AUDIO_SETUP, QVX_CMD_AUDIO_RENDER, QVX_CMD_AUDIO_RENDER,
                                           QVX_CMD_AUDIO_SETDOWN};
    EXPECT_EQ(pass.Commands(), expected);
}

TEST(RenderPass, RefusesRequestsItCannotRun) {
    Pass pass(1000);
    SoundFormat silentRate = pass.sound;
    silentRate.rate = 0.0;
    struct Bad {
        SoundFormat sound;
        RenderRequest request;
    };
    // In turn: no sample rate, an empty block size, a negative start, a negative duration, and a
    // span whose end, 2147483700, is 53 more than a 32-bit frame number can hold.
    for (const Bad& bad : {Bad{silentRate, {0, 100, 10}}, Bad{pass.sound, {0, 100, 0}},
                           Bad{pass.sound, {-1, 100, 10}}, Bad{pass.sound, {0, -5, 10}},
                           Bad{pass.sound, {2147483600, 100, 10}}}) {
        const RenderPassResult result =
            qvhost::RunRenderPass(pass.instance, bad.sound, bad.request, {}, {});
        EXPECT_EQ(result.result.code, qvhost::kHostErrBadArgument);
    }
    // The refusal comes before the effect is sent a single command.
    EXPECT_EQ(pass.probe.log().count, 0);
}

TEST(RenderPass, MovesUnlockedBlocksBetweenCommands) {
    Pass pass(1000);
    // The heap may now move blocks that are not locked, so an effect that kept a raw pointer from
    // one command to the next would read the wrong memory.
    pass.host.Heap().SetMoveUnlockedBlocks(true);
    ASSERT_TRUE(pass.Run({0, 400, 100}).result.Ok());
    const int32_t calls = pass.probe.log().count;
    // Set-up, four blocks of 100 frames and set-down.
    ASSERT_EQ(calls, 6);
    // The probe's state block sits at a new address in every command after set-up.
    for (int32_t i = 2; i < calls; ++i) {
        EXPECT_NE(pass.probe.call(i).frameBlock, 0u);
        EXPECT_NE(pass.probe.call(i).frameBlock, pass.probe.call(i - 1).frameBlock);
    }
}

}  // namespace
