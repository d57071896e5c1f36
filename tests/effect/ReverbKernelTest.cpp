/*
 * Runs the reverb kernel directly on states built by the tests, without the render command around
 * it. The output is compared with numbers worked out beforehand, with other runs of the kernel and
 * with a plain model of the same network. A test takes a state from the fixture and calls the
 * kernel with input frames, an output start and a flag for the first call. That flag belongs on a
 * state's first call, because it makes the kernel place the taps; later calls carry on from the
 * state as it was left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "KernelControls.h"
#include "ReverbStateBuilder.h"
#include <qvhost/EffectInstance.h>
#include <qvhost/Host.h>
#include "reverb/ReverbKernel.h"
#include "reverb/ReverbState.h"
#include "reverb/network/SlotValue.h"

namespace {

using Reports = std::vector<std::pair<int32_t, int32_t>>;

constexpr LineLengths kShortLines = {15, 29, 39, 46, 79};
// With one slot, a ring's first and last slot are the same, so a change in the order of reads and
// writes can change the result.
constexpr LineLengths kUnitLines = {1, 1, 1, 1, 1};

struct Controls {
    double diffusion = 0.7, decay = 0.6, brightness = 0.3, wetOut = 0.5, dryOut = 0.8;
    double diffusionStep = 0, decayStep = 0, brightnessStep = 0, wetOutStep = 0, dryOutStep = 0;
};

// KernelControls is filled by position: diffusion, decay, brightness, dry, wet. The last two stand
// in the other order in Controls, so a list copied straight across would swap them.
KernelControls ToKernel(const Controls& c) {
    return {{c.diffusion, c.diffusionStep},
            {c.decay, c.decayStep},
            {c.brightness, c.brightnessStep},
            {c.dryOut, c.dryOutStep},
            {c.wetOut, c.wetOutStep}};
}

// The type of the sample pointers chooses the kernel, so the templates below can call one name. A
// null pointer therefore needs a type, by a cast or an explicit template argument.
QvxErrorCode Kernel(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall, const Controls& c,
                    ReverbState* state, const int16_t* src, int16_t* dst) {
    return ReverbKernel<Pcm16Samples>(in, out, firstCall, ToKernel(c), state, src, dst);
}
QvxErrorCode Kernel(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall, const Controls& c,
                    ReverbState* state, const int8_t* src, int8_t* dst) {
    return ReverbKernel<Pcm8Samples>(in, out, firstCall, ToKernel(c), state, src, dst);
}
QvxErrorCode Kernel(QvxHostInRecord* in, QvxHostOutRecord* out, bool firstCall, const Controls& c,
                    ReverbState* state, const float* src, float* dst) {
    return ReverbKernel<FloatSamples>(in, out, firstCall, ToKernel(c), state, src, dst);
}

// Deterministic noise in [-amplitude, amplitude).
template <typename Sample>
std::vector<Sample> Noise(size_t count, double amplitude, uint32_t seed = 1) {
    std::vector<Sample> samples(count);
    for (Sample& s : samples) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence repeats exactly.
        // The low 8 bits, the least random ones of such a generator, are dropped; the other 24
        // divided by 2^24 give [0, 1), then [-1, 1).
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<Sample>((double(seed >> 8) / double(1 << 24) * 2.0 - 1.0) * amplitude);
    }
    return samples;
}

template <typename Sample>
bool BitIdentical(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Sample)) == 0;
}

// Owns the host, the records and the states made through MakeState. Tests keep plain pointers to
// those states; the teardown disposes of the handles in made_ and then expects an empty heap
// without faults.
class ReverbKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_.FillInRecord(in_, instance_.Ref());
        instance_.SetRecordProgress(true);
    }
    void TearDown() override {
        for (QvxMemHandle state : made_) DisposeReverbState(&in_, &out_, state);
        EXPECT_EQ(host_.Heap().LiveHandles(), 0u);
        EXPECT_TRUE(host_.Heap().Faults().empty());
    }

    ReverbState* MakeState(int16_t channels, const LineLengths& lengths, double brightness = 0.3) {
        QvxMemHandle handle = MakeReverbState(in_, channels, lengths, brightness);
        made_.push_back(handle);
        return StateOf(handle);
    }

    // One kernel call over input frames [inStart, inStart + frames) that writes from outStart.
    template <typename Sample>
    QvxErrorCode Run(ReverbState* state, bool firstCall, int16_t channels, int32_t inStart,
                  int32_t frames, int32_t outStart, const Sample* src, Sample* dst,
                  const Controls& controls = {}) {
        in_.sourceSound.channels = channels;
        out_.destSound.channels = channels;
        in_.startSample = inStart;
        in_.durationSamples = frames;
        out_.startSample = outStart;
        return Kernel(&in_, &out_, firstCall, controls, state, src, dst);
    }

    // A fresh state run over `src` in one call, every frame written.
    template <typename Sample>
    std::vector<Sample> RunFresh(int16_t channels, const LineLengths& lengths,
                                 const std::vector<Sample>& src, const Controls& controls = {}) {
        std::vector<Sample> dst(src.size());
        const auto frames = static_cast<int32_t>(src.size() / channels);
        EXPECT_EQ(Run(MakeState(channels, lengths), true, channels, 0, frames, 0, src.data(),
                      dst.data(), controls),
                  0);
        return dst;
    }

    // A render pass splits its span into blocks; for constant controls the output may not depend on
    // where the cuts fall, lead-in included.
    template <typename Sample>
    void ExpectOutputIndependentOfBlocks(int16_t channels, const LineLengths& lengths,
                                         double amplitude) {
        ReverbState* whole = MakeState(channels, lengths);
        ReverbState* cut = MakeState(channels, lengths);
        constexpr int32_t kFirst = -300, kWritten = 400, kFrames = 3000;
        constexpr size_t kSpare = 8;
        const std::vector<Sample> src = Noise<Sample>(size_t(kFrames) * channels, amplitude);
        const size_t outSamples = size_t(kFrames - (kWritten - kFirst)) * channels;
        const Sample sentinel = 99;

        std::vector<Sample> once(outSamples + kSpare, sentinel);
        ASSERT_EQ(Run(whole, true, channels, kFirst, kFrames, kWritten, src.data(), once.data()),
                  0);

        std::vector<Sample> blocks(outSamples + kSpare, sentinel);
        const int32_t sizes[] = {1, 2, 3, 250, 7, 1024, 64, 333};
        bool firstCall = true;
        for (int32_t b0 = kFirst, i = 0; b0 < kFirst + kFrames; ++i) {
            const int32_t b1 = std::min(b0 + sizes[i % 8], kFirst + kFrames);
            // Moves the output start into the block: a block wholly in the lead-in gets its own
            // end and writes nothing, a later one its own beginning. The sizes put one block at
            // -37 to 987, which starts writing at 400.
            const int32_t outStart = std::min(std::max(b0, kWritten), b1);
            Sample* dst = blocks.data() + size_t(outStart - kWritten) * channels;
            ASSERT_EQ(Run(cut, firstCall, channels, b0, b1 - b0, outStart,
                          src.data() + size_t(b0 - kFirst) * channels, dst),
                      0);
            firstCall = false;
            b0 = b1;
        }
        // The spare samples belong to both vectors, so a write past the end in the cut run alone
        // shows here as well.
        EXPECT_TRUE(BitIdentical(once, blocks));
        // Lead-in frames wrote nothing: nothing lies beyond the output span.
        EXPECT_EQ(std::vector<Sample>(once.end() - kSpare, once.end()),
                  std::vector<Sample>(kSpare, sentinel));
    }

    qvhost::Host host_;
    qvhost::Host::Scope scope_{host_};
    qvhost::EffectInstance instance_{host_};
    QvxHostInRecord in_{};
    QvxHostOutRecord out_{};
    std::vector<QvxMemHandle> made_;
};

// A first call without frames places the taps and touches no samples, so null pointers do. The
// expected offsets fit fixed fractions of a line's last slot, cut to an integer: 0.79 * 4410 =
// 3483.9 gives 3483. Both rows are filled even in a mono state.
TEST_F(ReverbKernelTest, FirstCallPlacesTheTapsOfLinesThreeAndFour) {
    ReverbState* state = MakeState(1, {1412, 2823, 3793, 4411, 7674});
    ASSERT_EQ(Run<float>(state, true, 1, 0, 0, 0, nullptr, nullptr), 0);
    const TapOffsets expected = {
        {{88, 926, 1764, 2690, 3483, 4277}, {220, 793, 1631, 2866, 3660, 4145}},
        {{613, 2532, 4527, 6215}, {306, 2839, 4066, 6598}},
    };
    EXPECT_EQ(std::memcmp(&state->taps, &expected, sizeof expected), 0);
}

// The values fit c = p - sqrt(p * p - 1) with p = 2 - cos(pi * brightness). For 0.5 the cosine is
// 0 and p is 2, so c = 2 - 1.7320508 = 0.2679492; for 0, p and c are both 1.
TEST_F(ReverbKernelTest, BrightnessCoefficients) {
    for (const auto& [brightness, coef] : {std::pair{0.0, 1.0},
                                           {0.1, 0.7322694683406877},
                                           {0.5, 0.2679491924311228},
                                           {1.0, 0.1715728752538097}}) {
        EXPECT_EQ(ComputeBrightnessCoef(&in_, brightness), coef) << brightness;
    }
}

// The numbers fit a division by 32768 (128 for 8 bits) and a multiplication by 32767 (127), with a
// half added before flooring. So -32768 becomes -1.0 and then -32767, and -64 becomes -63.5 and
// then -63.
TEST_F(ReverbKernelTest, IntegerOutputRoundsHalvesUpAndNeverReachesTheLowestCode) {
    const Controls dryOnly{.wetOut = 0.0, .dryOut = 1.0};
    const std::vector<int16_t> in16 = {16384, -16384, 32767, -32768, 0};
    EXPECT_EQ(RunFresh(1, kShortLines, in16, dryOnly),
              (std::vector<int16_t>{16384, -16383, 32766, -32767, 0}));
    const std::vector<int8_t> in8 = {64, -64, 127, -128, 0};
    EXPECT_EQ(RunFresh(1, kShortLines, in8, dryOnly), (std::vector<int8_t>{64, -63, 126, -127, 0}));
}

// A report goes out where the absolute frame number is a multiple of 1024, and gives the frames
// done and the frames in the call. From frame 1000, frame 1024 is 24 in and 2048 is 1048 in.
TEST_F(ReverbKernelTest, ProgressGoesOutOnAbsoluteMultiplesOf1024) {
    ReverbState* state = MakeState(1, kShortLines);
    std::vector<float> src(2000, 0.25f), dst(2000);
    ASSERT_EQ(Run(state, true, 1, 1000, 2000, 1000, src.data(), dst.data()), 0);
    EXPECT_EQ(instance_.ProgressReports(), (Reports{{24, 2000}, {1048, 2000}}));

    ASSERT_EQ(Run(state, false, 1, 0, 5, 0, src.data(), dst.data()), 0);
    EXPECT_EQ(instance_.ProgressReports().back(), (std::pair<int32_t, int32_t>{0, 5}));

    // A span that ends past the largest 32-bit frame runs to its end, reporting at frame 2^31.
    constexpr int32_t kLast = std::numeric_limits<int32_t>::max();
    std::fill(dst.begin(), dst.end(), 5.0f);
    // The call starts 10 frames before 2^31 and ends 10 frames past it, so a signed 32-bit frame
    // number would overflow on the way.
    ASSERT_EQ(Run(state, false, 1, kLast - 9, 20, kLast - 9, src.data(), dst.data()), 0);
    EXPECT_EQ(instance_.ProgressReports().back(), (std::pair<int32_t, int32_t>{10, 20}));
    EXPECT_NE(dst[19], 5.0f);
    EXPECT_EQ(dst[20], 5.0f);
}

TEST_F(ReverbKernelTest, AStopFromTheHostEndsTheCallAfterThatFrame) {
    const std::vector<float> src = Noise<float>(2000, 0.5);
    // Stops at the second report, 1048 frames in, which is frame 2048. The frame with the report
    // is still processed, so 1049 frames are written and 2000 - 1049 = 951 stay untouched.
    instance_.SetProgressCallback([](int32_t done, int32_t) { return done == 1048 ? 9 : 0; });
    std::vector<float> dst(2000, 123.0f);
    ASSERT_EQ(Run(MakeState(1, kShortLines), true, 1, 1000, 2000, 1000, src.data(), dst.data()), 9);

    // Frames 1000 to 2048 were run and written, exactly as a call that ends there.
    instance_.SetProgressCallback(nullptr);
    const std::vector<float> head(src.begin(), src.begin() + 1049);
    const std::vector<float> expected = RunFresh(1, kShortLines, head);
    EXPECT_TRUE(BitIdentical(std::vector<float>(dst.begin(), dst.begin() + 1049), expected));
    EXPECT_EQ(std::vector<float>(dst.begin() + 1049, dst.end()), std::vector<float>(951, 123.0f));
}

TEST_F(ReverbKernelTest, OutputDoesNotDependOnHowTheSpanIsCut) {
    ExpectOutputIndependentOfBlocks<int16_t>(2, kShortLines, 20000);
    ExpectOutputIndependentOfBlocks<float>(1, kShortLines, 0.7);
    ExpectOutputIndependentOfBlocks<int8_t>(2, kUnitLines, 100);
}

// The network is linear, and multiplying by a power of two changes a float's exponent but not its
// rounding, so the outputs must match to the bit. A fixed level, such as a clamp at 1.0, would
// show, as the larger scale takes samples up to about 102.
TEST_F(ReverbKernelTest, FloatOutputScalesExactlyWithAPowerOfTwo) {
    for (const int16_t channels : {1, 2}) {
        const std::vector<float> src = Noise<float>(4000u * channels, 0.8);
        const std::vector<float> out = RunFresh(channels, kShortLines, src);
        for (const float scale : {128.0f, 0.03125f}) {
            std::vector<float> scaled = src;
            for (float& s : scaled) s *= scale;
            std::vector<float> expected = out;
            for (float& s : expected) s *= scale;
            EXPECT_TRUE(BitIdentical(RunFresh(channels, kShortLines, scaled), expected))
                << channels << " channels, scale " << scale;
        }
    }
}

// Stereo must equal two mono runs, each with its own row of taps. To get the first channel from a
// mono state, row 1 of a stereo state is copied over its row 0.
TEST_F(ReverbKernelTest, StereoRunsItsFirstSampleThroughRowAndRingOne) {
    constexpr size_t kFrames = 3000;
    const std::vector<float> stereoIn = Noise<float>(2 * kFrames, 0.6);
    std::vector<float> first(kFrames), second(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        first[i] = stereoIn[2 * i];
        second[i] = stereoIn[2 * i + 1];
    }
    const std::vector<float> stereoOut = RunFresh(2, kShortLines, stereoIn);

    // The second sample of each frame runs as a mono sound does, with row 0.
    const std::vector<float> secondOut = RunFresh(1, kShortLines, second);
    // The first runs with row 1: a mono state given row 1's taps in its row 0.
    ReverbState* rowOne = MakeState(1, kShortLines);
    // Places the taps before they are overwritten. The audio run below passes false for the first
    // call, since true would place them anew and undo the copy.
    ASSERT_EQ(Run<float>(rowOne, true, 1, 0, 0, 0, nullptr, nullptr), 0);
    ReverbState* probe = MakeState(2, kShortLines);
    ASSERT_EQ(Run<float>(probe, true, 2, 0, 0, 0, nullptr, nullptr), 0);
    std::memcpy(rowOne->taps.line3[0], probe->taps.line3[1], sizeof probe->taps.line3[1]);
    std::memcpy(rowOne->taps.line4[0], probe->taps.line4[1], sizeof probe->taps.line4[1]);
    std::vector<float> firstOut(kFrames);
    ASSERT_EQ(Run(rowOne, false, 1, 0, kFrames, 0, first.data(), firstOut.data()), 0);

    std::vector<float> interleaved(2 * kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        interleaved[2 * i] = firstOut[i];
        interleaved[2 * i + 1] = secondOut[i];
    }
    EXPECT_TRUE(BitIdentical(stereoOut, interleaved));
    // The rows differ enough to tell apart: row 0 on the first channel gives another output.
    EXPECT_FALSE(BitIdentical(RunFresh(1, kShortLines, first), firstOut));
}

TEST_F(ReverbKernelTest, IntegerKernelsWriteTheFloatKernelsOutputRounded) {
    const Controls loud{.wetOut = 1.9, .dryOut = 0.9};
    const std::vector<int16_t> in16 = Noise<int16_t>(6000, 30000);
    std::vector<float> inFloat(in16.begin(), in16.end());
    for (float& s : inFloat) s /= 32768.0f;
    const std::vector<int16_t> out16 = RunFresh(2, kShortLines, in16, loud);
    const std::vector<float> outFloat = RunFresh(2, kShortLines, inFloat, loud);
    int clamped = 0;
    for (size_t i = 0; i < out16.size(); ++i) {
        const double w = std::min(1.0, std::max(-1.0, double(outFloat[i]))) * 32767.0;
        clamped += std::fabs(w) == 32767.0;
        // The float output was rounded to float; only near a half can that move the integer.
        const double fromHalf = std::fabs(w - std::floor(w) - 0.5);
        // Rounding to float moves a value below 1 by at most 2^-25, about 0.001 after scaling by
        // 32767. Farther than 0.01 from a half, the integer must match exactly; nearer, it may be
        // off by one.
        if (fromHalf > 0.01) {
            ASSERT_EQ(out16[i], std::floor(w + 0.5)) << i;
        } else {
            ASSERT_LE(std::fabs(out16[i] - std::floor(w + 0.5)), 1.0) << i;
        }
    }
    EXPECT_GT(clamped, 0);
}

// The kernel returns 1 for three channels on both sides and for three in the source against two in
// the destination. The output and the opening bytes of the first ring must stay as they were.
TEST_F(ReverbKernelTest, MoreThanTwoChannelsAreRefusedUntouched) {
    ReverbState* state = MakeState(2, {1412, 2823, 3793, 4411, 7674});
    std::vector<int16_t> src(30, 1000), dst(30, 7);
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(state->lines[0].samples),
                                      reinterpret_cast<uint8_t*>(state->lines[0].samples) + 64);
    in_.sourceSound.channels = 3;
    out_.destSound.channels = 3;
    in_.startSample = 0;
    in_.durationSamples = 10;
    out_.startSample = 0;
    EXPECT_EQ(Kernel(&in_, &out_, true, Controls{}, state, src.data(), dst.data()), 1);
    EXPECT_EQ(dst, std::vector<int16_t>(30, 7));
    EXPECT_TRUE(instance_.ProgressReports().empty());
    // The taps were placed before the refusal.
    EXPECT_EQ(state->taps.line4[1][3], 6598);
    EXPECT_EQ(std::memcmp(before.data(), state->lines[0].samples, 64), 0);
    // Three source channels against a stereo destination would walk rings that do not exist.
    in_.sourceSound.channels = 3;
    out_.destSound.channels = 2;
    EXPECT_EQ(Kernel(&in_, &out_, false, Controls{}, state, src.data(), dst.data()), 1);
    EXPECT_EQ(dst, std::vector<int16_t>(30, 7));
}

// A sound whose channel count differs from the state's rings (a host that changes it within a
// pass) or a state without lines would send the network outside its blocks.
TEST_F(ReverbKernelTest, AStateThatDoesNotFitTheSoundIsRefused) {
    ReverbState* mono = MakeState(1, kShortLines);
    ReverbState* unready = MakeState(2, kShortLines);
    unready->linesReady = 0;
    std::vector<float> src(20, 0.5f), dst(20, 3.0f);
    EXPECT_EQ(Run(mono, true, 2, 0, 10, 0, src.data(), dst.data()), 3);
    EXPECT_EQ(Run(unready, true, 2, 0, 10, 0, src.data(), dst.data()), 3);
    EXPECT_EQ(dst, std::vector<float>(20, 3.0f));
    // Puts the mark back so that the teardown finds the state as it was built.
    unready->linesReady = 1;
}

TEST_F(ReverbKernelTest, NoChannelsStillCountsFramesRampsAndReports) {
    Controls ramp{.brightness = 0.2, .brightnessStep = 0.0001};
    for (const int16_t channels : {0, -1}) {
        SCOPED_TRACE(channels);
        ReverbState* state = MakeState(0, kShortLines);
        in_.sourceSound.channels = channels;
        out_.destSound.channels = channels;
        in_.startSample = 0;
        in_.durationSamples = 2048;
        out_.startSample = 0;
        EXPECT_EQ(Kernel(&in_, &out_, true, ramp, state, static_cast<const float*>(nullptr),
                         static_cast<float*>(nullptr)),
                  0);
        double last = ramp.brightness;
        // The last frame uses the start value plus 2047 steps, one fewer than the frames. Adding
        // in a loop repeats the kernel's rounding; a single multiplication could give another last
        // bit.
        for (int f = 1; f < 2048; ++f) last += ramp.brightnessStep;
        EXPECT_EQ(state->brightnessCoef, ComputeBrightnessCoef(&in_, last));
    }
    EXPECT_EQ(instance_.ProgressReports(),
              (Reports{{0, 2048}, {1024, 2048}, {0, 2048}, {1024, 2048}}));
}

TEST_F(ReverbKernelTest, AFixedBrightnessKeepsTheStoredCoefficient) {
    ReverbState* state = MakeState(1, kShortLines);
    // The default brightness of 0.3 would give about 0.415, so a coefficient worked out anew would
    // show.
    state->brightnessCoef = 0.42;
    const std::vector<float> src = Noise<float>(100, 0.5);
    std::vector<float> dst(100);
    ASSERT_EQ(Run(state, true, 1, 0, 100, 0, src.data(), dst.data()), 0);
    EXPECT_EQ(state->brightnessCoef, 0.42);
    // Without a step the Brightness control is never read; only the stored coefficient counts.
    const Controls other{.brightness = 0.9};
    EXPECT_TRUE(BitIdentical(RunFresh(1, kShortLines, src), RunFresh(1, kShortLines, src, other)));
}

TEST_F(ReverbKernelTest, SingleSlotRingsRunCleanly) {
    for (const int16_t channels : {1, 2}) {
        const std::vector<float> out =
            RunFresh(channels, kUnitLines, Noise<float>(3000u * channels, 0.9));
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
}

// The network of one mono channel written out plainly, slot numbers taken modulo the ring: every
// read-before-write, every store through ToSlot and the order of the all-pass sections show here.
class PlainNetwork {
public:
    PlainNetwork(const LineLengths& lengths, const TapOffsets& taps, double coef)
        : taps_(taps), c_(coef) {
        for (int k = 0; k < kLineCount; ++k) rings_[k].assign(lengths[k], 0.0f);
    }

    float Frame(float sample, const Controls& k) {
        const double x = HoldInSlotRange(sample);
        const double g = k.diffusion;
        const double y = x * (1 - c_) + c_ * memory_;
        memory_ = ToFilterMemory(y);
        double a[3];
        for (int line = 0; line < 3; ++line) {
            Step(line);
            // With one slot, the value stored here is at once the last slot, so the all-pass and
            // the read after it see this frame's sample.
            Slot(line, 0) = ToSlot(y);
            Allpass(line, Last(line), 0, g);
            a[line] = Slot(line, Last(line));
        }
        const double s = a[0] + 0.5 * a[1] + 0.25 * a[2];
        Step(3);
        // The oldest value is taken before slot 0 is written. In a ring of one slot they are the
        // same place, and writing first would lose the feedback.
        const double d = Slot(3, Last(3));
        Slot(3, 0) = ToSlot(d * k.decay + s);
        Allpass(3, taps_.line3[0][1], taps_.line3[0][0], 0.25 * g);
        Allpass(3, taps_.line3[0][3], taps_.line3[0][2], 0.5 * g);
        Allpass(3, taps_.line3[0][5], taps_.line3[0][4], g);
        const double u = s + d;
        Step(4);
        const double o = Slot(4, Last(4));
        Slot(4, 0) = ToSlot(o * k.decay + u);
        Allpass(4, taps_.line4[0][1], taps_.line4[0][0], 0.5 * g);
        Allpass(4, taps_.line4[0][3], taps_.line4[0][2], g);
        // Blends the last two slots and writes the result back one slot before the end. After the
        // next step that slot is the last one, so the low-pass carries on from its own output
        // without a memory outside the ring.
        const double lp = Slot(4, Last(4)) * c_ + (1 - c_) * Slot(4, Last(4) - 1);
        Slot(4, Last(4) - 1) = ToSlot(lp);
        // Takes the filtered part out of the feedback that was stored above. The order matters,
        // because the all-pass sections have already run on the unreduced value.
        Slot(4, 0) = ToSlot(Slot(4, 0) - lp * k.decay);
        return FlushBelowNormal(float((u - lp) * k.wetOut + x * k.dryOut));
    }

private:
    int Last(int line) const { return int(rings_[line].size()) - 1; }
    // Moves the start back by one without a negative operand: in a ring of 4, position 0 becomes
    // (0 + 3) % 4 = 3. What was slot 0 is slot 1 from then on.
    void Step(int line) { position_[line] = (position_[line] + Last(line)) % (Last(line) + 1); }
    float& Slot(int line, int i) {
        const int length = Last(line) + 1;
        // In a ring of one slot, Last - 1 is -1, and the modulo brings it back to slot 0, the same
        // slot as Last.
        return rings_[line][((position_[line] + i) % length + length) % length];
    }
    void Allpass(int line, int far, int near, double gain) {
        // The far slot goes first, and the near one is computed from its new value. When both are
        // the same slot, the second line also reads what the first has just stored, so the two
        // cannot be swapped.
        Slot(line, far) = ToSlot(Slot(line, far) - gain * Slot(line, near));
        Slot(line, near) = ToSlot(Slot(line, far) * gain + Slot(line, near));
    }

    std::vector<float> rings_[kLineCount];
    int position_[kLineCount] = {};
    TapOffsets taps_;
    double c_;
    double memory_ = 0;
};

TEST_F(ReverbKernelTest, MatchesThePlainNetworkSampleForSample) {
    const Controls k{
        .diffusion = 0.7, .decay = 0.6, .brightness = 0.3, .wetOut = 0.5, .dryOut = 0.8};
    const std::vector<float> src = Noise<float>(400, 0.8);
    for (const LineLengths& lengths : {kUnitLines, LineLengths{2, 3, 4, 6, 7}}) {
        ReverbState* state = MakeState(1, lengths, k.brightness);
        std::vector<float> dst(src.size());
        ASSERT_EQ(Run(state, true, 1, 0, 400, 0, src.data(), dst.data(), k), 0);
        // Built after the run, because the kernel's first call is what places the taps copied
        // here.
        PlainNetwork plain(lengths, state->taps, ComputeBrightnessCoef(&in_, k.brightness));
        std::vector<float> expected;
        for (float x : src) expected.push_back(plain.Frame(x, k));
        EXPECT_TRUE(BitIdentical(dst, expected)) << lengths[0];
    }
}

TEST_F(ReverbKernelTest, RingsStepTowardTheirFirstSlot) {
    ReverbState* state = MakeState(2, {3, 4, 5, 6, 7});
    std::vector<float> src(4, 0.1f), dst(4);
    for (int32_t frame = 1; frame <= 2; ++frame) {
        ASSERT_EQ(Run(state, frame == 1, 2, frame, 1, frame, src.data(), dst.data()), 0);
        for (const DelayLine& line : state->lines) {
            for (int ch = 0; ch < 2; ++ch) {
                // The first two pointers are the current positions, the next two the starts of the
                // rings. From slot 0 a ring steps round to its last slot: with 3 slots the
                // distance is 2 after one frame and 1 after the next.
                EXPECT_EQ(line.pointerTable[ch] - line.pointerTable[2 + ch], line.length - frame);
            }
        }
    }
}

}  // namespace
